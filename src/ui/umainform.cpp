/*
 * Builds the main window and ties the session, the instrument thread and the panes together; most
 * public methods only forward to a helper (file flows, header, connection, planning pane, run
 * controls, simulator menu). The constructor creates the helpers, lays out the window, builds the
 * menus and connects their signals. Acquisition is driven by m_timer: it starts when the
 * connection reports the link open and stops when it reports it closed, and each timeout asks the
 * session for a tick whose result ShowTick spreads over the header, chart, run controls, tree and
 * results. The session listeners set in the constructor capture this and are cleared in the
 * destructor. closeEvent asks about a running or unsaved measurement, then shuts the instrument
 * down before it accepts.
 */
#include "ui/umainform.h"

#include "files/ctelemetrylog.h"
#include "model/uglobal.h"
#include "sequencer/crunprogress.h"
#include "session/cmeasuresession.h"
#include "ui/uaboutbox.h"
#include "ui/uconnection.h"
#include "ui/udlgeditlistpoints.h"
#include "ui/uerrorbox.h"
#include "ui/ufileflows.h"
#include "ui/uguide.h"
#include "ui/uheader.h"
#include "ui/uinstrumentthread.h"
#include "ui/uplanningpane.h"
#include "ui/upointtree.h"
#include "ui/ureportactions.h"
#include "ui/uresultspage.h"
#include "ui/uruncontrols.h"
#include "ui/urunlogview.h"
#include "ui/urunprogress.h"
#include "ui/usamplesmenu.h"
#include "ui/usimulatormenu.h"
#include "ui/utelemetrychart.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

// Q_INIT_RESOURCE declares the resources' initializer in the namespace it is used in, which must be
// the global one.
static void InitUiResources() {
    // Registers the resources compiled under the name uiresources with Qt's resource system; the
    // constructor calls this before it builds anything.
    Q_INIT_RESOURCE(uiresources);
}

namespace qm {

namespace {
// Consecutive ticks without a state read before the header reports no answer. ShowTick compares
// with ==, so the report comes once per silent spell, on the second silent tick.
constexpr int SilentTicksShown = 2;
} // namespace

TMainForm::TMainForm(CMeasureSession& session, TInstrumentThread& instrument, TSimulatorControl simulator,
                     QWidget* parent)
    : QMainWindow(parent), m_global(session.Global()), m_session(session), m_instrument(instrument),
      m_sim(std::move(simulator)), m_files(new TFileFlows(session, this)),
      m_header(new THeader(session, this)), m_connection(new TConnection(session, instrument, this)),
      m_simMenu(new TSimulatorMenu(m_sim, session, this)) {
    InitUiResources();
    setObjectName(QStringLiteral("MainForm"));
    // Tick runs only while the timer is active, which begins with LinkOpened.
    connect(&m_timer, &QTimer::timeout, this, &TMainForm::Tick);
    connect(m_connection, &TConnection::LinkOpened, this, [this] { m_timer.start(TimerInterval()); });
    // The timer stops and the readouts are blanked only when the link really closed; the
    // connection pane says disconnected in either case.
    connect(m_connection, &TConnection::LinkClosed, this, [this](bool closed) {
        if (closed) {
            m_timer.stop();
            ShowNoLiveValues();
        }
        m_header->ShowDisconnected();
    });
    // Keeps the buttons, the sample choice and the connect hint in step with the link.
    connect(m_connection, &TConnection::StateChanged, this, &TMainForm::SetButtonStates);

    // The layout has to come before the menus: BuildFileMenu hands m_pages to TReportActions and
    // uses m_runLogView, and the connections below use m_runControls.
    BuildLayout();
    BuildFileMenu();
    BuildEditMenu();
    BuildDeviceMenu();
    BuildHelpMenu();

    // Start-up in the established order.
    setWindowTitle(QStringLiteral("QM4750 Application"));
    BuildPortMenu();
    // Nothing is known of the vacuum before the instrument has said something.
    m_header->ShowNothingYet();
    // (The run flag and the cached sequencer position live in the acquisition loop.)
    RebuildTree();
    SetButtonStates();
    m_pages->setToolTip(QStringLiteral("Telemetry: live temperatures. Results: the evaluated properties."));
    // The caption's unsaved mark follows the session, whoever changed the measurement.
    m_session.SetSavedStateListener([this] { UpdateWindowTitle(); });
    connect(m_files, &TFileFlows::FileNameChanged, this,
            [this](const QString& name) { m_report->SetMeasurementName(name); });
    // A new measurement empties the run controls' progress.
    connect(m_files, &TFileFlows::NewMeasurement, m_runControls, &TRunControls::Clear);
    connect(m_files, &TFileFlows::StoreReplaced, this, &TMainForm::StoreChanged);
    UpdateWindowTitle();
    // Each run log entry goes both to the Run log page and to the header's notice pane.
    m_session.RunLog().SetListener([this](const _sRunLogEntry& entry) { OnRunLogEntry(entry); });

    resize(870, 640);
    // Without a primary screen the window keeps its place. Worked example: an available area
    // centred at (960, 540) and a rect of 870 by 640, centred at (434, 319), move the window to
    // (526, 221).
    if (const QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TMainForm::~TMainForm() {
    // Cleared first, so the session never calls back into a window being destroyed.
    m_session.SetSavedStateListener({});
    m_session.RunLog().SetListener({});
    // A window closed without closeEvent (a test, the end of main) still lets the instrument go.
    if (m_session.IsConnected())
        m_instrument.Shutdown();
}

// ---------------------------------------------------------------------------------------------
// Layout

void TMainForm::BuildLayout() {
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("CentralWidget"));
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Visible only while no link is open; SetButtonStates toggles it.
    m_connectHint =
        new QLabel(QStringLiteral("No device connected. Connect through Device > Available Ports; "
                                  "\"1. Built-in simulator\" rehearses a measurement without an instrument."),
                   central);
    m_connectHint->setObjectName(QStringLiteral("ConnectHint"));
    m_connectHint->setWordWrap(true);
    m_connectHint->setMargin(6);
    m_connectHint->setStyleSheet(QStringLiteral("background-color: #fff4c2; color: black;"));
    column->addWidget(m_connectHint);
    column->addWidget(m_header->BuildHeader());

    m_splitter = new QSplitter(Qt::Horizontal, central);
    m_splitter->setObjectName(QStringLiteral("RzSplitter1"));
    m_pane = new TPlanningPane(m_session, this);
    // The run controls are children of the planning pane; their progress strip and buttons go
    // below the tree.
    m_runControls = new TRunControls(m_session, m_pane);
    m_pane->AddBelow(m_runControls->Strip());
    m_pane->AddBelow(m_runControls->Buttons());
    // A plan change counts as a change of the store: tree rebuilt, results refreshed, report
    // actions updated.
    connect(m_pane, &TPlanningPane::PlanChanged, this, &TMainForm::StoreChanged);
    connect(m_runControls, &TRunControls::RunStateChanged, this, [this](bool stopped) {
        SetButtonStates();
        // After a stop the point marks are repainted to show where the run ended.
        if (stopped)
            RepaintTree();
    });
    m_splitter->addWidget(m_pane);

    m_pages = new QTabWidget(m_splitter);
    m_pages->setObjectName(QStringLiteral("RzPageControl1"));
    m_pages->setTabPosition(QTabWidget::South);
    m_pages->addTab(BuildTelemetryPage(), QStringLiteral("Telemetry"));
    m_results = new TResultsPage(m_session, m_pages);
    m_results->setObjectName(QStringLiteral("TabSheetResults"));
    m_pages->addTab(m_results, QStringLiteral("Results"));
    m_runLogView = new TRunLogView(m_session.RunLog(), m_pages);
    m_runLogView->setObjectName(QStringLiteral("TabSheetRunLog"));
    m_pages->addTab(m_runLogView, QStringLiteral("Run log"));
    connect(m_pages, &QTabWidget::currentChanged, this, &TMainForm::OnPageChanged);

    m_splitter->addWidget(m_pages);
    // Only the pages take up changes in width; the planning pane keeps its size.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    const int paneWidth = m_pane->FitWidth();
    // 870 is the starting width from resize in the constructor. With a fitted pane of 300 the
    // sizes are 300 and 570.
    m_splitter->setSizes({paneWidth, 870 - paneWidth});
    column->addWidget(m_splitter, 1);
    setCentralWidget(central);

    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("RzStatusBar1"));
    bar->setSizeGripEnabled(true);
    m_header->BuildStatusPanes(bar);
    connect(m_header, &THeader::NoticeClicked, this, [this] { m_pages->setCurrentWidget(m_runLogView); });
}

QWidget* TMainForm::BuildTelemetryPage() {
    auto* page = new QWidget(m_pages);
    page->setObjectName(QStringLiteral("TabSheetTelemetry"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 2, 0, 0);
    column->setSpacing(2);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(6, 0, 6, 0);
    auto* label = new QLabel(QStringLiteral("Show:"), page);
    m_chartSpan = new QComboBox(page);
    m_chartSpan->setObjectName(QStringLiteral("TelemetrySpan"));
    m_chartSpan->setToolTip(
        QStringLiteral("The last records against their number, or the temperature history "
                       "against clock time"));
    label->setBuddy(m_chartSpan);
    // The first entry counts visible and invisible points; with 100 and 20 it reads Last 120
    // records. Each entry's data is the span handed to TTelemetryChart::SetSpan: 0 for the records
    // view, milliseconds for a time window, -1 for the whole history.
    const int records = m_global.sChart.iVisiblePoints + m_global.sChart.iInVisiblePoints;
    m_chartSpan->addItem(QStringLiteral("Last %1 records").arg(records), qint64(0));
    // 600000 ms is 10 minutes; 24 * 3600000 = 86400000 still fits in an int before the cast.
    m_chartSpan->addItem(QStringLiteral("Last 10 minutes"), qint64(600000));
    m_chartSpan->addItem(QStringLiteral("Last hour"), qint64(3600000));
    m_chartSpan->addItem(QStringLiteral("Last 6 hours"), qint64(6 * 3600000));
    m_chartSpan->addItem(QStringLiteral("Last 24 hours"), qint64(24 * 3600000));
    m_chartSpan->addItem(QStringLiteral("Since the program started"), qint64(-1));
    // Connected after the items are added: adding the first item makes it current, and m_chart
    // does not exist yet at that point.
    connect(m_chartSpan, &QComboBox::currentIndexChanged, this,
            [this](int index) { m_chart->SetSpan(m_chartSpan->itemData(index).toLongLong()); });
    row->addWidget(label);
    row->addWidget(m_chartSpan);
    row->addStretch(1);
    column->addLayout(row);
    m_chart = new TTelemetryChart(m_global.TRange.Tmin, m_global.TRange.Tmax, m_global.sChart.iVisiblePoints,
                                  m_global.sChart.iInVisiblePoints, page);
    m_chart->setObjectName(QStringLiteral("Chart1"));
    // The chart reads the session's history through this pointer, so the session has to outlive
    // the chart.
    m_chart->SetHistory(&m_session.History());
    column->addWidget(m_chart, 1);
    return page;
}

void TMainForm::SetChartSpan(qint64 spanMs) {
    // A listed span is selected in the box, which reaches the chart through currentIndexChanged;
    // any other span goes to the chart alone and the box keeps its entry. For example, 600000
    // selects index 1 and 120000 is set on the chart only.
    const int index = m_chartSpan->findData(spanMs);
    if (index >= 0)
        m_chartSpan->setCurrentIndex(index);
    else
        m_chart->SetSpan(spanMs);
}

void TMainForm::BuildFileMenu() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("MenuFile"));
    // The usual keys, so that operators need not reach for the mouse. Save As and Exit are spelled
    // out: some platforms define no standard key for them.
    auto addFileAction = [file](const QString& text, QKeySequence keys, const char* name, auto slot) {
        QAction* action = file->addAction(text, slot);
        action->setShortcut(keys);
        action->setObjectName(QLatin1String(name));
        return action;
    };
    addFileAction(QStringLiteral("&New"), QKeySequence::New, "New1", [this] { FileNew(); });
    addFileAction(QStringLiteral("&Open..."), QKeySequence::Open, "Open1", [this] { FileOpen(); });
    // Save passes 1 and Save As passes 2 as filterIndex to TFileFlows::Save.
    addFileAction(QStringLiteral("&Save"), QKeySequence::Save, "Save1", [this] { FileSave(1); });
    addFileAction(QStringLiteral("Save &As..."), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), "SaveAs1",
                  [this] { FileSave(2); });
    file->addSeparator();
    // Export chart, Export table, Print and Print Setup.
    m_report = new TReportActions(this, m_global, m_pages);
    m_report->AddToMenu(file);
    // The lines are formatted only when the report asks for them, and only from the current
    // measurement's entries.
    m_report->SetRunLogSource([this] {
        QStringList lines;
        for (const _sRunLogEntry& entry : m_session.RunLog().MeasurementEntries())
            lines << QString::fromStdString(CRunLog::FormatEntry(entry));
        return lines;
    });
    addFileAction(QStringLiteral("Export &telemetry log..."), QKeySequence(), "ExportTelemetryLog1", [this] {
        ExportTelemetryLog();
    })->setToolTip(QStringLiteral("Every record received since the program started, as CSV"));
    addFileAction(QStringLiteral("Save run &log..."), QKeySequence(), "SaveRunLog1", [this] {
        m_runLogView->SaveAsText();
    })->setToolTip(QStringLiteral("Every entry of the run log, as text"));
    file->addSeparator();
    addFileAction(QStringLiteral("E&xit"), QKeySequence(Qt::CTRL | Qt::Key_Q), "Exit1", [this] { close(); });
}

void TMainForm::BuildEditMenu() {
    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    edit->setObjectName(QStringLiteral("MenuEdit"));
    edit->addAction(QStringLiteral("Temperature points"), this, &TMainForm::OnEditPoints)
        ->setObjectName(QStringLiteral("TemperaturePoints1"));
    edit->addSeparator();
    m_samplesMenu = edit->addMenu(QStringLiteral("Samples"));
    m_samplesMenu->setObjectName(QStringLiteral("Samples1"));
    InstallSamplesMenu(m_samplesMenu, m_session, this, [this] { SamplesChanged(); });
}

void TMainForm::BuildDeviceMenu() {
    QMenu* device = menuBar()->addMenu(QStringLiteral("&Device"));
    device->setObjectName(QStringLiteral("MenuDevice"));
    m_connection->AddTo(device);
    m_simMenu->AddTo(device);
    connect(m_simMenu, &TSimulatorMenu::SpeedChanged, this, [this] {
        // Records come that much faster from the simulator; the waits of a run are counted in records.
        if (m_timer.isActive())
            m_timer.setInterval(TimerInterval());
    });
    connect(m_simMenu, &TSimulatorMenu::SamplesCopied, this, &TMainForm::SamplesChanged);
}

void TMainForm::BuildHelpMenu() {
    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("MenuHelp"));
    QAction* guide =
        help->addAction(QStringLiteral("&Operator's guide"), this, [this] { ShowOperatorGuide(this); });
    guide->setObjectName(QStringLiteral("OperatorGuide1"));
    guide->setShortcut(QKeySequence::HelpContents);
    help->addAction(QStringLiteral("&About..."), this, [this] { ShowAboutBox(this, m_global); })
        ->setObjectName(QStringLiteral("About1"));
}

// ---------------------------------------------------------------------------------------------
// Operator dialogue

void TMainForm::ShowSettingsWarnings() {
    // Without warnings no box is shown.
    if (m_global.Warnings.empty())
        return;
    QStringList lines;
    for (const std::string& warning : m_global.Warnings)
        lines << QString::fromStdString(warning);
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Warning"),
                    QStringLiteral("Some values of the settings file %1 could not be used:")
                        .arg(QString::fromStdString(m_global.IniPath().string())),
                    QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("SettingsWarningBox"));
    box.setInformativeText(lines.join(QLatin1Char('\n')));
    // Modal: returns once the operator has closed the box.
    box.exec();
}

// ---------------------------------------------------------------------------------------------
// Connection

void TMainForm::BuildPortMenu() {
    m_connection->BuildPortMenu();
}

bool TMainForm::ConnectDevice(int port) {
    return m_connection->ConnectDevice(port);
}

bool TMainForm::DisconnectDevice() {
    return m_connection->DisconnectDevice();
}

QMenu* TMainForm::PortMenu() const {
    return m_connection->PortMenu();
}

int TMainForm::TimerInterval() const {
    // max(1, ...) keeps a zero or negative setting from giving the timer a zero interval. Worked
    // example: 1000 ms at speed 4 gives 250; at speed 3000, 1000 / 3000 truncates to 0 and becomes
    // 1; a speed of 1 or less leaves 1000.
    const int period = std::max(1, m_global.Timer1000TimeOut);
    // The simulator callbacks are tested for being set before they are called.
    if (m_sim.IsActive && m_sim.GetSpeed && m_sim.IsActive()) {
        const double speed = m_sim.GetSpeed();
        if (speed > 1.0)
            return std::max(1, static_cast<int>(period / speed));
    }
    return period;
}

void TMainForm::ShowNoLiveValues() {
    m_header->ShowNoLiveValues();
}

// ---------------------------------------------------------------------------------------------
// Acquisition

void TMainForm::Tick() {
    // While the instrument is slow to answer, the session lets timer ticks pass rather than pile up.
    m_session.BeginTick(m_instrument, [window = QPointer<TMainForm>(this)](const _sTickResult& tick) {
        if (window)
            window->ShowTick(tick);
    });
}

void TMainForm::ShowTick(const _sTickResult& tick) {
    // (What the run had to do about the instrument reaches the status bar through the run log.)
    if (!tick.bStateRead && tick.bLinkOpen) {
        // Worked example: the first silent tick makes 1 and shows nothing, the second makes 2 and
        // reports no answer, a third makes 3 and does not repeat it.
        if (++m_silentTicks == SilentTicksShown) {
            m_header->ShowNoAnswer();
            ShowNoLiveValues();
        }
        // The strip says so instead of the point the run waits with.
        if (m_session.IsRunning() && m_session.IsSilent())
            m_runControls->ShowSilent(
                QString::fromStdString(FormatLocalTime(m_session.SilentSinceMs(), false, false)));
    } else {
        // The strip shows the run again only if the silence had been reported; the count then
        // starts over.
        if (m_silentTicks >= SilentTicksShown && m_session.IsRunning())
            m_runControls->ShowRunning();
        m_silentTicks = 0;
    }
    // Without a record nothing below applies.
    if (!tick.bRecordRead)
        return;
    ShowRecord(tick.Record);
    m_chart->Append(tick.Record.T1, tick.Record.T2);
    if (tick.bRunStarted)
        m_runControls->Begin();
    if (tick.bRunEnded)
        m_runControls->ShowEnded();
    else if (tick.bProcessed && m_session.IsRunning())
        m_runControls->ShowRunning();
    UpdateWindowTitle();
    if (tick.bRunStarted || tick.bPositionChanged || tick.bRunEnded)
        RepaintTree();
    // The tree follows the run, so that the point being measured is always in sight.
    if (tick.bRunStarted || tick.bPositionChanged)
        Tree()->ShowCurrent();
    if (tick.bRunEnded)
        SetButtonStates();
    // The reason's first letter is capitalized; the empty() test keeps reason[0] in range. For
    // example, link lost becomes Link lost. followed by the line about what was kept.
    if (tick.bRunEnded && !tick.StopReason.empty()) {
        QString reason = QString::fromStdString(tick.StopReason);
        reason[0] = reason[0].toUpper();
        ShowErrorBoxLater(this, QStringLiteral("%1.\nWhat was measured is kept.").arg(reason));
    }
    // A change of mode, sample or temperature is where averages were stored.
    if (tick.bPositionChanged || tick.bRunEnded)
        m_results->OnStoreChanged();
}

void TMainForm::OnRunLogEntry(const _sRunLogEntry& entry) {
    m_runLogView->Append(entry);
    // Each entry is shown as its local time followed by its text.
    const QString text = QString::fromStdString(FormatLocalTime(entry.TimeMs, false, false)) +
                         QLatin1Char(' ') + QString::fromStdString(entry.Text);
    m_header->ShowNotice(text);
}

void TMainForm::ShowRecord(const _sTelemetry& record) {
    m_header->ShowRecord(record);
}

void TMainForm::SetButtonStates() {
    const bool open = m_session.IsConnected();
    const bool running = m_session.IsRunning();
    // The sample can be chosen only with an open link and no run under way.
    m_header->SetSampleChoiceEnabled(open && !running);
    m_runControls->SetButtonStates(open, running);
    m_connectHint->setVisible(!open);
}

// ---------------------------------------------------------------------------------------------
// Planning pane

void TMainForm::RebuildTree() {
    m_pane->RebuildTree();
}

void TMainForm::RepaintTree() {
    m_pane->RepaintTree();
}

void TMainForm::PlanTemperatures(const std::vector<double>& trefs) {
    m_pane->PlanTemperatures(trefs);
}

TPointTree* TMainForm::Tree() const {
    return m_pane->Tree();
}

TRunProgress* TMainForm::RunProgress() const {
    return m_runControls->Strip();
}

// ---------------------------------------------------------------------------------------------
// Pages, Edit and Device menus

void TMainForm::OnPageChanged(int index) {
    // The results page is refreshed only when its tab is the one shown.
    if (m_pages->widget(index) == m_results)
        m_results->OnPageShown();
    // currentChanged already fires when BuildLayout adds the first tab, before BuildFileMenu has
    // created m_report.
    if (m_report)
        m_report->UpdateEnabled();
}

void TMainForm::StoreChanged() {
    // A replaced store changes the tree's structure, so it is rebuilt rather than repainted.
    RebuildTree();
    m_results->OnStoreChanged();
    m_report->UpdateEnabled();
}

void TMainForm::SamplesChanged() {
    RepaintTree();
    m_results->OnStoreChanged();
}

void TMainForm::UpdateWindowTitle() {
    m_files->UpdateWindowTitle();
}

void TMainForm::OnEditPoints() {
    // The session keeps the recovery copy in step with every committed value.
    ExecDlgEditListPoints(this, m_session);
    // Done after the dialog closes, whether or not a value changed.
    RepaintTree();
    m_results->OnStoreChanged();
}

QMenu* TMainForm::SpeedMenu() const {
    return m_simMenu->SpeedMenu();
}

// ---------------------------------------------------------------------------------------------
// File menu, recovery copy and logs

void TMainForm::FileNew() {
    m_files->New();
}

void TMainForm::FileOpen() {
    m_files->Open();
}

void TMainForm::FileSave(int filterIndex) {
    m_files->Save(filterIndex);
}

const QString& TMainForm::CurrentFile() const {
    return m_files->CurrentFile();
}

void TMainForm::EnableRecovery(const std::filesystem::path& file) {
    m_files->EnableRecovery(file);
}

CRecoveryKeeper* TMainForm::Recovery() const {
    return m_session.Recovery();
}

bool TMainForm::OfferRecovery() {
    return m_files->OfferRecovery();
}

void TMainForm::EnableTelemetryLog(const std::filesystem::path& folder) {
    m_files->EnableTelemetryLog(folder);
}

void TMainForm::ExportTelemetryLog() {
    m_files->ExportTelemetryLog();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    if (m_session.IsRunning()) {
        // During a run the question depends on how far the run has got; otherwise only unsaved
        // work is asked about.
        if (!m_files->MayCloseDuringRun(m_runControls->Progress())) {
            event->ignore();
            return;
        }
    } else if (!m_files->MayDropUnsaved(
                   QStringLiteral("The current measurement is not saved.\n"
                                  "Do you want to save it before closing the program?"))) {
        event->ignore();
        return;
    }
    // Requests still waiting are dropped, so a silent instrument holds closing up only for the
    // exchange under way and the rest state.
    if (m_session.IsConnected()) {
        // Blocks the window's thread until the thread has ended, so no timer tick runs in between.
        const bool closed = m_instrument.Shutdown();
        m_session.Disconnected(closed);
        m_header->ShowDisconnected();
        // Without an instrument thread a link that would not close keeps the window open.
        if (!closed && !m_instrument.IsThreaded()) {
            event->ignore();
            return;
        }
    }
    m_timer.stop();
    // The session is told last, after the timer has stopped and the instrument has been let go.
    m_session.Closing();
    event->accept();
}

} // namespace qm
