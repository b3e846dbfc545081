#pragma once

#include "ui/usimulatormenu.h"

#include <QMainWindow>
#include <QTimer>

#include <filesystem>
#include <vector>

class QComboBox;
class QLabel;
class QMenu;
class QSplitter;
class QTabWidget;

namespace qm {

class CMeasureSession;
class CRecoveryKeeper;
class GlobalValue;
class TInstrumentThread;
class TPointTree;
class TReportActions;
class TResultsPage;
class TConnection;
class TFileFlows;
class THeader;
class TPlanningPane;
class TRunControls;
class TSimulatorMenu;
class TRunLogView;
class TRunProgress;
class TTelemetryChart;
struct _sRunLogEntry;
struct _sTelemetry;
struct _sTickResult;

// The program's main window: the acquisition timer and what a tick shows, the telemetry chart, the
// Telemetry, Results and Run log tabs and the menus. It composes its parts and connects them: the
// header with its readouts and status panes (THeader), the connection (TConnection), the planning
// pane with the tree of temperature points (TPlanningPane), Start, Stop and the run's progress
// (TRunControls), the file flows (TFileFlows) and the simulator's menu entries (TSimulatorMenu).
// The public functions below are what the program and the tests drive it by; several only pass on
// to a part.
//
// It is a client of the measurement session (every change of the measurement goes through it) and
// never speaks to the instrument: requests go to the instrument thread, whose answers come back as
// queued signals; the window follows them in the session and displays.
class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    // session's commands must go to instrument (the session is built over it).
    TMainForm(CMeasureSession& session, TInstrumentThread& instrument, TSimulatorControl simulator = {},
              QWidget* parent = nullptr);
    ~TMainForm() override;

    // Shows the settings file's warnings (clamped or unusable values) in one message box.
    void ShowSettingsWarnings();

    // --- recovery copy ---
    // Keeps file up to date with the measurement while it has unsaved changes, so that a crash
    // loses nothing that was stored.
    void EnableRecovery(const std::filesystem::path& file);
    CRecoveryKeeper* Recovery() const;
    // At start-up: when a copy from an earlier session is there, asks whether to restore it. Yes
    // restores it (true); No, or a damaged copy, sets the copy aside under a time-stamped name.
    bool OfferRecovery();

    // --- connection (answered by the instrument thread; at once when it has no thread) ---
    // Opens port i, says hello to the instrument and starts the timer. True when connected by the
    // time it returns.
    bool ConnectDevice(int port);
    // Puts the instrument into its rest state and closes the link; the timer stops only when the
    // link closed. True when the link is closed by the time it returns (or was not open).
    bool DisconnectDevice();
    // Builds the "Available &Ports" submenu again from the link's interface list.
    void BuildPortMenu();
    // Asks for one acquisition tick now (what the timer does); none while one is under way.
    void Tick();

    // --- live display ---
    void ShowNoLiveValues();
    void ShowRecord(const _sTelemetry& record);
    void SetButtonStates();

    // --- planning pane ---
    void RebuildTree();
    void RepaintTree();
    // Plans the reference temperatures of trefs as Add does; those outside Tmin..Tmax or already
    // planned are left out.
    void PlanTemperatures(const std::vector<double>& trefs);

    // --- File menu flows (also reached by the menu entries) ---
    void FileNew();
    void FileOpen();
    // 1: Save (to the measurement's file when it has one, else asks with the measurement file
    // preselected); 2: Save As (asks, the results export preselected).
    void FileSave(int filterIndex);

    // The measurement file the store was last opened from or saved to; empty for none.
    const QString& CurrentFile() const;

    const GlobalValue& Global() const { return m_global; }
    TTelemetryChart* TelemetryChart() const { return m_chart; }
    TRunLogView* RunLogView() const { return m_runLogView; }
    // The telemetry chart's span: 0 the last records, otherwise ms of history (-1 the whole run).
    void SetChartSpan(qint64 spanMs);
    // File > Export telemetry log: asks for a name and copies the temperature log there as CSV.
    void ExportTelemetryLog();
    // The temperature log is kept in folder (a new file per program start; older ones are removed
    // beyond a few).
    void EnableTelemetryLog(const std::filesystem::path& folder);
    TRunProgress* RunProgress() const;
    TPointTree* Tree() const;
    QTimer& AcquisitionTimer() { return m_timer; }
    QMenu* PortMenu() const;
    QMenu* SpeedMenu() const;
    TResultsPage* ResultsPage() const { return m_results; }
    // Print, Print Setup, Export chart and Export table of the File menu.
    TReportActions* ReportActions() const { return m_report; }
    // The acquisition period: Timer1000TimeOut, divided by the simulator's speed while it is the open port.
    int TimerInterval() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildLayout();
    QWidget* BuildTelemetryPage();
    // A new entry of the run log: the log tab and the status bar follow.
    void OnRunLogEntry(const _sRunLogEntry& entry);
    void BuildFileMenu();
    void BuildEditMenu();
    void BuildDeviceMenu();
    void BuildHelpMenu();

    void ShowTick(const _sTickResult& tick);
    void OnPageChanged(int index);
    void OnEditPoints();
    // The caption: the file's name and, while something is unsaved, the usual mark.
    void UpdateWindowTitle();
    // The points of the store were replaced, added or removed: the tree is built again.
    void StoreChanged();
    // A sample's description or use changed (the session has been told): marks and results follow.
    void SamplesChanged();

    const GlobalValue& m_global; // the settings; changes of the measurement go through m_session
    CMeasureSession& m_session;
    TInstrumentThread& m_instrument;
    TSimulatorControl m_sim;

    QTimer m_timer;
    // Ticks in a row whose exchange with the open device failed; from SilentTicksShown on the
    // status bar says so (a single damaged reply does not make it flicker).
    int m_silentTicks = 0;

    // The parts of the window.
    TFileFlows* m_files = nullptr;
    THeader* m_header = nullptr;
    TConnection* m_connection = nullptr;
    TPlanningPane* m_pane = nullptr;
    TRunControls* m_runControls = nullptr;
    TSimulatorMenu* m_simMenu = nullptr;

    // Says how to connect while no device is connected.
    QLabel* m_connectHint = nullptr;
    // right side
    QSplitter* m_splitter = nullptr;
    QTabWidget* m_pages = nullptr;
    TTelemetryChart* m_chart = nullptr;
    QComboBox* m_chartSpan = nullptr;
    TRunLogView* m_runLogView = nullptr;
    TResultsPage* m_results = nullptr;

    // menus
    TReportActions* m_report = nullptr;
    QMenu* m_samplesMenu = nullptr;
};

} // namespace qm
