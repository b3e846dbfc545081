#include "ui/umainform.h"

#include "files/ctelemetrylog.h"
#include "files/urecoveryfile.h"
#include "files/usaveloadfile.h"
#include "model/uglobal.h"
#include "report/ucolors.h"
#include "sequencer/crunprogress.h"
#include "session/cmeasuresession.h"
#include "simulator/csimconfig.h"
#include "ui/uaboutbox.h"
#include "ui/udlgeditlistpoints.h"
#include "ui/uerrorbox.h"
#include "ui/uguide.h"
#include "ui/uinstrumentthread.h"
#include "ui/upointtree.h"
#include "ui/ureportactions.h"
#include "ui/uresultspage.h"
#include "ui/urunlogview.h"
#include "ui/urunprogress.h"
#include "ui/usamplesmenu.h"
#include "ui/utelemetrychart.h"
#include "ui/utrackbar.h"

#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {
constexpr int HeaderHeight = 73;
constexpr int SampleStripHeight = 22;
constexpr int SampleComboWidth = 85;
constexpr int AddDelStripHeight = 25;
constexpr int StartStopStripHeight = 32;
constexpr int PlanningPaneWidth = 229;

const QString QuestionTitle = QStringLiteral("Question?");
const QString DisconnectedText = QStringLiteral("Device disconnected");
const QString NoAnswerText = QStringLiteral("Device does not answer");
constexpr int SilentTicksShown = 2;
// Reference temperatures closer than the entry's last decimal are the same set point.
constexpr double SameTemperature = 0.005;
// Declined recovery copies kept beside the current one; older ones are removed.
constexpr std::size_t SetAsideCopiesKept = 5;

std::int64_t WallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QFont ReadoutFont() {
    QFont font(QStringLiteral("Times New Roman"));
    font.setStyleHint(QFont::Serif);
    font.setPixelSize(19);
    return font;
}

QLabel* MakePane(const QString& name, const QString& text, QWidget* parent) {
    auto* pane = new QLabel(text, parent);
    pane->setObjectName(name);
    pane->setFrameShape(QFrame::Panel);
    pane->setFrameShadow(QFrame::Sunken);
    pane->setAutoFillBackground(true);
    pane->setContentsMargins(4, 0, 4, 0);
    return pane;
}

// Black or white, whichever stands out more against background: the settings' colours include
// pure blue, on which black text can hardly be read.
QColor ReadableTextOn(const QColor& background) {
    auto linear = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const double luminance = 0.2126 * linear(background.redF()) + 0.7152 * linear(background.greenF()) +
                             0.0722 * linear(background.blueF());
    const double onBlack = (luminance + 0.05) / 0.05;
    const double onWhite = 1.05 / (luminance + 0.05);
    return onBlack >= onWhite ? QColor(Qt::black) : QColor(Qt::white);
}

void SetPaneColor(QLabel* pane, const QColor& color) {
    QPalette pal = pane->palette();
    pal.setColor(QPalette::Window, color);
    pal.setColor(QPalette::WindowText, ReadableTextOn(color));
    pane->setPalette(pal);
}

QColor ButtonFace() {
    return QApplication::palette().color(QPalette::Button);
}

// Whether name ends in an extension of its own (a dot in the file name part).
bool HasExtension(const QString& name) {
    return !QFileInfo(name).suffix().isEmpty();
}
} // namespace

TMainForm::TMainForm(CMeasureSession& session, TInstrumentThread& instrument, TSimulatorControl simulator,
                     QWidget* parent)
    : QMainWindow(parent), m_global(session.Global()), m_session(session), m_instrument(instrument),
      m_sim(std::move(simulator)), m_run(std::make_unique<CRunProgress>(session.Global(), session.Logic())) {
    Q_INIT_RESOURCE(uiresources);
    m_fileFolder = QDir::currentPath();
    setObjectName(QStringLiteral("MainForm"));
    connect(&m_timer, &QTimer::timeout, this, &TMainForm::Tick);
    connect(&m_instrument, &TInstrumentThread::PortsListed, this, &TMainForm::OnPortsListed);
    connect(&m_instrument, &TInstrumentThread::ConnectDone, this, &TMainForm::OnConnectDone);
    connect(&m_instrument, &TInstrumentThread::DisconnectDone, this, &TMainForm::OnDisconnectDone);

    BuildLayout();
    BuildMenus();

    // Start-up in the established order.
    setWindowTitle(QStringLiteral("QM4750 Application"));
    BuildPortMenu();
    ShowRecord(_sTelemetry{});
    // Nothing is known of the vacuum before the instrument has said something.
    m_vacuumPane->clear();
    // (The run flag and the cached sequencer position live in the acquisition loop.)
    for (int i = 0; i < m_global.SampleCount; ++i)
        m_sampleBox->addItem(QString::asprintf("Sample # %d", i));
    m_sampleBox->setCurrentIndex(0);
    m_addButton->setText(QStringLiteral("Add"));
    m_deleteButton->setText(QStringLiteral("Del"));
    m_startButton->setText(QStringLiteral("Start"));
    m_stopButton->setText(QStringLiteral("Stop"));
    // After the texts: setting a button's text replaces its shortcut with the text's mnemonic.
    // A disabled button ignores its key, so F5 cannot start a second run.
    m_startButton->setShortcut(QKeySequence(Qt::Key_F5));
    m_stopButton->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F5));
    InitTrackBars();
    RebuildTree();
    SetButtonStates();
    SetControlToolTips();
    // The caption's unsaved mark follows the session, whoever changed the measurement.
    m_session.SetSavedStateListener([this] { UpdateWindowTitle(); });
    UpdateWindowTitle();
    m_session.RunLog().SetListener([this](const _sRunLogEntry& entry) { OnRunLogEntry(entry); });

    resize(870, 640);
    if (const QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TMainForm::~TMainForm() {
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
    m_connectHint =
        new QLabel(QStringLiteral("No device connected. Connect through Device > Available Ports; "
                                  "\"1. Built-in simulator\" rehearses a measurement without an instrument."),
                   central);
    m_connectHint->setObjectName(QStringLiteral("ConnectHint"));
    m_connectHint->setWordWrap(true);
    m_connectHint->setMargin(6);
    m_connectHint->setStyleSheet(QStringLiteral("background-color: #fff4c2; color: black;"));
    column->addWidget(m_connectHint);
    column->addWidget(BuildHeader());

    m_splitter = new QSplitter(Qt::Horizontal, central);
    m_splitter->setObjectName(QStringLiteral("RzSplitter1"));
    m_splitter->addWidget(BuildPlanningPane());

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
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    // The pane is as wide as its widest text ("Started reference temperature, K = 400"), so that
    // nothing in it is cut or wrapped.
    const int widestText = m_startLabel->fontMetrics().horizontalAdvance(
        QString::asprintf("Started reference temperature, K = %d", static_cast<int>(m_global.TRange.Tmax)));
    const int paneWidth = std::max(PlanningPaneWidth, widestText + 8);
    m_pane->setMinimumWidth(paneWidth);
    m_splitter->setSizes({paneWidth, 870 - paneWidth});
    column->addWidget(m_splitter, 1);
    setCentralWidget(central);

    BuildStatusBar();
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
    const int records = m_global.sChart.iVisiblePoints + m_global.sChart.iInVisiblePoints;
    m_chartSpan->addItem(QStringLiteral("Last %1 records").arg(records), qint64(0));
    m_chartSpan->addItem(QStringLiteral("Last 10 minutes"), qint64(600000));
    m_chartSpan->addItem(QStringLiteral("Last hour"), qint64(3600000));
    m_chartSpan->addItem(QStringLiteral("Last 6 hours"), qint64(6 * 3600000));
    m_chartSpan->addItem(QStringLiteral("Last 24 hours"), qint64(24 * 3600000));
    m_chartSpan->addItem(QStringLiteral("Since the program started"), qint64(-1));
    connect(m_chartSpan, &QComboBox::currentIndexChanged, this,
            [this](int index) { m_chart->SetSpan(m_chartSpan->itemData(index).toLongLong()); });
    row->addWidget(label);
    row->addWidget(m_chartSpan);
    row->addStretch(1);
    column->addLayout(row);
    m_chart = new TTelemetryChart(m_global.TRange.Tmin, m_global.TRange.Tmax, m_global.sChart.iVisiblePoints,
                                  m_global.sChart.iInVisiblePoints, page);
    m_chart->setObjectName(QStringLiteral("Chart1"));
    m_chart->SetHistory(&m_session.History());
    column->addWidget(m_chart, 1);
    return page;
}

void TMainForm::SetChartSpan(qint64 spanMs) {
    const int index = m_chartSpan->findData(spanMs);
    if (index >= 0)
        m_chartSpan->setCurrentIndex(index);
    else
        m_chart->SetSpan(spanMs);
}

QWidget* TMainForm::BuildHeader() {
    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("RzPanelHeader"));
    m_header->setFixedHeight(HeaderHeight);
    // The five readouts share the width equally; below this they would run into each other.
    {
        const QFontMetrics fm(ReadoutFont());
        int widest = 0;
        for (const char* text : {"Tamb, K = 300.00", "T1, K = 300.00", "V, uV = -999.9", "I, mA = -40.0"})
            widest = std::max(widest, fm.horizontalAdvance(QLatin1String(text)));
        m_header->setMinimumWidth(5 * widest);
    }
    m_header->installEventFilter(this);

    auto makeLabel = [this](const char* name, bool large) {
        auto* label = new QLabel(m_header);
        label->setObjectName(QLatin1String(name));
        label->setAlignment(Qt::AlignCenter);
        if (large)
            label->setFont(ReadoutFont());
        return label;
    };
    m_tambLabel = makeLabel("RzLabel1", true);
    m_tambLabel->setFrameShape(QFrame::Panel);
    m_tambLabel->setFrameShadow(QFrame::Sunken);
    m_tambLabel->installEventFilter(this);
    m_selectedSampleLabel = makeLabel("RzLabel2", false);
    m_t1Label = makeLabel("RzLabel3", true);
    m_t2Label = makeLabel("RzLabel4", true);
    m_voltageLabel = makeLabel("RzLabel5", true);
    m_currentLabel = makeLabel("RzLabel6", true);
    for (QLabel* label : {m_t1Label, m_t2Label, m_voltageLabel, m_currentLabel}) {
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
    }

    m_sampleBox = new QComboBox(m_header);
    m_sampleBox->setObjectName(QStringLiteral("RzComboBoxSample"));
    m_sampleBox->setEditable(false);
    connect(m_sampleBox, &QComboBox::activated, this, &TMainForm::OnSampleChosen);

    // The set-point entry lies over the Tamb readout (RzLabel1) while it is shown.
    m_setPointEdit = new QDoubleSpinBox(m_header);
    m_setPointEdit->setObjectName(QStringLiteral("RzNumericEditSetPoint"));
    m_setPointEdit->setFont(m_tambLabel->font());
    m_setPointEdit->setRange(m_global.TRange.Tmin, m_global.TRange.Tmax);
    m_setPointEdit->setDecimals(2);
    m_setPointEdit->setAlignment(Qt::AlignCenter);
    m_setPointEdit->installEventFilter(this);
    m_setPointEdit->hide();
    return m_header;
}

QWidget* TMainForm::BuildPlanningPane() {
    m_pane = new QWidget(this);
    m_pane->setObjectName(QStringLiteral("RzPanelPlanning"));
    m_pane->installEventFilter(this);
    auto* column = new QVBoxLayout(m_pane);
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(2);

    auto* group = new QGroupBox(QStringLiteral(" The mode of temperature setting"), m_pane);
    group->setObjectName(QStringLiteral("RzRadioGroup1"));
    auto* groupRow = new QHBoxLayout(group);
    groupRow->setContentsMargins(6, 2, 6, 2);
    m_modeGroup = new QButtonGroup(group);
    const char* items[] = {"Single", "Range"};
    for (int i = 0; i < 2; ++i) {
        auto* radio = new QRadioButton(QLatin1String(items[i]), group);
        radio->setObjectName(QStringLiteral("RzRadioGroup1Item%1").arg(i));
        m_modeGroup->addButton(radio, i);
        groupRow->addWidget(radio, 1);
    }
    m_modeGroup->button(0)->setChecked(true);
    connect(m_modeGroup, &QButtonGroup::idClicked, this, &TMainForm::OnModeChanged);
    column->addWidget(group);

    m_singlePanel = new QWidget(m_pane);
    m_singlePanel->setObjectName(QStringLiteral("RzPanel_Single"));
    auto* single = new QVBoxLayout(m_singlePanel);
    single->setContentsMargins(0, 0, 0, 0);
    auto* label7 = new QLabel(QStringLiteral("Referense Temperature, K"), m_singlePanel);
    label7->setObjectName(QStringLiteral("RzLabel7"));
    single->addWidget(label7);
    m_trefEdit = new QDoubleSpinBox(m_singlePanel);
    m_trefEdit->setObjectName(QStringLiteral("RzNumericEdit_Tref"));
    // Any temperature can be typed; Add says when it lies outside the limits, instead of the box
    // refusing the third digit of 500 and Add taking the last valid value.
    m_trefEdit->setRange(std::min(0.0, m_global.TRange.Tmin), std::max(99999.0, m_global.TRange.Tmax));
    m_trefEdit->setValue(m_global.TRange.Tmin);
    m_trefEdit->setDecimals(2);
    m_trefEdit->setGroupSeparatorShown(true);
    single->addWidget(m_trefEdit);
    column->addWidget(m_singlePanel);

    m_rangePanel = new QWidget(m_pane);
    m_rangePanel->setObjectName(QStringLiteral("RzPanel_Range"));
    auto* range = new QVBoxLayout(m_rangePanel);
    range->setContentsMargins(0, 0, 0, 0);
    range->setSpacing(1);
    // Each bar with a typed entry beside it: 300 to 320 is typed, not 90 key presses.
    auto addBar = [&](const char* labelName, const char* barName, const char* entryName, QLabel*& label,
                      TTrackBar*& bar, TTrackBarEntry*& entry) {
        label = new QLabel(m_rangePanel);
        label->setObjectName(QLatin1String(labelName));
        bar = new TTrackBar(m_rangePanel);
        bar->setObjectName(QLatin1String(barName));
        entry = new TTrackBarEntry(bar, m_rangePanel);
        entry->setObjectName(QLatin1String(entryName));
        entry->setFixedWidth(entry->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 12);
        auto* row = new QHBoxLayout;
        row->setSpacing(4);
        row->addWidget(bar, 1);
        row->addWidget(entry, 0, Qt::AlignTop);
        range->addWidget(label);
        range->addLayout(row);
    };
    addBar("RzLabel_TStart", "RzTrackBar_TStart", "RzEdit_TStart", m_startLabel, m_startBar, m_entryTStart);
    addBar("RzLabel_TEnd", "RzTrackBar_TEnd", "RzEdit_TEnd", m_endLabel, m_endBar, m_entryTEnd);
    addBar("RzLabel_TStep", "RzTrackBar_TStep", "RzEdit_TStep", m_stepLabel, m_stepBar, m_entryTStep);
    m_rangePanel->hide();
    column->addWidget(m_rangePanel);

    // Add and Del split their strip by hand (LayoutButtonStrips): Add the right half, Del the rest.
    m_addDelStrip = new QWidget(m_pane);
    m_addDelStrip->setObjectName(QStringLiteral("RzPanelAddDel"));
    m_addDelStrip->setFixedHeight(AddDelStripHeight);
    m_addDelStrip->installEventFilter(this);
    m_deleteButton = new QPushButton(m_addDelStrip);
    m_deleteButton->setObjectName(QStringLiteral("RzBitBtnTrefDel"));
    m_addButton = new QPushButton(m_addDelStrip);
    m_addButton->setObjectName(QStringLiteral("RzBitBtnTrefAdd"));
    connect(m_addButton, &QPushButton::clicked, this, &TMainForm::OnAddClicked);
    connect(m_deleteButton, &QPushButton::clicked, this, &TMainForm::OnDelClicked);
    column->addWidget(m_addDelStrip);

    m_tree = new TPointTree(
        m_global,
        [this] {
            return std::pair<int, int>{m_session.Logic().GetTemperatureIndex(),
                                       m_session.Logic().GetSampleIndex()};
        },
        m_pane);
    connect(m_tree, &TPointTree::DeleteRequested, this, &TMainForm::OnDelClicked);
    column->addWidget(m_tree, 1);

    m_pointCountLabel = new QLabel(m_pane);
    m_pointCountLabel->setObjectName(QStringLiteral("RzLabel_TreeView"));
    column->addWidget(m_pointCountLabel);

    m_startStopStrip = new QWidget(m_pane);
    m_startStopStrip->setObjectName(QStringLiteral("RzPanelStartStop"));
    m_startStopStrip->setFixedHeight(StartStopStripHeight);
    m_startStopStrip->installEventFilter(this);
    m_stopButton = new QPushButton(m_startStopStrip);
    m_stopButton->setObjectName(QStringLiteral("RzBitBtnStop"));
    m_startButton = new QPushButton(m_startStopStrip);
    m_startButton->setObjectName(QStringLiteral("RzBitBtnStart"));
    m_startButton->setToolTip(QStringLiteral("Start the measurement (F5)"));
    m_stopButton->setToolTip(QStringLiteral("Stop the measurement (Shift+F5)"));
    connect(m_startButton, &QPushButton::clicked, this, &TMainForm::OnStartClicked);
    connect(m_stopButton, &QPushButton::clicked, this, &TMainForm::OnStopClicked);
    m_runProgress = new TRunProgress(m_pane);
    column->addWidget(m_runProgress);
    column->addWidget(m_startStopStrip);
    return m_pane;
}

void TMainForm::BuildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("RzStatusBar1"));
    bar->setSizeGripEnabled(true);
    m_connectionPane = MakePane(QStringLiteral("RzStatusPane1"), DisconnectedText, bar);
    m_connectionPane->setFixedWidth(233);
    m_vacuumPane = MakePane(QStringLiteral("RzStatusPane2"), QStringLiteral("VACUUM"), bar);
    m_vacuumPane->setFixedWidth(95);
    m_pid1Pane = MakePane(QStringLiteral("RzStatusPid1"), QStringLiteral("IDLE"), bar);
    m_pid2Pane = MakePane(QStringLiteral("RzStatusPid2"), QStringLiteral("IDLE"), bar);
    m_pid1Pane->setAlignment(Qt::AlignCenter);
    m_pid2Pane->setAlignment(Qt::AlignCenter);
    m_dacPane = MakePane(QStringLiteral("RzStatusDAC"), QStringLiteral("DAC"), bar);
    m_adcPane = MakePane(QStringLiteral("RzStatusADC"), QStringLiteral("ADC"), bar);
    m_dataRatePane = MakePane(QStringLiteral("RzStatusDataRate"), QString(), bar);
    for (QLabel* pane :
         {m_connectionPane, m_vacuumPane, m_pid1Pane, m_pid2Pane, m_dacPane, m_adcPane, m_dataRatePane})
        bar->addWidget(pane);
    m_noticePane = new TElidedPane(bar);
    m_noticePane->setObjectName(QStringLiteral("RzStatusFiller"));
    m_noticePane->setFrameShape(QFrame::Panel);
    m_noticePane->setFrameShadow(QFrame::Sunken);
    m_noticePane->setContentsMargins(4, 0, 4, 0);
    connect(m_noticePane, &TElidedPane::Clicked, this, [this] { m_pages->setCurrentWidget(m_runLogView); });
    bar->addWidget(m_noticePane, 1);
}

void TMainForm::BuildMenus() {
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
    addFileAction(QStringLiteral("&Save"), QKeySequence::Save, "Save1", [this] { FileSave(1); });
    addFileAction(QStringLiteral("Save &As..."), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), "SaveAs1",
                  [this] { FileSave(2); });
    file->addSeparator();
    // Export chart, Export table, Print and Print Setup.
    m_report = new TReportActions(this, m_global, m_pages);
    m_report->AddToMenu(file);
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

    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    edit->setObjectName(QStringLiteral("MenuEdit"));
    edit->addAction(QStringLiteral("Temperature points"), this, &TMainForm::OnEditPoints)
        ->setObjectName(QStringLiteral("TemperaturePoints1"));
    edit->addSeparator();
    m_samplesMenu = edit->addMenu(QStringLiteral("Samples"));
    m_samplesMenu->setObjectName(QStringLiteral("Samples1"));
    InstallSamplesMenu(m_samplesMenu, m_session, this, [this] { SamplesChanged(); });

    QMenu* device = menuBar()->addMenu(QStringLiteral("&Device"));
    device->setObjectName(QStringLiteral("MenuDevice"));
    m_portMenu = device->addMenu(QStringLiteral("Available &Ports"));
    m_portMenu->setObjectName(QStringLiteral("AvailablePorts1"));
    m_portGroup = new QActionGroup(this);
    m_portGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);

    if (m_sim.SetSpeed) {
        device->addSeparator();
        m_speedMenu = device->addMenu(QStringLiteral("Simulator &speed"));
        m_speedMenu->setObjectName(QStringLiteral("SimulatorSpeed1"));
        m_speedGroup = new QActionGroup(this);
        const double current = m_sim.GetSpeed ? m_sim.GetSpeed() : 1.0;
        for (int factor : {1, 10, 60}) {
            QAction* action = m_speedMenu->addAction(QStringLiteral("x%1").arg(factor));
            action->setCheckable(true);
            action->setData(factor);
            action->setChecked(std::abs(current - factor) < 1e-9);
            m_speedGroup->addAction(action);
        }
        connect(m_speedGroup, &QActionGroup::triggered, this, &TMainForm::OnSpeedChosen);
    }
    if (m_sim.GetConfig) {
        QAction* copy = device->addAction(QStringLiteral("Copy simulator &samples"), this,
                                          &TMainForm::OnCopySimulatorSamples);
        copy->setObjectName(QStringLiteral("CopySimulatorSamples1"));
        // The real samples' descriptions are not the simulator's business while an instrument is open.
        connect(device, &QMenu::aboutToShow, copy,
                [this, copy] { copy->setEnabled(MayCopySimulatorSamples()); });
    }

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("MenuHelp"));
    QAction* guide =
        help->addAction(QStringLiteral("&Operator's guide"), this, [this] { ShowOperatorGuide(this); });
    guide->setObjectName(QStringLiteral("OperatorGuide1"));
    guide->setShortcut(QKeySequence::HelpContents);
    help->addAction(QStringLiteral("&About..."), this, [this] { ShowAboutBox(this, m_global); })
        ->setObjectName(QStringLiteral("About1"));
}

void TMainForm::SetControlToolTips() {
    SetToolTips(
        this, {
                  {"RzLabel1", "Ambient temperature (PID channel 0). Double-click to type a set point."},
                  {"RzNumericEditSetPoint", "Set point in kelvin: Enter sends it, Esc closes the entry."},
                  {"RzLabel2", "The sample position the instrument has selected."},
                  {"RzComboBoxSample", "Select a sample position on the instrument (not during a run)."},
                  {"RzLabel3", "Sample temperature T1, kelvin."},
                  {"RzLabel4", "Sample temperature T2, kelvin."},
                  {"RzLabel5", "Sample voltage, microvolts."},
                  {"RzLabel6", "Sample current, milliamperes."},
                  {"RzRadioGroup1Item0", "Plan one reference temperature at a time."},
                  {"RzRadioGroup1Item1", "Plan a range of reference temperatures with a step."},
                  {"RzNumericEdit_Tref", "Reference temperature in kelvin, within the temperature limits."},
                  {"RzTrackBar_TStart", "First reference temperature of the range, kelvin."},
                  {"RzEdit_TStart", "First reference temperature of the range, kelvin."},
                  {"RzTrackBar_TEnd", "Last reference temperature of the range, kelvin."},
                  {"RzEdit_TEnd", "Last reference temperature of the range, kelvin."},
                  {"RzTrackBar_TStep", "Step between the reference temperatures of the range, kelvin."},
                  {"RzEdit_TStep", "Step between the reference temperatures of the range, kelvin."},
                  {"RzBitBtnTrefAdd", "Plan the temperature or range (one already planned is left out)."},
                  {"RzBitBtnTrefDel", "Delete the selected reference temperature (Delete key); asks when it "
                                      "holds measured points."},
                  {"RzTreeView1", "Planned reference temperatures and their samples: to measure, measured, "
                                  "not in use. The point being measured is highlighted."},
                  {"RzLabel_TreeView", "How many reference temperatures are planned."},
                  {"RunProgress", "How far the run is: points measured, what is measured now, time left."},
                  {"RzStatusPane1", "Connection to the instrument."},
                  {"RzStatusPane2", "Vacuum state of the sample chamber."},
                  {"RzStatusPid1", "PID channel 1: temperature and whether it heats or cools."},
                  {"RzStatusPid2", "PID channel 2: temperature and whether it heats or cools."},
                  {"RzStatusDAC", "Red: the instrument reports a DAC fault."},
                  {"RzStatusADC", "Red: the instrument reports an ADC fault."},
                  {"RzStatusDataRate", "Records per second received from the instrument."},
                  {"RzPageControl1", "Telemetry: live temperatures. Results: the evaluated properties."},
              });
}

void TMainForm::InitTrackBars() {
    // The bars plan whole kelvin within Tmin..Tmax exactly: 220.5 K starts them at 221 K.
    const auto whole = [](double kelvin) { return static_cast<int>(std::clamp(kelvin, 0.0, 1e9)); };
    const int tMax = whole(std::floor(m_global.TRange.Tmax));
    const int tMin = std::min(whole(std::ceil(m_global.TRange.Tmin)), tMax);
    m_startBar->SetEndLabels(true);
    m_endBar->SetEndLabels(true);
    m_startBar->setRange(tMin, tMax);
    m_startBar->setValue(tMin);
    m_endBar->setRange(m_startBar->value(), tMax);
    m_endBar->setValue(m_endBar->maximum());
    // A step below 1 would never end the range loop of Add.
    const int stepMin = std::max(1, m_global.sTrackBar.TStepMin);
    m_stepBar->setRange(stepMin, std::max(stepMin, m_global.sTrackBar.TStepMax));
    m_stepBar->setValue(10);
    for (auto [entry, bar] : {std::pair{m_entryTStart, m_startBar}, std::pair{m_entryTEnd, m_endBar},
                              std::pair{m_entryTStep, m_stepBar}}) {
        // Wider than the bars, so that a number is typed whole and the bar shows where it goes.
        const QSignalBlocker quiet(entry);
        entry->setRange(std::min(0, bar->minimum()), std::max(99999, bar->maximum()));
        entry->setValue(bar->value());
    }
    // A typed start beyond the end takes the end along, a typed end below the start the start,
    // as moving the bars does.
    m_entryTStart->BeforeMove = [this](int v) {
        if (v > m_endBar->value())
            m_endBar->setValue(v);
    };
    m_entryTEnd->BeforeMove = [this](int v) {
        if (v < m_startBar->value())
            m_startBar->setValue(v);
    };
    connect(m_startBar, &QSlider::valueChanged, this, &TMainForm::OnStartBarChanged);
    connect(m_endBar, &QSlider::valueChanged, this, &TMainForm::OnEndBarChanged);
    connect(m_stepBar, &QSlider::valueChanged, this, &TMainForm::OnStepBarChanged);
    // The labels show the initial values; the bars' coupled limits are already as set above.
    OnStartBarChanged(m_startBar->value());
    OnEndBarChanged(m_endBar->value());
    OnStepBarChanged(m_stepBar->value());
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_header && event->type() == QEvent::Resize) {
        LayoutHeader();
    } else if ((watched == m_addDelStrip || watched == m_startStopStrip) && event->type() == QEvent::Resize) {
        LayoutButtonStrips();
    } else if (watched == m_tambLabel && event->type() == QEvent::MouseButtonDblClick) {
        m_setPointEdit->setGeometry(m_tambLabel->geometry());
        m_setPointEdit->show();
        m_setPointEdit->raise();
        m_setPointEdit->setFocus();
        m_setPointEdit->selectAll();
        return true;
    } else if (watched == m_setPointEdit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            OnSetPointEntered();
            return true;
        }
        if (key == Qt::Key_Escape) {
            m_setPointEdit->hide();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::LayoutHeader() {
    const int w = m_header->width();
    const int label1Width = w * 20 / 100;
    m_tambLabel->setGeometry(0, 0, label1Width, HeaderHeight);
    const int rowLeft = label1Width;
    const int rowWidth = w - label1Width;
    // At least wide enough to show its entry's number beside the style's arrow.
    const int comboWidth = std::max(SampleComboWidth, m_sampleBox->sizeHint().width());
    m_selectedSampleLabel->setGeometry(rowLeft, 0, std::max(0, rowWidth - comboWidth), SampleStripHeight);
    m_sampleBox->setGeometry(rowLeft + rowWidth - comboWidth, 0, comboWidth, SampleStripHeight);
    const int quarter = rowWidth / 4;
    int x = rowLeft;
    for (QLabel* label : {m_t1Label, m_t2Label, m_voltageLabel, m_currentLabel}) {
        label->setGeometry(x, SampleStripHeight, quarter, HeaderHeight - SampleStripHeight);
        x += quarter;
    }
    if (m_setPointEdit->isVisible())
        m_setPointEdit->setGeometry(m_tambLabel->geometry());
}

void TMainForm::LayoutButtonStrips() {
    // Start and Add take half of their strip (rounded down) on the right, Stop and Del the rest.
    const int w1 = m_startStopStrip->width();
    const int h1 = m_startStopStrip->height();
    m_stopButton->setGeometry(0, 0, w1 - w1 / 2, h1);
    m_startButton->setGeometry(w1 - w1 / 2, 0, w1 / 2, h1);
    const int w2 = m_addDelStrip->width();
    const int h2 = m_addDelStrip->height();
    m_deleteButton->setGeometry(0, 0, w2 - w2 / 2, h2);
    m_addButton->setGeometry(w2 - w2 / 2, 0, w2 / 2, h2);
}

// ---------------------------------------------------------------------------------------------
// Operator dialogue

QMessageBox::StandardButton TMainForm::Ask(const QString& text, QMessageBox::StandardButton defaultButton) {
    QMessageBox box(QMessageBox::Question, QuestionTitle, text, QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(QStringLiteral("QuestionBox"));
    box.setDefaultButton(defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void TMainForm::ShowError(const QString& text) {
    ShowErrorBox(this, text);
}

bool TMainForm::AskSaveDiscardCancel(const QString& question, QMessageBox::StandardButton defaultButton) {
    QMessageBox box(QMessageBox::Question, QuestionTitle, question,
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setObjectName(QStringLiteral("QuestionBox"));
    box.setDefaultButton(defaultButton);
    switch (box.exec()) {
        case QMessageBox::Save:
            FileSave(1);
            // A cancelled or failed save keeps what is in memory (and a run going).
            return m_session.IsSaved();
        case QMessageBox::Discard:
            return true;
        default:
            return false;
    }
}

bool TMainForm::MayDropUnsaved(const QString& question) {
    // Enter saves: the answer that loses work is never the one taken by a hasty key.
    return m_session.IsSaved() || AskSaveDiscardCancel(question, QMessageBox::Save);
}

bool TMainForm::RefuseWhileRunning() {
    if (!m_session.IsRunning())
        return false;
    ShowError(QStringLiteral("The measuring process is running.\nStop it first."));
    return true;
}

void TMainForm::ShowSettingsWarnings() {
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
    box.exec();
}

// ---------------------------------------------------------------------------------------------
// Connection

void TMainForm::BuildPortMenu() {
    m_instrument.RequestPorts();
}

void TMainForm::OnPortsListed(const QStringList& names, bool listed) {
    for (QAction* action : m_portGroup->actions())
        m_portGroup->removeAction(action);
    m_portMenu->clear();
    const int count = listed ? int(names.size()) : -1;
    if (listed) {
        for (int i = 0; i < count; ++i) {
            QAction* action = m_portMenu->addAction(QStringLiteral("%1. %2").arg(i + 1).arg(names[i]));
            action->setObjectName(QStringLiteral("Port%1").arg(i));
            action->setCheckable(true);
            action->setData(int(i));
            m_portGroup->addAction(action);
            connect(action, &QAction::triggered, this, [this, action] { OnPortClicked(action); });
        }
        m_portMenu->addSeparator();
    }
    // The mark belongs to the open port; a port that vanished from the list leaves no mark.
    if (m_markedPort >= count)
        m_markedPort = -1;
    ApplyPortMarks();
    QAction* refresh = m_portMenu->addAction(QStringLiteral("&Refresh"), this, &TMainForm::BuildPortMenu);
    refresh->setObjectName(QStringLiteral("PortRefresh"));
}

void TMainForm::ApplyPortMarks() {
    for (QAction* action : m_portGroup->actions())
        action->setChecked(action->data().toInt() == m_markedPort);
}

void TMainForm::OnPortClicked(QAction* action) {
    // Qt has already toggled the entry; the marks follow our own state instead.
    ApplyPortMarks();
    const int port = action->data().toInt();
    if (m_session.IsConnected()) {
        // During a run the question says what disconnecting does to it, and Enter keeps the link.
        const bool running = m_session.IsRunning();
        const QString question =
            running ? QStringLiteral("A measurement is running. Disconnecting suspends it: the instrument is "
                                     "put to rest and the point being measured is measured again from its "
                                     "first mode once a device is connected.\n"
                                     "Do you want to disconnect from device?")
                    : QStringLiteral("Do you want to disconnect from device?");
        if (Ask(question, running ? QMessageBox::No : QMessageBox::Yes) != QMessageBox::Yes)
            return;
        // The choice is taken up once the link is closed (OnDisconnectDone).
        m_portAfterDisconnect = port;
        DisconnectDevice();
        return;
    }
    TogglePort(port);
}

void TMainForm::TogglePort(int port) {
    m_markedPort = m_markedPort == port ? -1 : port;
    ApplyPortMarks();
    if (m_markedPort == port) {
        m_reportConnectFailure = true;
        ConnectDevice(port);
    }
    SetButtonStates();
}

bool TMainForm::ConnectDevice(int port) {
    m_instrument.RequestConnect(port);
    return m_session.ConnectedPort() == port;
}

void TMainForm::OnConnectDone(int port, bool ok) {
    const bool report = std::exchange(m_reportConnectFailure, false);
    // A run suspended by a disconnection: the disconnection put the instrument to rest (current
    // off, set points 300 K), so the session has the point being measured measured again from its
    // beginning, with its sample, current and set point sent anew; finished points stay.
    m_session.Connected(port, ok);
    if (ok) {
        // The runs record the instrument by the name the port menu gives it.
        for (QAction* action : m_portGroup->actions())
            if (action->data().toInt() == port)
                m_session.SetEndpoint(action->text().remove(QLatin1Char('&')).toStdString());
        m_timer.start(TimerInterval());
    } else if (report)
        ShowError(QStringLiteral("Cannot connected to selected device."));
    SetButtonStates();
}

int TMainForm::TimerInterval() const {
    const int period = std::max(1, m_global.Timer1000TimeOut);
    if (m_sim.IsActive && m_sim.GetSpeed && m_sim.IsActive()) {
        const double speed = m_sim.GetSpeed();
        if (speed > 1.0)
            return std::max(1, static_cast<int>(period / speed));
    }
    return period;
}

bool TMainForm::DisconnectDevice() {
    if (!m_session.IsConnected())
        return true;
    m_instrument.RequestDisconnect();
    return !m_session.IsConnected();
}

void TMainForm::OnDisconnectDone(bool closed) {
    m_session.Disconnected(closed);
    if (closed) {
        m_timer.stop();
        ShowNoLiveValues();
    }
    m_connectionPane->setText(DisconnectedText);
    const int port = std::exchange(m_portAfterDisconnect, -1);
    if (closed && port >= 0)
        TogglePort(port);
    SetButtonStates();
}

// Without a link there is nothing live to show: the readouts say so and the PID panes are idle,
// rather than keep the last values as if they were current.
void TMainForm::ShowNoLiveValues() {
    m_tambLabel->setText(QStringLiteral("Tamb, K = -"));
    m_t1Label->setText(QStringLiteral("T1, K = -"));
    m_t2Label->setText(QStringLiteral("T2, K = -"));
    m_voltageLabel->setText(QStringLiteral("V, uV = -"));
    m_currentLabel->setText(QStringLiteral("I, mA = -"));
    for (QLabel* pane : {m_pid1Pane, m_pid2Pane}) {
        SetPaneColor(pane, ColorFromSetting(m_global.sPID.ColorIdle));
        pane->setText(QStringLiteral("IDLE"));
    }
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
        if (++m_silentTicks == SilentTicksShown) {
            m_connectionPane->setText(NoAnswerText);
            ShowNoLiveValues();
        }
        // The strip says so instead of the point the run waits with.
        if (m_session.IsRunning() && m_session.IsSilent())
            m_runProgress->ShowSilent(m_run->Get(WallMs()), QString::fromStdString(FormatLocalTime(
                                                                m_session.SilentSinceMs(), false, false)));
    } else {
        if (m_silentTicks >= SilentTicksShown && m_session.IsRunning())
            m_runProgress->ShowRunning(m_run->Get(WallMs()));
        m_silentTicks = 0;
    }
    if (!tick.bRecordRead)
        return;
    ShowRecord(tick.Record);
    m_chart->Append(tick.Record.T1, tick.Record.T2);
    if (tick.bRunStarted)
        m_run->Begin(WallMs());
    if (tick.bRunEnded)
        m_runProgress->ShowEnded(m_run->Get(WallMs()));
    else if (tick.bProcessed && m_session.IsRunning())
        m_runProgress->ShowRunning(m_run->Get(WallMs()));
    UpdateWindowTitle();
    if (tick.bRunStarted || tick.bPositionChanged || tick.bRunEnded)
        RepaintTree();
    // The tree follows the run, so that the point being measured is always in sight.
    if (tick.bRunStarted || tick.bPositionChanged)
        m_tree->ShowCurrent();
    if (tick.bRunEnded)
        SetButtonStates();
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
    const QString text = QString::fromStdString(FormatLocalTime(entry.TimeMs, false, false)) +
                         QLatin1Char(' ') + QString::fromStdString(entry.Text);
    m_noticePane->setText(text);
    m_noticePane->setToolTip(text + QStringLiteral("\n(click for the whole run log)"));
    m_noticePane->update();
}

void TMainForm::ShowRecord(const _sTelemetry& record) {
    m_tambLabel->setText(QString::asprintf("Tamb, K = %1.2f", double(record.Pid[0].T)));
    m_t1Label->setText(QString::asprintf("T%d, K = %1.2f", 1, double(record.T1)));
    m_t2Label->setText(QString::asprintf("T%d, K = %1.2f", 2, double(record.T2)));
    m_voltageLabel->setText(QString::asprintf("V, uV = %1.1f", double(record.U)));
    m_currentLabel->setText(QString::asprintf("I, mA = %1.1f", double(record.I)));
    m_selectedSampleLabel->setText(
        QString::asprintf("Current sample selected #%d", record.StatusB & STATUSB_SAMPLE_MASK));
    m_connectionPane->setText(m_session.IsConnected() ? QStringLiteral("Device connected")
                                                      : DisconnectedText);
    m_vacuumPane->setText((record.StatusB & STATUSB_NO_VACUUM) ? QStringLiteral("NO VACUUM")
                                                               : QStringLiteral("VACUUM"));
    SetPaneColor(m_dacPane, (record.StatusB & STATUSB_DAC) ? QColor(Qt::red) : ButtonFace());
    SetPaneColor(m_adcPane, (record.StatusB & STATUSB_ADC) ? QColor(Qt::red) : ButtonFace());
    m_dataRatePane->setText(QString::asprintf("Data Rate = %1.2f PPS", m_global.DataRate));
    QLabel* pidPanes[2] = {m_pid1Pane, m_pid2Pane};
    for (int k = 0; k < 2; ++k) {
        const _sPidState& pid = record.Pid[k];
        if (pid.Flags & PID_ACTIVE) {
            SetPaneColor(pidPanes[k], ColorFromSetting((pid.Flags & PID_HEAT) ? m_global.sPID.ColorHeat
                                                                              : m_global.sPID.ColorCool));
            QString text = QString::asprintf("T%d, K = %1.2f", k + 1, double(pid.T));
            if (pid.Flags & PID_PLUS)
                text += QStringLiteral("(+)");
            if (pid.Flags & PID_MINUS)
                text += QStringLiteral("(-)");
            pidPanes[k]->setText(text);
        } else {
            SetPaneColor(pidPanes[k], ColorFromSetting(m_global.sPID.ColorIdle));
            pidPanes[k]->setText(QStringLiteral("IDLE"));
        }
    }
}

void TMainForm::SetButtonStates() {
    const bool open = m_session.IsConnected();
    const bool running = m_session.IsRunning();
    m_sampleBox->setEnabled(open && !running);
    m_startButton->setEnabled(open && !running);
    // A run suspended by a disconnection can still be ended.
    m_stopButton->setEnabled(running);
    m_connectHint->setVisible(!open);
}

void TMainForm::OnStartClicked() {
    const TStartResult started = m_session.Start();
    SetButtonStates();
    if (started == StartOk)
        m_runProgress->ShowRunning(m_run->Get(WallMs()));
    else
        ShowError(StartRefusal(started));
}

QString TMainForm::StartRefusal(TStartResult result) const {
    const CMeasrueData& store = m_global.MeasureData;
    if (result == StartNotMeasurable)
        return QStringLiteral("The measurement cannot start: %1.")
            .arg(QString::fromStdString(m_session.Logic().GetStartError()));
    if (result == StartNothingToDo && store.GetTemperatureCount() == 0)
        return QStringLiteral("There is nothing to measure: the list of temperature points is empty.\n"
                              "Add reference temperatures with Add first.");
    if (result == StartNothingToDo)
        return QStringLiteral("Every temperature point is already measured.\n"
                              "Add reference temperatures, or start a new measurement with File > New.");
    return QStringLiteral("No sample in use is left to measure.\n"
                          "Switch a sample on in Edit > Samples.");
}

void TMainForm::OnStopClicked() {
    if (Ask(QStringLiteral("Do you want to stop measuring process?"), QMessageBox::No) != QMessageBox::Yes)
        return;
    // Without a link the run ends here and the instrument is not spoken to.
    m_session.Stop();
    // Without a link no record comes to say the run ended: the strip says it now.
    if (!m_session.IsRunning())
        m_runProgress->ShowEnded(m_run->Get(WallMs()));
    SetButtonStates();
    RepaintTree();
}

void TMainForm::OnSampleChosen(int index) {
    m_session.SelectSample(index);
}

void TMainForm::OnSetPointEntered() {
    m_setPointEdit->interpretText();
    if (const CResult sent = m_session.SetSetPoint(m_setPointEdit->value()); !sent) {
        ShowError(QString::fromStdString(sent.Message));
        m_setPointEdit->setFocus();
        m_setPointEdit->selectAll();
        return;
    }
    m_setPointEdit->hide();
}

// ---------------------------------------------------------------------------------------------
// Planning pane

void TMainForm::RebuildTree() {
    m_tree->Rebuild();
    m_pointCountLabel->setText(
        QString::asprintf("Summary points count = %d", int(m_global.MeasureData.GetTemperatureCount())));
}

void TMainForm::RepaintTree() {
    m_tree->Repaint();
}

void TMainForm::OnModeChanged(int mode) {
    m_singlePanel->setVisible(mode == 0);
    m_rangePanel->setVisible(mode == 1);
}

void TMainForm::OnStartBarChanged(int p) {
    if (m_endBar->value() < p)
        m_endBar->setValue(p);
    m_endBar->setMinimum(p);
    m_startLabel->setText(QString::asprintf("Started reference temperature, K = %d", p));
}

void TMainForm::OnEndBarChanged(int p) {
    if (p < m_startBar->value())
        m_startBar->setValue(p);
    m_startBar->setMaximum(p);
    m_endLabel->setText(QString::asprintf("Ended reference temperature, K = %d", p));
}

void TMainForm::OnStepBarChanged(int p) {
    m_stepLabel->setText(QString::asprintf("Temperature step = %d", p));
}

void TMainForm::PlanTemperatures(const std::vector<double>& trefs) {
    std::vector<double> planned;
    for (double tref : trefs)
        if (m_session.CheckTemperature(tref) && PlannedIndex(tref) < 0 &&
            std::none_of(planned.begin(), planned.end(),
                         [&](double p) { return std::abs(p - tref) < SameTemperature; }))
            planned.push_back(tref);
    if (!planned.empty())
        if (const CResult added = m_session.AddTemperatures(planned); !added)
            ShowError(QString::fromStdString(added.Message));
    StoreChanged();
}

void TMainForm::OnAddClicked() {
    if (m_modeGroup->checkedId() == 0) {
        if (!m_trefEdit->hasAcceptableInput()) {
            ShowError(QStringLiteral("\"%1\" is not a temperature.\nType a reference temperature in kelvin.")
                          .arg(m_trefEdit->text()));
            m_trefEdit->setFocus();
            return;
        }
        m_trefEdit->interpretText();
        const double v = m_trefEdit->value();
        if (const CResult within = m_session.CheckTemperature(v); !within) {
            ShowError(QString::fromStdString(within.Message));
            m_trefEdit->setFocus();
            m_trefEdit->selectAll();
            return;
        }
        if (const int planned = PlannedIndex(v); planned >= 0) {
            ShowError(QString::asprintf("%.2f K is already planned (T%d).\n"
                                        "Type another reference temperature.",
                                        v, planned));
            m_trefEdit->setFocus();
            m_trefEdit->selectAll();
            return;
        }
        if (const CResult added = m_session.AddTemperature(v); !added) {
            ShowError(QString::fromStdString(added.Message));
            return;
        }
    } else {
        const int step = m_stepBar->value();
        if (step < 1)
            return;
        // Temperatures already planned are not planned twice; the operator is told which.
        std::vector<double> trefs;
        QStringList skipped;
        for (int t = m_startBar->value(); t <= m_endBar->value(); t += step) {
            if (!m_session.CheckTemperature(t))
                continue;
            if (PlannedIndex(t) >= 0)
                skipped << QString::number(t);
            else
                trefs.push_back(t);
        }
        if (!trefs.empty())
            if (const CResult added = m_session.AddTemperatures(trefs); !added)
                ShowError(QString::fromStdString(added.Message));
        StoreChanged();
        if (!skipped.isEmpty())
            ShowError(QStringLiteral("%1 of these temperatures %2 already planned and %3 left out: %4 K.")
                          .arg(skipped.size())
                          .arg(skipped.size() == 1 ? QStringLiteral("is") : QStringLiteral("are"))
                          .arg(skipped.size() == 1 ? QStringLiteral("was") : QStringLiteral("were"))
                          .arg(skipped.join(QStringLiteral(", "))));
        return;
    }
    StoreChanged();
}

int TMainForm::PlannedIndex(double tref) const {
    const CMeasrueData& store = m_global.MeasureData;
    for (std::size_t k = 0; k < store.GetTemperatureCount(); ++k)
        if (std::abs(store.GetTref(k) - tref) < SameTemperature)
            return static_cast<int>(k);
    return -1;
}

void TMainForm::OnDelClicked() {
    const int t = m_tree->SelectedTemperature();
    if (t < 0)
        return;
    if (RefuseWhileRunning())
        return;
    const CMeasrueData& store = m_global.MeasureData;
    bool anyComplete = false;
    for (std::size_t j = 0; j < store.GetPointCount(std::size_t(t)); ++j)
        anyComplete = anyComplete || store.GetPoint(std::size_t(t), j).IsComplete();
    if (anyComplete &&
        Ask(QString::asprintf("Do you want to delete T%d = %1.2f point?", t, store.GetTref(std::size_t(t))),
            QMessageBox::No) != QMessageBox::Yes)
        return;
    // The question pumps events: a run may have been started meanwhile.
    if (RefuseWhileRunning())
        return;
    // A deletion is a change like any other: New, Open and Exit ask, the recovery copy follows.
    m_session.DeleteTemperature(std::size_t(t));
    StoreChanged();
}

// ---------------------------------------------------------------------------------------------
// Pages, Edit and Device menus

void TMainForm::OnPageChanged(int index) {
    if (m_pages->widget(index) == m_results)
        m_results->OnPageShown();
    if (m_report)
        m_report->UpdateEnabled();
}

void TMainForm::StoreChanged() {
    RebuildTree();
    m_results->OnStoreChanged();
    m_report->UpdateEnabled();
}

void TMainForm::SamplesChanged() {
    RepaintTree();
    m_results->OnStoreChanged();
}

void TMainForm::SetFileName(const QString& name) {
    // One place for the name, so that the caption and the report never name different files.
    m_fileName = name;
    m_report->SetMeasurementName(name);
    UpdateWindowTitle();
}

void TMainForm::UpdateWindowTitle() {
    const QString program = QStringLiteral("QM4750 Application");
    setWindowTitle(m_fileName.isEmpty()
                       ? program + QStringLiteral("[*]")
                       : QFileInfo(m_fileName).fileName() + QStringLiteral("[*] - ") + program);
    setWindowModified(!m_session.IsSaved());
}

void TMainForm::EnableRecovery(const std::filesystem::path& file) {
    // One window keeps one recovery copy: a second window beside it keeps none rather than
    // overwrite the first one's.
    if (const FileResult locked = m_session.EnableRecovery(file, kfRecoveryCopy, true); !locked)
        ShowError(QStringLiteral("This window keeps no recovery copy: %1.")
                      .arg(QString::fromStdString(locked.Message)));
}

CRecoveryKeeper* TMainForm::Recovery() const {
    return m_session.Recovery();
}

bool TMainForm::OfferRecovery() {
    if (!m_session.Recovery())
        return false;
    const std::filesystem::path file = m_session.Recovery()->File();
    std::error_code ec;
    if (!std::filesystem::exists(file, ec))
        return false;
    // Which measurement, from when and how far it got, so that the operator knows what is offered.
    _sRecoverySummary summary;
    QString what;
    if (SummarizeRecoveryFile(file, summary)) {
        const QString when = QFileInfo(QString::fromStdString(file.string()))
                                 .lastModified()
                                 .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        what =
            summary.iTemperatures == 0
                ? QStringLiteral("\n(no reference temperatures, last kept %1)").arg(when)
                : QStringLiteral("\n%1 reference temperatures from %2 K to %3 K, %4 of %5 points measured, "
                                 "last kept %6.")
                      .arg(summary.iTemperatures)
                      .arg(summary.dTrefMin, 0, 'f', 2)
                      .arg(summary.dTrefMax, 0, 'f', 2)
                      .arg(summary.iMeasured)
                      .arg(summary.iPoints)
                      .arg(when);
    }
    const bool restore = Ask(QStringLiteral("A measurement of an earlier session was not saved.%1\n"
                                            "Do you want to restore it?")
                                 .arg(what)) == QMessageBox::Yes;
    if (restore) {
        const FileResult result = m_session.RestoreRecovery();
        if (result) {
            SetFileName(QString());
            StoreChanged();
            UpdateWindowTitle();
            return true;
        }
        ShowError(QString::fromStdString(result.Message));
    }
    // Declined or damaged: kept under its time stamp, out of the way of the next copy.
    std::filesystem::path aside;
    const FileResult moved = SetRecoveryFileAside(file, std::chrono::system_clock::now(), aside);
    if (!moved)
        ShowError(QString::fromStdString(moved.Message));
    else
        RemoveOldSetAsideCopies(file, SetAsideCopiesKept);
    return false;
}

void TMainForm::OnEditPoints() {
    // The session keeps the recovery copy in step with every committed value.
    ExecDlgEditListPoints(this, m_session);
    RepaintTree();
    m_results->OnStoreChanged();
}

void TMainForm::OnSpeedChosen(QAction* action) {
    if (!m_sim.SetSpeed)
        return;
    m_sim.SetSpeed(action->data().toDouble());
    // Records come that much faster from the simulator; the waits of a run are counted in records.
    if (m_timer.isActive())
        m_timer.setInterval(TimerInterval());
}

bool TMainForm::MayCopySimulatorSamples() const {
    return m_sim.GetConfig && (!m_session.IsConnected() || (m_sim.IsActive && m_sim.IsActive()));
}

void TMainForm::OnCopySimulatorSamples() {
    if (!MayCopySimulatorSamples())
        return;
    const _sSimConfig config = m_sim.GetConfig();
    const std::size_t n = std::min(config.Samples.size(), m_session.SampleCount());
    auto describe = [](const CSample& s) {
        return QString::asprintf("%.2f x %.2f x %.2f mm, lead wire %.2f x %.3f mm, %.2f mA", s.GetA(usMilli),
                                 s.GetB(usMilli), s.GetL(usMilli), s.GetWireL(usMilli), s.GetWireD(usMilli),
                                 s.GetCurrent(usMilli));
    };
    QStringList changes;
    for (std::size_t i = 0; i < n; ++i) {
        const CSample before = m_session.Sample(i);
        CSample sample = before;
        ApplySimSample(config.Samples[i], static_cast<std::int32_t>(i), sample);
        // The descriptions are part of the measurement file: a saved measurement is saved no more.
        const bool differs = SavedDescriptionDiffers(before, sample);
        if (const CResult edited = m_session.EditSample(i, sample); !edited) {
            ShowError(QString::fromStdString(edited.Message));
            break;
        }
        if (differs) {
            changes << QStringLiteral("Sample # %1: %2\n    was %3")
                           .arg(i)
                           .arg(describe(sample), describe(before));
        }
    }
    SamplesChanged();
    // Said beside the window, not in the way: a rehearsal copies the descriptions on its own.
    delete findChild<QMessageBox*>(QStringLiteral("InformationBox"));
    auto* box = new QMessageBox(
        QMessageBox::Information, QStringLiteral("Copy simulator samples"),
        changes.isEmpty()
            ? QStringLiteral("The samples already have the simulator's descriptions; nothing changed.")
            : QStringLiteral("The simulator's descriptions were copied into %1 of %2 samples.")
                  .arg(changes.size())
                  .arg(n),
        QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("InformationBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->setAttribute(Qt::WA_ShowWithoutActivating); // F5 still reaches the window
    if (!changes.isEmpty())
        box->setInformativeText(changes.join(QLatin1Char('\n')));
    box->show();
}

// ---------------------------------------------------------------------------------------------
// File menu

void TMainForm::FileNew() {
    if (RefuseWhileRunning())
        return;
    if (!MayDropUnsaved(QStringLiteral("The current measurement is not saved.\n"
                                       "Do you want to save it before starting a new one?")))
        return;
    if (RefuseWhileRunning())
        return;
    SetFileName(QString());
    m_runProgress->Clear();
    // An empty store holds nothing to lose.
    m_session.New();
    StoreChanged();
}

void TMainForm::FileOpen() {
    if (RefuseWhileRunning())
        return;
    if (!MayDropUnsaved(QStringLiteral("The current measurement is not saved.\n"
                                       "Do you want to save it before opening another one?")))
        return;

    QFileDialog dialog(this, QString(), QString(), QStringLiteral("QM4750 binary file (*.q47)"));
    dialog.setObjectName(QStringLiteral("OpenDialog1"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDirectory(m_fileFolder);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // The dialog pumps events: a run may have been started meanwhile.
    if (RefuseWhileRunning())
        return;
    const QString name = dialog.selectedFiles().constFirst();
    m_fileFolder = QFileInfo(name).absolutePath();
    std::string warning;
    const FileResult result = m_session.Open(name.toStdString(), &warning);
    if (!result) {
        ShowError(QString::fromStdString(result.Message));
        return;
    }
    if (!warning.empty()) {
        // The measurement is loaded; only what the file keeps beside it is lost, and saving says so.
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Warning"),
                        QString::fromStdString(warning) +
                            QStringLiteral(".\nThe measurement itself is loaded; saving it writes it without "
                                           "that data."),
                        QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("WarningBox"));
        box.exec();
    }
    // What is in memory now is exactly what is on disk (the session marked it saved).
    SetFileName(name);
    m_runProgress->Clear();
    StoreChanged();
}

void TMainForm::FileSave(int filterIndex) {
    // Save on a measurement that has its file writes it there; Save As is where another name is chosen.
    if (filterIndex == 1 && !m_fileName.isEmpty()) {
        if (const FileResult result = m_session.Save(m_fileName.toStdString()); !result) {
            ShowError(QString::fromStdString(result.Message) +
                      QStringLiteral("\nUse File > Save As to save the measurement elsewhere."));
            return;
        }
        UpdateWindowTitle();
        return;
    }
    const QStringList filters = {QStringLiteral("QM4750 Binary file (*.q47)"),
                                 QStringLiteral("QM4750 Text file (*.txt)")};
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("SaveDialog1"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDirectory(m_fileFolder);
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.value(filterIndex == 2 ? 1 : 0));
    // Save As starts from the measurement's own name, not from an empty field.
    if (!m_fileName.isEmpty())
        dialog.selectFile(QFileInfo(m_fileName).completeBaseName() +
                          (filterIndex == 2 ? QStringLiteral(".txt") : QStringLiteral(".q47")));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    QString name = dialog.selectedFiles().constFirst();
    m_fileFolder = QFileInfo(name).absolutePath();
    const bool binary = dialog.selectedNameFilter() != filters[1];
    if (!HasExtension(name))
        name += binary ? QStringLiteral(".q47") : QStringLiteral(".txt");

    if (binary) {
        const FileResult result = m_session.Save(name.toStdString());
        if (!result) {
            ShowError(QString::fromStdString(result.Message));
            return;
        }
        SetFileName(name);
    } else {
        // The export cannot be opened again, so the measurement itself stays unsaved.
        const FileResult result = m_session.Export(name.toStdString());
        if (!result)
            ShowError(QString::fromStdString(result.Message));
    }
}

void TMainForm::EnableTelemetryLog(const std::filesystem::path& folder) {
    constexpr std::size_t LogsKept = 20;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::int64_t now = m_session.LogNowMs();
    RemoveOldLogs(folder, "qm4750-telemetry-", LogsKept - 1);
    RemoveOldLogs(folder, "qm4750-runlog-", LogsKept - 1);
    // A second window started in the same second gets names of its own instead of replacing these.
    std::string suffix;
    for (int n = 2;
         n < 100 && std::filesystem::exists(
                        folder / TelemetryLogName("qm4750-telemetry-", now, (suffix + ".csv").c_str()), ec);
         ++n)
        suffix = "-" + std::to_string(n);
    // The run log's file first, so that it names the telemetry log.
    FileResult opened = m_session.RunLog().SetFile(
        folder / TelemetryLogName("qm4750-runlog-", now, (suffix + ".txt").c_str()));
    if (opened)
        opened = m_session.EnableTelemetryLog(
            folder / TelemetryLogName("qm4750-telemetry-", now, (suffix + ".csv").c_str()));
    if (!opened)
        ShowError(QString::fromStdString(opened.Message) +
                  QStringLiteral("\nThe temperature history is kept in memory only."));
}

void TMainForm::ExportTelemetryLog() {
    const CTelemetryLog& log = m_session.TelemetryLog();
    if (log.File().empty()) {
        ShowError(QStringLiteral("No telemetry log is kept in this window."));
        return;
    }
    QFileDialog dialog(this, QStringLiteral("Export telemetry log"), m_fileFolder,
                       QStringLiteral("CSV file (*.csv)"));
    dialog.setObjectName(QStringLiteral("ExportTelemetryDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    QString name = dialog.selectedFiles().constFirst();
    if (!HasExtension(name))
        name += QStringLiteral(".csv");
    m_fileFolder = QFileInfo(name).absolutePath();
    if (const FileResult exported = ::ExportTelemetryLog(log.File(), name.toStdString()); !exported)
        ShowError(QString::fromStdString(exported.Message));
}

bool TMainForm::MayCloseDuringRun() {
    const _sRunProgress progress = m_run->Get(WallMs());
    return AskSaveDiscardCancel(
        QStringLiteral("A measurement is running (%1 of %2 points measured).\n"
                       "Closing the program stops it. Do you want to save the measurement first?")
            .arg(progress.iDone)
            .arg(progress.iTotal),
        QMessageBox::Cancel);
}

void TMainForm::closeEvent(QCloseEvent* event) {
    if (m_session.IsRunning()) {
        if (!MayCloseDuringRun()) {
            event->ignore();
            return;
        }
    } else if (!MayDropUnsaved(QStringLiteral("The current measurement is not saved.\n"
                                              "Do you want to save it before closing the program?"))) {
        event->ignore();
        return;
    }
    // Requests still waiting are dropped, so a silent instrument holds closing up only for the
    // exchange under way and the rest state.
    if (m_session.IsConnected()) {
        const bool closed = m_instrument.Shutdown();
        m_session.Disconnected(closed);
        m_connectionPane->setText(DisconnectedText);
        // Without an instrument thread a link that would not close keeps the window open.
        if (!closed && !m_instrument.IsThreaded()) {
            event->ignore();
            return;
        }
    }
    m_timer.stop();
    m_session.Closing();
    event->accept();
}
