#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

namespace qm {

struct _sRunProgress;

// The strip under the tree of temperature points that says how far a run is: a bar with the
// measured points, the point, sample and mode being measured and the time left; after the run,
// whether it finished or was stopped.
class TRunProgress : public QWidget {
    Q_OBJECT
public:
    explicit TRunProgress(QWidget* parent = nullptr);

    // A run is going on.
    void ShowRunning(const _sRunProgress& progress);
    // A run is going on but the instrument has not answered since since ("23:01"): said instead of
    // the point, which waits for it.
    void ShowSilent(const _sRunProgress& progress, const QString& since);
    // The run has ended (finished by itself or stopped).
    void ShowEnded(const _sRunProgress& progress);
    // A new plan or measurement: nothing to say about a run yet.
    void Clear();

    QString Text() const;

private:
    void ShowBar(const _sRunProgress& progress);

    QProgressBar* m_bar = nullptr;
    QLabel* m_text = nullptr;
};

} // namespace qm
