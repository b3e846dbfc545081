#pragma once

#include <QObject>

#include <functional>

class QAction;
class QActionGroup;
class QMenu;
class QWidget;

namespace qm {

class CMeasureSession;
struct _sSimConfig;

// What the main window needs from the built-in simulator, when there is one: its speed and the
// sample descriptions it simulates. The program supplies it; tests may leave it out.
struct TSimulatorControl {
    std::function<double()> GetSpeed;
    std::function<void(double)> SetSpeed;
    // Whether the open port is the simulator: only then does its speed shorten the timer period.
    std::function<bool()> IsActive;
    // The simulated instrument's description; "Copy simulator samples" takes the geometry, lead
    // wire and current of its samples into the program's samples.
    std::function<_sSimConfig()> GetConfig;
};

// The Device menu's entries for the built-in simulator: Simulator speed (x1, x10, x60) and Copy
// simulator samples, each there only when the simulator offers it.
class TSimulatorMenu : public QObject {
    Q_OBJECT
public:
    // sim must outlive it; window is the parent of the message boxes.
    TSimulatorMenu(const TSimulatorControl& sim, CMeasureSession& session, QWidget* window);

    // Adds the entries at the end of device.
    void AddTo(QMenu* device);
    QMenu* SpeedMenu() const { return m_speedMenu; }

signals:
    // The simulator's speed was changed: the acquisition period follows.
    void SpeedChanged();
    // The simulator's descriptions were copied into the samples (the session has been told).
    void SamplesCopied();

private:
    void OnSpeedChosen(QAction* action);
    // Offered while no instrument or the simulator is open.
    bool MayCopySamples() const;
    void OnCopySamples();

    const TSimulatorControl& m_sim;
    CMeasureSession& m_session;
    QWidget* m_window;
    QMenu* m_speedMenu = nullptr;
    QActionGroup* m_speedGroup = nullptr;
};

} // namespace qm
