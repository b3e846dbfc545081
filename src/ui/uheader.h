#pragma once

#include <QObject>
#include <QString>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QStatusBar;
class QWidget;

namespace qm {

class CMeasureSession;
class GlobalValue;
class TElidedPane;
struct _sTelemetry;

// The window's live display outside the chart: the header with the readouts (Tamb, the selected
// sample, T1, T2, V, I), the sample choice and the set-point entry, and the panes of the status bar
// (connection, vacuum, the two PID channels, DAC and ADC faults, data rate, the run log's latest
// entry). A double click on the Tamb readout opens the set-point entry over it.
class THeader : public QObject {
    Q_OBJECT
public:
    THeader(CMeasureSession& session, QWidget* window);

    // The header, a child of the window; the window puts it in its layout.
    QWidget* BuildHeader();
    // The panes, added to bar.
    void BuildStatusPanes(QStatusBar* bar);

    void ShowRecord(const _sTelemetry& record);
    // Without a link there is nothing live to show: the readouts say so and the PID panes are idle,
    // rather than keep the last values as if they were current.
    void ShowNoLiveValues();
    void ShowDisconnected();
    void ShowNoAnswer();
    // Before the instrument has said anything: zero readouts and nothing about the vacuum.
    void ShowNothingYet();
    // The run log's latest entry, whole in its tool tip.
    void ShowNotice(const QString& text);
    void SetSampleChoiceEnabled(bool enabled);

signals:
    // The notice pane was clicked: the run log is wanted.
    void NoticeClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void LayoutHeader();
    void OnSampleChosen(int index);
    void OnSetPointEntered();
    void OpenSetPointEntry();
    // A PID channel's pane while the channel is not active.
    void ShowPidIdle(QLabel* pane);

    CMeasureSession& m_session;
    const GlobalValue& m_global;
    QWidget* m_window;

    QWidget* m_header = nullptr;
    QLabel* m_tambLabel = nullptr;
    QLabel* m_selectedSampleLabel = nullptr;
    QLabel* m_t1Label = nullptr;
    QLabel* m_t2Label = nullptr;
    QLabel* m_voltageLabel = nullptr;
    QLabel* m_currentLabel = nullptr;
    QComboBox* m_sampleBox = nullptr;
    QDoubleSpinBox* m_setPointEdit = nullptr;

    QLabel* m_connectionPane = nullptr;
    QLabel* m_vacuumPane = nullptr;
    QLabel* m_pid1Pane = nullptr;
    QLabel* m_pid2Pane = nullptr;
    QLabel* m_dacPane = nullptr;
    QLabel* m_adcPane = nullptr;
    QLabel* m_dataRatePane = nullptr;
    // The latest entry of the run log, whole or elided in the middle; a click opens the log.
    TElidedPane* m_noticePane = nullptr;
};

} // namespace qm
