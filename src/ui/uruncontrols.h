#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace qm {

class CMeasureSession;
class CRunProgress;
class TButtonStrip;
class TRunProgress;
enum class TStartResult : int;
struct _sRunProgress;

// The run's controls at the foot of the planning pane: Start (F5) and Stop (Shift+F5), and the
// strip that says how far the run is, timed on the window's wall clock.
class TRunControls : public QObject {
    Q_OBJECT
public:
    // The strips are made as children of pane; the owner lays them out (Strip above Buttons).
    TRunControls(CMeasureSession& session, QWidget* pane);
    ~TRunControls() override;

    TRunProgress* Strip() const { return m_strip; }
    QWidget* Buttons() const;
    // Start while the instrument is open and no run goes on; Stop while a run goes on (a run
    // suspended by a disconnection can still be ended).
    void SetButtonStates(bool open, bool running);

    // Where the run stands now.
    _sRunProgress Progress() const;
    // A run begins (or is taken up again) now.
    void Begin();
    // What the strip says: the run goes on; it waits for a silent instrument since since ("23:01");
    // it has ended; nothing (a new measurement).
    void ShowRunning();
    void ShowSilent(const QString& since);
    void ShowEnded();
    void Clear();

signals:
    // Start or Stop changed what the buttons may do; after Stop the tree's marks follow too.
    void RunStateChanged(bool stopped);

private:
    void OnStartClicked();
    void OnStopClicked();
    // What Start could not do, in words the operator can act on.
    QString StartRefusal(TStartResult result) const;

    CMeasureSession& m_session;
    std::unique_ptr<CRunProgress> m_run;
    TButtonStrip* m_buttons = nullptr;
    TRunProgress* m_strip = nullptr;
};

} // namespace qm
