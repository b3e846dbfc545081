// The main window driven as an operator drives it: start-up state, the port menu, a whole short run
// against the built-in simulator, the planning pane, the telemetry chart and the File menu flows.

#include "evaluation/ccalcdata.h"
#include "files/ctelemetrylog.h"
#include "files/usaveloadfile.h"
#include "instrument/cqm4750device.h"
#include "model/uglobal.h"
#include "sequencer/cprogrammlogic.h"
#include "session/cinstrumentside.h"
#include "session/cmeasuresession.h"
#include "simulator/csimclock.h"
#include "simulator/csimconfig.h"
#include "simulator/csimlink.h"
#include "support/describedsamples.h"
#include "support/fastrun.h"
#include "support/screenshot.h"
#include "support/scriptlink.h"
#include "support/tempdir.h"
#include "support/testaccess.h"
#include "support/windowstation.h"
#include "ui/uaboutbox.h"
#include "ui/uinstrumentthread.h"
#include "ui/umainform.h"
#include "ui/upointtree.h"
#include "ui/urehearsal.h"
#include "ui/ureportactions.h"
#include "ui/uresultspage.h"
#include "ui/urunlogview.h"
#include "ui/urunprogress.h"
#include "ui/utelemetrychart.h"
#include "ui/utrackbar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QXYSeries>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>

using namespace qm;

namespace {

// Instrument time that moves by one second after every acquisition tick, so that a run takes as
// many ticks as it has records and DataRate is exactly 1.
class TStepClock : public CSimClock {
public:
    std::int64_t NowMs() override { return Now; }
    std::int64_t Now = 0;
};

// One program: settings from an INI text, the simulator on a stepping clock, device, loop, window.
struct TProgram {
    TempDir dir;
    std::unique_ptr<GlobalValue> g;
    TStepClock clock;
    // Without a thread: every tick is done when Tick returns.
    TInstrumentThread* thread = nullptr;
    CStation station;
    CPortLink& link = station.Link();
    CQm4750Device& device = station.Device();
    TInstrumentThread& instrument = *thread;
    CMeasureSession* const session = &station.Session();
    std::unique_ptr<TMainForm> form;

    double speed = 1.0;

    // withSimulator: the Device menu gets the simulator's speed and sample entries.
    explicit TProgram(const std::string& ini = FastIni, bool withSimulator = false)
        : g(WrittenSettings(dir, ini)),
          station(*g, clock, WindowStation(thread, false, FastSimulator(), [this] {
              return static_cast<std::uint32_t>(clock.Now);
          })) {
        DescribeSamples(*g);
        station.Simulator().SetNoise(false);
        TSimulatorControl sim;
        if (withSimulator) {
            sim.GetSpeed = [this] { return speed; };
            sim.SetSpeed = [this](double v) { speed = v; };
            sim.IsActive = [this] { return link.GetOpenIndex() == 0; };
            sim.GetConfig = [this] { return station.Simulator().GetConfig(); };
        }
        form = std::make_unique<TMainForm>(*session, instrument, sim);
        QObject::connect(&form->AcquisitionTimer(), &QTimer::timeout, [this] { clock.Now += 1000; });
        form->show();
    }
    ~TProgram() {
        form->AcquisitionTimer().stop();
        form.reset();
    }

    template <typename T> T* Find(const char* name) const { return form->findChild<T*>(QLatin1String(name)); }
    QString Text(const char* label) const { return Find<QLabel>(label)->text(); }
    QAction* Port(int i) const { return form->findChild<QAction*>(QStringLiteral("Port%1").arg(i)); }
    CProgrammLogic& Logic() const { return session->Logic(); }
    void AddRange(int start, int end, int step) {
        Find<QRadioButton>("RzRadioGroup1Item1")->click();
        Find<TTrackBar>("RzTrackBar_TEnd")->setValue(end);
        Find<TTrackBar>("RzTrackBar_TStart")->setValue(start);
        Find<TTrackBar>("RzTrackBar_TEnd")->setValue(end);
        Find<TTrackBar>("RzTrackBar_TStep")->setValue(step);
        Find<QPushButton>("RzBitBtnTrefAdd")->click();
    }
    void AddSingle(double t) {
        Find<QRadioButton>("RzRadioGroup1Item0")->click();
        Find<QDoubleSpinBox>("RzNumericEdit_Tref")->setValue(t);
        Find<QPushButton>("RzBitBtnTrefAdd")->click();
    }
    void SelectNode(int t, int child = -1) {
        QTreeWidgetItem* item = form->Tree()->topLevelItem(t);
        if (child >= 0)
            item = item->child(child);
        form->Tree()->setCurrentItem(item);
    }
    // Ticks the window by hand on the stepping clock until done() holds, with the acquisition timer
    // stopped first: nothing moves between this wait and the checks after it, however busy the
    // machine is. False when limit ticks did not get there.
    bool StepUntil(const std::function<bool()>& done, int limit = 20000) {
        form->AcquisitionTimer().stop();
        for (int i = 0; i < limit && !done(); ++i) {
            form->Tick();
            clock.Now += 1000;
        }
        return done();
    }
    void Complete(std::size_t t, std::size_t j) {
        for (int m = 0; m < MeasureModeCount; ++m)
            g->MeasureData.SetModeData(t, j, m, 300, 300, 1, 1, true);
    }
};

// Answers the modal dialogs the window opens, in order, and records what they said.
class TModalDriver : public QObject {
public:
    struct TSeen {
        QString Title;
        QString Text;
        QStringList Filters;
        QString Filter;
        QString Selected; // the file a file dialog opened with
    };

    TModalDriver() {
        m_poll.setInterval(2);
        connect(&m_poll, &QTimer::timeout, this, &TModalDriver::Poll);
        m_poll.start();
    }
    void Box(QMessageBox::StandardButton answer) {
        m_actions.push_back([answer](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box)
                return false;
            box->button(answer)->click();
            return true;
        });
    }
    // Picks path in a file dialog; filter >= 0 first selects that name filter (0-based).
    void File(const QString& path, int filter = -1) {
        m_actions.push_back([path, filter](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            if (!dialog)
                return false;
            if (filter >= 0)
                dialog->selectNameFilter(dialog->nameFilters().value(filter));
            dialog->selectFile(path);
            static_cast<QDialog*>(dialog)->accept(); // QFileDialog::accept is protected
            return true;
        });
    }
    void CancelFile() {
        m_actions.push_back([](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            if (!dialog)
                return false;
            dialog->reject();
            return true;
        });
    }
    int Pending() const { return int(m_actions.size()); }
    QList<TSeen> Seen;
    // Looks at every message box before it is answered.
    std::function<void(QMessageBox*)> m_inspect;

private:
    void Poll() {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || m_actions.empty() || !w->isVisible())
            return;
        TSeen seen{w->windowTitle(), {}, {}, {}, {}};
        if (auto* box = qobject_cast<QMessageBox*>(w))
            seen.Text = box->text();
        if (auto* dialog = qobject_cast<QFileDialog*>(w)) {
            seen.Filters = dialog->nameFilters();
            seen.Filter = dialog->selectedNameFilter();
            seen.Selected = QFileInfo(dialog->selectedFiles().value(0)).fileName();
        }
        if (auto* box = qobject_cast<QMessageBox*>(w); box && m_inspect)
            m_inspect(box);
        auto action = m_actions.front();
        if (!action(w)) {
            // Not what the test expected: close it so the test fails instead of hanging.
            seen.Title = QStringLiteral("unexpected: ") + seen.Title;
            Seen.append(seen);
            if (auto* dialog = qobject_cast<QDialog*>(w))
                dialog->reject();
            return;
        }
        m_actions.pop_front();
        Seen.append(seen);
    }

    QTimer m_poll;
    std::deque<std::function<bool(QWidget*)>> m_actions;
};

QColor PaneColor(const QLabel* pane) {
    return pane->palette().color(QPalette::Window);
}

} // namespace

class TestMainForm : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void startUpState();
    void recordDisplay();
    void resizeRules();
    void portMenuToggling();
    void silentDeviceIsShown();
    void failedCommandInterruptsThePoint();
    void runLogAndTemperatureHistory();
    void temperatureHistoryPicture();
    void wholeRun();
    void chartScrollingAndPointLimit();
    void addRangeCounts_data();
    void addRangeCounts();
    void addSingleAndTrackBarCoupling();
    void deleteTemperatures();
    void newAndOpenOfferToSave();
    void saveAndReload();
    void failedOpenAndExport();
    void closeAsksForUnsavedMeasurement();
    void setPointEntry();
    void simulatorEntries();
    void connectFailureAndSettingsWarnings();
    void shortcutsStartAndStopARun();
    void typedTemperaturesOutsideTheLimitsAreRefused();
    void rangeEntriesFollowTheTrackBars();
    void runProgressTitleAndResults();
    void closingDuringARunOffersToSave();
    void rehearsal();
    void toolTipsAndOperatorsGuide();
    void treeFollowsThePointMeasured();
    void aRealInstrumentsPace();
};

void TestMainForm::initTestCase() {
    // The file dialogs keep their history in the user's configuration; keep it away from the
    // user's own.
    static TempDir config;
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.Path().string()));
    // The offscreen platform says this for every top-level window; it is not about the program.
    static QtMessageHandler previous = qInstallMessageHandler(nullptr);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (!message.contains(QLatin1String("propagateSizeHints")))
            previous(type, context, message);
    });
}

void TestMainForm::startUpState() {
    TProgram p("");
    TMainForm& f = *p.form;
    QCOMPARE(f.windowTitle(), QStringLiteral("QM4750 Application[*]"));
    QVERIFY(!f.isWindowModified());
    QVERIFY(!p.Find<QComboBox>("RzComboBoxSample")->isEnabled());
    QVERIFY(!p.Find<QPushButton>("RzBitBtnStart")->isEnabled());
    QVERIFY(!p.Find<QPushButton>("RzBitBtnStop")->isEnabled());
    QCOMPARE(p.Find<QPushButton>("RzBitBtnStart")->text(), QStringLiteral("Start"));
    QCOMPARE(p.Find<QPushButton>("RzBitBtnStop")->text(), QStringLiteral("Stop"));
    QCOMPARE(p.Find<QPushButton>("RzBitBtnTrefAdd")->text(), QStringLiteral("Add"));
    QCOMPARE(p.Find<QPushButton>("RzBitBtnTrefDel")->text(), QStringLiteral("Del"));

    QCOMPARE(p.Text("RzStatusPane1"), QStringLiteral("Device disconnected"));
    QCOMPARE(p.Text("RzStatusPane2"), QString()); // nothing known before a record
    QCOMPARE(p.Text("RzStatusDataRate"), QStringLiteral("Data Rate = 1.00 PPS"));
    for (const char* pid : {"RzStatusPid1", "RzStatusPid2"}) {
        QCOMPARE(p.Text(pid), QStringLiteral("IDLE"));
        QCOMPARE(PaneColor(p.Find<QLabel>(pid)), QColor(192, 192, 192));
    }
    QCOMPARE(p.Text("RzLabel1"), QStringLiteral("Tamb, K = 0.00"));
    QCOMPARE(p.Text("RzLabel2"), QStringLiteral("Current sample selected #0"));
    QCOMPARE(p.Text("RzLabel3"), QStringLiteral("T1, K = 0.00"));
    QCOMPARE(p.Text("RzLabel4"), QStringLiteral("T2, K = 0.00"));
    QCOMPARE(p.Text("RzLabel5"), QStringLiteral("V, uV = 0.0"));
    QCOMPARE(p.Text("RzLabel6"), QStringLiteral("I, mA = 0.0"));

    auto* combo = p.Find<QComboBox>("RzComboBoxSample");
    QCOMPARE(combo->count(), 3);
    QCOMPARE(combo->itemText(2), QStringLiteral("Sample # 2"));
    QCOMPARE(combo->currentIndex(), 0);

    // Planning pane: "Single" mode, bars at Tmin .. Tmax with step 10, an empty tree.
    QVERIFY(p.Find<QRadioButton>("RzRadioGroup1Item0")->isChecked());
    QVERIFY(p.Find<QWidget>("RzPanel_Single")->isVisible());
    QVERIFY(!p.Find<QWidget>("RzPanel_Range")->isVisible());
    QCOMPARE(p.Text("RzLabel7"), QStringLiteral("Referense Temperature, K"));
    QCOMPARE(p.Text("RzLabel_TStart"), QStringLiteral("Started reference temperature, K = 220"));
    QCOMPARE(p.Text("RzLabel_TEnd"), QStringLiteral("Ended reference temperature, K = 400"));
    QCOMPARE(p.Text("RzLabel_TStep"), QStringLiteral("Temperature step = 10"));
    QCOMPARE(p.Find<TTrackBar>("RzTrackBar_TStep")->minimum(), 1);
    QCOMPARE(p.Find<TTrackBar>("RzTrackBar_TStep")->maximum(), 20);
    QCOMPARE(p.Text("RzLabel_TreeView"), QStringLiteral("Summary points count = 0"));
    QCOMPARE(f.Tree()->Glyphs().size(), QSize(39, 12));

    // The port menu: the built-in simulator, a separator, Refresh; nothing connected.
    const QList<QAction*> ports = f.PortMenu()->actions();
    QCOMPARE(ports.size(), 3);
    QCOMPARE(ports[0]->text(), QStringLiteral("1. Built-in simulator"));
    QVERIFY(!ports[0]->isChecked());
    QVERIFY(ports[1]->isSeparator());
    QCOMPARE(ports[2]->text(), QStringLiteral("&Refresh"));
    QVERIFY(!p.device.IsOpen());
    QVERIFY(!f.AcquisitionTimer().isActive());

    // The telemetry chart starts on Tmin .. Tmax and 0 .. iVisiblePoints.
    TTelemetryChart* chart = f.TelemetryChart();
    QCOMPARE(chart->LeftMin(), 220.0);
    QCOMPARE(chart->LeftMax(), 400.0);
    QCOMPARE(chart->LeftTitle(), QStringLiteral("Temperature ,K"));
    QCOMPARE(chart->BottomMin(), 0.0);
    QCOMPARE(chart->BottomMax(), 1200.0);
    QCOMPARE(chart->BottomTitle(), QStringLiteral("Points"));

    SaveScreenshot(f, QStringLiteral("mainform-startup.png"));

    QStringList menus;
    for (QAction* a : f.menuBar()->actions())
        menus << a->text();
    QCOMPARE(menus, (QStringList{"&File", "&Edit", "&Device", "&Help"}));

    // Help > About says which settings file is in use.
    QVERIFY2(AboutText(*p.g).contains(QString::fromStdString(p.g->IniPath().string())),
             qPrintable(AboutText(*p.g)));
}

void TestMainForm::recordDisplay() {
    TProgram p("");
    _sTelemetry r{};
    r.T1 = 301.5f;
    r.T2 = 299.25f;
    r.U = 1234.56f;
    r.I = 40.04f;
    r.Pid[0].T = 300.0f;
    r.Pid[0].Flags = PID_ACTIVE | PID_PLUS | PID_MINUS; // cooling
    r.Pid[1].T = 290.0f;
    r.Pid[1].Flags = PID_ACTIVE | PID_HEAT;
    r.StatusB = 0x02 | STATUSB_NO_VACUUM | STATUSB_DAC;
    p.form->ShowRecord(r);
    QCOMPARE(p.Text("RzLabel1"), QStringLiteral("Tamb, K = 300.00"));
    QCOMPARE(p.Text("RzLabel3"), QStringLiteral("T1, K = 301.50"));
    QCOMPARE(p.Text("RzLabel4"), QStringLiteral("T2, K = 299.25"));
    QCOMPARE(p.Text("RzLabel5"), QStringLiteral("V, uV = 1234.6"));
    QCOMPARE(p.Text("RzLabel6"), QStringLiteral("I, mA = 40.0"));
    QCOMPARE(p.Text("RzLabel2"), QStringLiteral("Current sample selected #2"));
    QCOMPARE(p.Text("RzStatusPane2"), QStringLiteral("NO VACUUM"));
    QCOMPARE(p.Text("RzStatusPid1"), QStringLiteral("T1, K = 300.00(+)(-)"));
    QCOMPARE(PaneColor(p.Find<QLabel>("RzStatusPid1")), QColor(0, 0, 255)); // ColorCool
    QCOMPARE(p.Text("RzStatusPid2"), QStringLiteral("T2, K = 290.00"));
    QCOMPARE(PaneColor(p.Find<QLabel>("RzStatusPid2")), QColor(255, 0, 0)); // ColorHeat
    // The text stands out against the pane's colour: white on the blue, black on the red.
    QCOMPARE(p.Find<QLabel>("RzStatusPid1")->palette().color(QPalette::WindowText), QColor(Qt::white));
    QCOMPARE(p.Find<QLabel>("RzStatusPid2")->palette().color(QPalette::WindowText), QColor(Qt::black));
    QCOMPARE(PaneColor(p.Find<QLabel>("RzStatusDAC")), QColor(Qt::red));
    QVERIFY(PaneColor(p.Find<QLabel>("RzStatusADC")) != QColor(Qt::red));
}

void TestMainForm::resizeRules() {
    TProgram p("");
    for (int width : {870, 1003}) {
        p.form->resize(width, 640);
        QCoreApplication::processEvents();
        const QWidget* header = p.Find<QWidget>("RzPanelHeader");
        const int l1 = header->width() * 20 / 100;
        QCOMPARE(p.Find<QLabel>("RzLabel1")->width(), l1);
        const int quarter = (header->width() - l1) / 4;
        for (const char* name : {"RzLabel3", "RzLabel4", "RzLabel5", "RzLabel6"})
            QCOMPARE(p.Find<QLabel>(name)->width(), quarter);
        QVERIFY(p.Find<QComboBox>("RzComboBoxSample")->width() >= 85);
    }
    for (auto [strip, half, rest] : {std::tuple{"RzPanelStartStop", "RzBitBtnStart", "RzBitBtnStop"},
                                     std::tuple{"RzPanelAddDel", "RzBitBtnTrefAdd", "RzBitBtnTrefDel"}}) {
        const int w = p.Find<QWidget>(strip)->width();
        QCOMPARE(p.Find<QPushButton>(half)->width(), w / 2);
        QCOMPARE(p.Find<QPushButton>(rest)->width(), w - w / 2);
        QVERIFY(p.Find<QPushButton>(half)->x() > p.Find<QPushButton>(rest)->x());
    }
}

void TestMainForm::portMenuToggling() {
    TProgram p;
    TModalDriver modal;
    p.Port(0)->trigger();
    QVERIFY(p.device.IsOpen());
    QVERIFY(p.Port(0)->isChecked());
    QVERIFY(p.form->AcquisitionTimer().isActive());
    QVERIFY(p.Find<QPushButton>("RzBitBtnStart")->isEnabled());
    QVERIFY(!p.Find<QPushButton>("RzBitBtnStop")->isEnabled());
    QVERIFY(p.Find<QComboBox>("RzComboBoxSample")->isEnabled());
    QTRY_COMPARE(p.Text("RzStatusPane1"), QStringLiteral("Device connected"));
    QTRY_VERIFY(p.Text("RzLabel3") != QStringLiteral("T1, K = 0.00"));
    QTRY_COMPARE(p.Text("RzStatusDataRate"), QStringLiteral("Data Rate = 1.00 PPS"));

    // Refresh keeps the mark of the open port.
    p.form->findChild<QAction*>(QStringLiteral("PortRefresh"))->trigger();
    QVERIFY(p.Port(0)->isChecked());

    // Clicking the marked port asks; No keeps the connection.
    modal.Box(QMessageBox::No);
    p.Port(0)->trigger();
    QCOMPARE(modal.Seen.size(), 1);
    QCOMPARE(modal.Seen[0].Title, QStringLiteral("Question?"));
    QCOMPARE(modal.Seen[0].Text, QStringLiteral("Do you want to disconnect from device?"));
    QVERIFY(p.device.IsOpen());
    QVERIFY(p.Port(0)->isChecked());

    // Yes disconnects and takes the mark off.
    modal.Box(QMessageBox::Yes);
    p.Port(0)->trigger();
    QVERIFY(!p.device.IsOpen());
    QVERIFY(!p.Port(0)->isChecked());
    QVERIFY(!p.form->AcquisitionTimer().isActive());
    QCOMPARE(p.Text("RzStatusPane1"), QStringLiteral("Device disconnected"));
    QVERIFY(!p.Find<QPushButton>("RzBitBtnStart")->isEnabled());
    QVERIFY(!p.Find<QComboBox>("RzComboBoxSample")->isEnabled());
    QCOMPARE(modal.Pending(), 0);
}

void TestMainForm::silentDeviceIsShown() {
    TProgram p;
    p.Port(0)->trigger();
    QTRY_COMPARE(p.Text("RzStatusPane1"), QStringLiteral("Device connected"));

    // One lost reply is not worth a word; replies lost tick after tick are.
    p.station.Simulator().InjectFault(sfNoReply, 1, fiReadCycleState);
    p.form->Tick();
    QCOMPARE(p.Text("RzStatusPane1"), QStringLiteral("Device connected"));
    p.station.Simulator().InjectFault(sfNoReply, 2, fiReadCycleState);
    p.form->Tick();
    p.form->Tick();
    QCOMPARE(p.Text("RzStatusPane1"), QStringLiteral("Device does not answer"));
    QVERIFY(p.device.IsOpen());

    // Answers again: the next record puts the connected text back.
    QTRY_COMPARE(p.Text("RzStatusPane1"), QStringLiteral("Device connected"));
}

// A command that fails every attempt on the instrument thread comes back to the sequencer as an
// interruption: the run log says which, and the point's commands go out again.
void TestMainForm::failedCommandInterruptsThePoint() {
    TProgram p;
    p.AddSingle(300.0);
    p.Port(0)->trigger();
    p.station.Simulator().InjectFault(sfNoReply, kCommandAttempts, fiSetTemperature);
    p.Find<QPushButton>("RzBitBtnStart")->click();
    QCOMPARE(p.Logic().GetState(), lsResume);
    QVERIFY(p.StepUntil([&] { return p.Logic().GetState() != lsResume; }, 5));
    const auto& entries = p.session->RunLog().Entries();
    QVERIFY(std::any_of(entries.begin(), entries.end(), [](const _sRunLogEntry& entry) {
        return entry.Text.find("the instrument did not take the command set point; point 300 K, sample 0") !=
               std::string::npos;
    }));
    QVERIFY(p.session->IsRunning());
    QCOMPARE(p.Logic().GetState(), lsWaitSetPoint);
}

// The morning after: the run log has every interruption with its time, the strip says the
// instrument is silent while it is, the status bar shows the latest entry whole, and the chart can
// show the run against clock time.
void TestMainForm::runLogAndTemperatureHistory() {
    TProgram p;
    p.form->EnableTelemetryLog(p.dir / "logs");
    p.AddRange(300, 302, 2);
    TestAccess::SetMeasureSaved(*p.g, true);
    p.Port(0)->trigger();
    p.Find<QPushButton>("RzBitBtnStart")->click();
    QVERIFY(p.StepUntil([&] { return p.Logic().GetState() == lsCollect; }));

    // Silent for six ticks: the strip says since when, the run measures the point again.
    p.station.Simulator().InjectFault(sfNoReply, 6, fiReadCycleState);
    p.form->Tick();
    p.form->Tick();
    const QString since = QString::fromStdString(FormatLocalTime(p.session->SilentSinceMs(), false, false));
    QCOMPARE(p.form->RunProgress()->Text(), QStringLiteral("instrument not answering since ") + since);
    QVERIFY(p.StepUntil([&] { return !p.session->IsSilent(); }));
    QVERIFY(p.StepUntil([&] { return !p.Logic().IsRunning() && !p.session->Loop().IsRunFlagSet(); }));
    QVERIFY(p.form->RunProgress()->Text().startsWith(QStringLiteral("Run finished")));

    const QString log = p.form->RunLogView()->Text();
    const QStringList expected = {
        QStringLiteral("connected to port 1"),
        QStringLiteral("run started (0 of 6 points measured)"),
        QStringLiteral("instrument not answering"),
        QStringLiteral("instrument did not answer; point 300 K, sample 0 measured again"),
        QStringLiteral("instrument answers again after "),
        QStringLiteral("run finished (6 of 6 points measured)")};
    qsizetype at = 0;
    for (const QString& entry : expected) {
        const qsizetype found = log.indexOf(entry, at);
        QVERIFY2(found >= 0, qPrintable(entry + QStringLiteral(" (in order) in\n") + log));
        at = found;
    }
    // Every line carries its date and time.
    for (const QString& line : log.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  "))
                     .match(line)
                     .hasMatch(),
                 qPrintable(line));

    // The status bar has the latest entry whole; narrow, it keeps both ends; a click opens the log.
    auto* pane = p.Find<TElidedPane>("RzStatusFiller");
    QVERIFY(pane->text().endsWith(QStringLiteral("run finished (6 of 6 points measured)")));
    pane->resize(pane->fontMetrics().horizontalAdvance(pane->text()) + 40, pane->height());
    QCOMPARE(pane->ShownText(), pane->text());
    pane->resize(pane->fontMetrics().horizontalAdvance(QStringLiteral("12:00 run finis")), pane->height());
    QVERIFY(pane->ShownText().startsWith(pane->text().left(3)));
    QVERIFY(pane->ShownText().endsWith(QStringLiteral(")")));
    QTest::mouseClick(pane, Qt::LeftButton);
    QCOMPARE(p.Find<QTabWidget>("RzPageControl1")->currentWidget(), p.form->RunLogView());

    // The last hour against clock time: every record of the run, its last at the right edge.
    TTelemetryChart* chart = p.form->TelemetryChart();
    p.form->SetChartSpan(3600000);
    QCOMPARE(chart->BottomTitle(), QStringLiteral("Time"));
    const CTelemetryHistory& history = p.session->History();
    QCOMPARE(chart->TimeMax(), history.LastMs());
    QCOMPARE(chart->TimeMin(), history.LastMs() - 3600000);
    QCOMPARE(chart->TimePointCount(), int(history.Count()));
    QVERIFY(chart->LeftMin() < 300.0 && chart->LeftMax() > 302.0);
    p.form->SetChartSpan(0);
    QCOMPARE(chart->BottomTitle(), QStringLiteral("Points"));

    // Both logs are on disk as they grew; File > Export telemetry log copies every record as CSV.
    const std::string runLogFile = TempDir::Read(p.session->RunLog().File());
    QVERIFY(runLogFile.find("instrument did not answer; point 300 K, sample 0 measured again") !=
            std::string::npos);
    TModalDriver modal;
    const auto csv = p.dir / "night.csv";
    modal.File(QString::fromStdString(csv.string()));
    p.form->findChild<QAction*>(QStringLiteral("ExportTelemetryLog1"))->trigger();
    QCOMPARE(modal.Pending(), 0);
    const std::string rows = TempDir::Read(csv);
    QVERIFY(rows.rfind(TelemetryCsvHeader, 0) == 0);
    QCOMPARE(std::count(rows.begin(), rows.end(), '\n'), qsizetype(history.Count() + 1));
    // File > Save run log writes what the tab shows.
    const auto text = p.dir / "night.txt";
    modal.File(QString::fromStdString(text.string()));
    p.form->findChild<QAction*>(QStringLiteral("SaveRunLog1"))->trigger();
    QCOMPARE(modal.Pending(), 0);
    QCOMPARE(QString::fromStdString(TempDir::Read(text)), log + QLatin1Char('\n'));
}

// Seven instrument hours of a range run with a silent spell, for a person to look at: the run log
// and the whole run on the Telemetry tab.
void TestMainForm::temperatureHistoryPicture() {
    if (!ScreenshotsWanted())
        QSKIP("pictures only when QM_SCREENSHOT_DIR is set");
    TProgram p("");
    p.form->resize(1300, 800);
    p.AddRange(220, 400, 30);
    TestAccess::SetMeasureSaved(*p.g, true);
    p.Port(0)->trigger();
    p.Find<QPushButton>("RzBitBtnStart")->click();
    const CTelemetryHistory& history = p.session->History();
    QVERIFY(p.StepUntil([&] { return history.Count() > 3600; }, 20000));
    p.station.Simulator().InjectFault(sfNoReply, 300, fiReadCycleState);
    QVERIFY(p.StepUntil([&] { return history.LastMs() - history.FirstMs() >= 7 * 3600 * 1000; }, 30000));
    p.form->SetChartSpan(-1);
    SaveScreenshot(*p.form, QStringLiteral("telemetry-7h.png"));
    p.form->SetChartSpan(3600000);
    SaveScreenshot(*p.form, QStringLiteral("telemetry-last-hour.png"));
    p.Find<QTabWidget>("RzPageControl1")->setCurrentWidget(p.form->RunLogView());
    SaveScreenshot(*p.form, QStringLiteral("runlog.png"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(qEnvironmentVariable("QM_SCREENSHOT_DIR") +
                              QStringLiteral("/report-runlog.pdf"));
    QVERIFY(p.form->ReportActions()->PrintReport(printer));
}

void TestMainForm::wholeRun() {
    TProgram p;
    TModalDriver modal;
    p.AddRange(300, 302, 2);
    QCOMPARE(p.g->MeasureData.GetTemperatureCount(), std::size_t(2));
    p.g->Samples[1]->SetUse(false);
    TestAccess::SetMeasureSaved(*p.g, true);
    p.Port(0)->trigger();
    auto* start = p.Find<QPushButton>("RzBitBtnStart");
    auto* stop = p.Find<QPushButton>("RzBitBtnStop");
    start->click();
    QVERIFY(p.Logic().IsRunning());
    QVERIFY(!start->isEnabled());
    QVERIFY(stop->isEnabled());
    QVERIFY(!p.Find<QComboBox>("RzComboBoxSample")->isEnabled());

    // New, Open and Del are refused while the run holds indexes into the store.
    modal.Box(QMessageBox::Ok);
    p.form->FileNew();
    QCOMPARE(modal.Seen.last().Title, QStringLiteral("Error"));
    QCOMPARE(p.g->MeasureData.GetTemperatureCount(), std::size_t(2));
    modal.Box(QMessageBox::Ok);
    p.SelectNode(0);
    p.Find<QPushButton>("RzBitBtnTrefDel")->click();
    QCOMPARE(modal.Seen.last().Title, QStringLiteral("Error"));
    QCOMPARE(p.g->MeasureData.GetTemperatureCount(), std::size_t(2));

    // Middle of the run: sample 2 of the first temperature is measured, sample 0 is done.
    QVERIFY(p.StepUntil([&] { return p.Logic().GetSampleIndex() == 2; }));
    QCOMPARE(p.form->Tree()->GlyphOf(0, 0), TPointTree::glComplete);
    QCOMPARE(p.form->Tree()->GlyphOf(0, 1), TPointTree::glNotUsed);
    QCOMPARE(p.form->Tree()->GlyphOf(0, 2), TPointTree::glTodo);
    QVERIFY(!p.g->IsMeasureSaved());
    SaveScreenshot(*p.form, QStringLiteral("mainform-run.png"));

    // Disconnecting suspends the run; reconnecting takes it up again at the interrupted point,
    // whose set point, sample and current are sent anew (the disconnection put the instrument to
    // rest, so the readings of that point are checked against its reference temperature below).
    // Step by hand into the averaging of the second temperature, then disconnect.
    QVERIFY(p.StepUntil(
        [&] { return p.Logic().GetTemperatureIndex() == 1 && p.Logic().GetState() == lsCollect; }));
    modal.Box(QMessageBox::Yes);
    p.Port(0)->trigger();
    QVERIFY(!p.device.IsOpen());
    QVERIFY(p.Logic().IsRunning());
    // No live values are shown without a link, and the suspended run can still be stopped.
    QCOMPARE(p.Text("RzLabel3"), QStringLiteral("T1, K = -"));
    QCOMPARE(p.Text("RzLabel6"), QStringLiteral("I, mA = -"));
    QCOMPARE(p.Text("RzStatusPid1"), QStringLiteral("IDLE"));
    QVERIFY(stop->isEnabled());
    QVERIFY(!start->isEnabled());
    SaveScreenshot(*p.form, QStringLiteral("mainform-disconnected.png"));
    const int temperature = p.Logic().GetTemperatureIndex();
    p.Port(0)->trigger();
    QVERIFY(stop->isEnabled());
    QCOMPARE(p.Logic().GetTemperatureIndex(), temperature);

    // The status bar says that the interrupted point is measured again.
    QTRY_VERIFY(p.Text("RzStatusFiller").contains(QStringLiteral("device connected again; point")));
    QVERIFY(p.Text("RzStatusFiller").endsWith(QStringLiteral("measured again")));
    SaveScreenshot(*p.form, QStringLiteral("mainform-reconnected.png"));
    QVERIFY(p.StepUntil([&] { return !p.Logic().IsRunning(); }));
    QVERIFY(start->isEnabled());
    QVERIFY(!stop->isEnabled());
    QVERIFY(p.Find<QComboBox>("RzComboBoxSample")->isEnabled());
    for (int t = 0; t < 2; ++t) {
        QCOMPARE(p.form->Tree()->GlyphOf(t, 0), TPointTree::glComplete);
        QCOMPARE(p.form->Tree()->GlyphOf(t, 1), TPointTree::glNotUsed);
        QCOMPARE(p.form->Tree()->GlyphOf(t, 2), TPointTree::glComplete);
        QVERIFY2(std::abs(p.g->MeasureData.GetPoint(t, 0).Mode[mmAc].dT1 - p.g->MeasureData.GetTref(t)) < 1.0,
                 qPrintable(QString::number(p.g->MeasureData.GetPoint(t, 0).Mode[mmAc].dT1)));
    }
    QCOMPARE(p.Logic().GetTemperatureIndex(), -1);

    // Stop asks first; No leaves a new run going.
    p.AddSingle(304);
    start->click();
    QVERIFY(p.Logic().IsRunning());
    // Enter does not stop a run: No is the default.
    bool defaultIsNo = false;
    modal.m_inspect = [&](QMessageBox* box) {
        defaultIsNo = box->defaultButton() == box->button(QMessageBox::No);
    };
    modal.Box(QMessageBox::No);
    stop->click();
    QCOMPARE(modal.Seen.last().Text, QStringLiteral("Do you want to stop measuring process?"));
    QVERIFY(defaultIsNo);
    modal.m_inspect = {};
    QVERIFY(p.Logic().IsRunning());
    modal.Box(QMessageBox::Yes);
    stop->click();
    QVERIFY(!p.Logic().IsRunning());
    QTRY_VERIFY(start->isEnabled());

    // A run suspended by a disconnection ends with Stop, without the instrument. The question
    // before the disconnection speaks of the run, and Enter keeps the link.
    start->click();
    QVERIFY(p.Logic().IsRunning());
    modal.m_inspect = [&](QMessageBox* box) {
        defaultIsNo = box->defaultButton() == box->button(QMessageBox::No);
    };
    defaultIsNo = false;
    modal.Box(QMessageBox::Yes);
    p.Port(0)->trigger();
    modal.m_inspect = {};
    QVERIFY(defaultIsNo);
    QVERIFY2(modal.Seen.last().Text.startsWith(QStringLiteral("A measurement is running.")),
             qPrintable(modal.Seen.last().Text));
    QVERIFY(!p.device.IsOpen());
    modal.Box(QMessageBox::Yes);
    stop->click();
    QVERIFY(!p.Logic().IsRunning());
    QVERIFY(!stop->isEnabled());
    // No record comes to say so: the strip says the run stopped at once.
    QVERIFY2(p.form->RunProgress()->Text().startsWith(QStringLiteral("Run stopped")),
             qPrintable(p.form->RunProgress()->Text()));
    QVERIFY(!start->isEnabled());
    QCOMPARE(modal.Pending(), 0);
}

void TestMainForm::chartScrollingAndPointLimit() {
    TProgram p("");
    TTelemetryChart* chart = p.form->TelemetryChart();
    chart->Append(300.0, 310.0);
    // 5% below and above (285 .. 325.5), widened to round steps of 5.
    QCOMPARE(chart->LeftMin(), 285.0);
    QCOMPARE(chart->LeftMax(), 330.0);
    QCOMPARE(chart->LeftTickInterval(), 5.0);
    for (int i = 1; i < 960; ++i)
        chart->Append(300.0, 310.0);
    QCOMPARE(chart->PointsT1().size(), qsizetype(960));
    QCOMPARE(chart->BottomMin(), 0.0);
    chart->Append(300.0, 310.0); // the 961st record scrolls
    QCOMPARE(chart->BottomMin(), 1.0);
    QCOMPARE(chart->BottomMax(), 1201.0);
    for (int i = 961; i < 2400; ++i)
        chart->Append(300.0, 310.0);
    QCOMPARE(chart->PointsT1().size(), qsizetype(2400));
    chart->Append(250.0, 260.0);
    QCOMPARE(chart->PointsT1().size(), qsizetype(2400));
    QCOMPARE(chart->PointsT2().size(), qsizetype(2400));
    QCOMPARE(chart->PointsT1().at(0).x(), 1.0);
    QCOMPARE(chart->PointsT1().at(2399).x(), 2400.0);
    QCOMPARE(chart->LeftMin(), 230.0); // 237.5 .. 325.5 in steps of 10

    // Behind the Results page the chart keeps its records and shows them when it comes back.
    auto* pages = p.Find<QTabWidget>("RzPageControl1");
    pages->setCurrentIndex(1);
    chart->Append(251.0, 261.0);
    chart->Append(252.0, 262.0);
    pages->setCurrentIndex(0);
    QCOMPARE(chart->PointsT1().size(), qsizetype(2400));
    QCOMPARE(chart->PointsT1().at(2399), QPointF(2402.0, 252.0));
    QCOMPARE(chart->PointsT2().at(2398), QPointF(2401.0, 261.0));
}

void TestMainForm::addRangeCounts_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("step");
    QTest::addColumn<QList<double>>("added");
    QTest::newRow("220..400 step 20")
        << 220 << 400 << 20 << QList<double>{220, 240, 260, 280, 300, 320, 340, 360, 380, 400};
    QTest::newRow("220..225 step 10") << 220 << 225 << 10 << QList<double>{220};
    QTest::newRow("start = end") << 310 << 310 << 5 << QList<double>{310};
}

void TestMainForm::addRangeCounts() {
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(int, step);
    QFETCH(QList<double>, added);
    TProgram p("");
    p.AddRange(start, end, step);
    const CMeasrueData& store = p.g->MeasureData;
    QCOMPARE(int(store.GetTemperatureCount()), added.size());
    for (int t = 0; t < added.size(); ++t) {
        QCOMPARE(store.GetTref(t), added[t]);
        QCOMPARE(store.GetPointCount(t), std::size_t(3));
    }
    QCOMPARE(p.Text("RzLabel_TreeView"), QStringLiteral("Summary points count = %1").arg(added.size()));
    QCOMPARE(p.form->Tree()->topLevelItemCount(), added.size());
    QVERIFY(!p.g->IsMeasureSaved());
}

void TestMainForm::addSingleAndTrackBarCoupling() {
    TProgram p("");
    TModalDriver modal;
    p.AddSingle(310);
    p.AddSingle(300);
    QTreeWidget* tree = p.form->Tree();
    QCOMPARE(tree->topLevelItemCount(), 2);
    QCOMPARE(tree->topLevelItem(1)->text(0), QStringLiteral("Temperature Point, K = 300.00"));
    // A temperature already planned is refused in words; a range plans only the new ones and says
    // which it left out.
    modal.Box(QMessageBox::Ok);
    p.AddSingle(310.001);
    QCOMPARE(modal.Seen.last().Text,
             QStringLiteral("310.00 K is already planned (T0).\nType another reference temperature."));
    QCOMPARE(tree->topLevelItemCount(), 2);
    modal.Box(QMessageBox::Ok);
    p.AddRange(290, 320, 10);
    QCOMPARE(modal.Seen.last().Text,
             QStringLiteral("2 of these temperatures are already planned and were left out: 300, 310 K."));
    QCOMPARE(tree->topLevelItemCount(), 4);
    QCOMPARE(p.g->MeasureData.GetTref(2), 290.0);
    QCOMPARE(p.g->MeasureData.GetTref(3), 320.0);
    QCOMPARE(modal.Pending(), 0);
    p.Find<QRadioButton>("RzRadioGroup1Item0")->click();
    QCOMPARE(tree->topLevelItem(1)->childCount(), 3);
    QCOMPARE(tree->topLevelItem(1)->child(2)->text(0), QStringLiteral("Sample # 2"));
    QVERIFY(tree->topLevelItem(1)->isExpanded());
    QCOMPARE(p.form->Tree()->GlyphOf(1, 1), TPointTree::glTodo);
    p.g->Samples[1]->SetUse(false);
    QCOMPARE(p.form->Tree()->GlyphOf(1, 1), TPointTree::glNotUsed);

    // The start never passes the end, nor the end the start.
    auto* startBar = p.Find<TTrackBar>("RzTrackBar_TStart");
    auto* endBar = p.Find<TTrackBar>("RzTrackBar_TEnd");
    endBar->setValue(350);
    QCOMPARE(startBar->maximum(), 350);
    startBar->setValue(360);
    QCOMPARE(startBar->value(), 350);
    startBar->setValue(330);
    QCOMPARE(endBar->minimum(), 330);
    endBar->setValue(320);
    QCOMPARE(endBar->value(), 330);
    QCOMPARE(p.Text("RzLabel_TStart"), QStringLiteral("Started reference temperature, K = 330"));
    QCOMPARE(p.Text("RzLabel_TEnd"), QStringLiteral("Ended reference temperature, K = 330"));

    // The mode switch swaps the input panels.
    p.Find<QRadioButton>("RzRadioGroup1Item1")->click();
    QVERIFY(p.Find<QWidget>("RzPanel_Range")->isVisible());
    QVERIFY(!p.Find<QWidget>("RzPanel_Single")->isVisible());
}

void TestMainForm::deleteTemperatures() {
    TProgram p("");
    TModalDriver modal;
    p.AddRange(300, 320, 10);
    auto* del = p.Find<QPushButton>("RzBitBtnTrefDel");

    // Nothing selected: nothing happens.
    p.form->Tree()->setCurrentItem(nullptr);
    del->click();
    QCOMPARE(p.g->MeasureData.GetTemperatureCount(), std::size_t(3));

    // No complete point: deleted without a question.
    p.SelectNode(0);
    del->click();
    QCOMPARE(p.g->MeasureData.GetTemperatureCount(), std::size_t(2));
    QCOMPARE(p.g->MeasureData.GetTref(0), 310.0);
    QCOMPARE(p.Text("RzLabel_TreeView"), QStringLiteral("Summary points count = 2"));
    QCOMPARE(modal.Seen.size(), 0);

    // A complete point, even of a sample not in use, makes it ask; No keeps the temperature.
    p.g->Samples[2]->SetUse(false);
    p.Complete(1, 2);
    p.SelectNode(1, 0);
    modal.Box(QMessageBox::No);
    del->click();
    QCOMPARE(modal.Seen.size(), 1);
    QCOMPARE(modal.Seen[0].Text, QStringLiteral("Do you want to delete T1 = 320.00 point?"));
    QCOMPARE(p.g->MeasureData.GetTemperatureCount(), std::size_t(2));
    modal.Box(QMessageBox::Yes);
    p.SelectNode(1, 0);
    del->click();
    QCOMPARE(p.g->MeasureData.GetTemperatureCount(), std::size_t(1));

    // The Delete key on a sample node deletes its whole temperature.
    TestAccess::SetMeasureSaved(*p.g, true);
    p.SelectNode(0, 2);
    p.form->Tree()->setFocus();
    QTest::keyClick(p.form->Tree(), Qt::Key_Delete);
    QCOMPARE(p.g->MeasureData.GetTemperatureCount(), std::size_t(0));
    QVERIFY(!p.g->IsMeasureSaved()); // a deletion is a change that must not be lost
    QCOMPARE(modal.Pending(), 0);
}

void TestMainForm::newAndOpenOfferToSave() {
    TProgram p("");
    TModalDriver modal;
    p.AddSingle(300);
    QVERIFY(!p.g->IsMeasureSaved());
    const auto asked = [&](const char* text) {
        QCOMPARE(modal.Seen.last().Text, QString::fromLatin1(text));
        QCOMPARE(modal.Seen.last().Title, QStringLiteral("Question?"));
    };

    // Cancel keeps everything; the default answer is Save, never the one that loses work.
    modal.m_inspect = [](QMessageBox* box) {
        QCOMPARE(box->defaultButton(), box->button(QMessageBox::Save));
    };
    modal.Box(QMessageBox::Cancel);
    p.form->FileNew();
    asked("The current measurement is not saved.\nDo you want to save it before starting a new one?");
    QCOMPARE(p.g->MeasureData.GetTemperatureCount(), std::size_t(1));
    modal.m_inspect = {};

    modal.Box(QMessageBox::Cancel);
    p.form->FileOpen();
    QCOMPARE(modal.Seen.size(), 2); // the question, no open dialog
    asked("The current measurement is not saved.\nDo you want to save it before opening another one?");
    QCOMPARE(p.g->MeasureData.GetTemperatureCount(), std::size_t(1));
    QVERIFY(!p.g->IsMeasureSaved());

    // Discard, then a cancelled open dialog: still unsaved, nothing lost.
    modal.Box(QMessageBox::Discard);
    modal.CancelFile();
    p.form->FileOpen();
    QCOMPARE(modal.Seen.size(), 4);
    QVERIFY(!p.g->IsMeasureSaved());
    QCOMPARE(p.g->MeasureData.GetTemperatureCount(), std::size_t(1));

    // Save, and the save dialog cancelled: nothing is dropped.
    modal.Box(QMessageBox::Save);
    modal.CancelFile();
    p.form->FileNew();
    QCOMPARE(p.g->MeasureData.GetTemperatureCount(), std::size_t(1));

    // Save into a file, then the new measurement: the file holds the old one.
    const QString kept = QString::fromStdString((p.dir / "kept.q47").string());
    modal.Box(QMessageBox::Save);
    modal.File(kept);
    p.form->FileNew();
    QCOMPARE(p.g->MeasureData.GetTemperatureCount(), std::size_t(0));
    QCOMPARE(p.form->Tree()->topLevelItemCount(), 0);
    QVERIFY(std::filesystem::exists(p.dir / "kept.q47"));
    QVERIFY(p.form->CurrentFile().isEmpty());

    // Discard empties the store; with nothing unsaved New does not ask.
    p.AddSingle(310);
    modal.Box(QMessageBox::Discard);
    p.form->FileNew();
    QCOMPARE(p.g->MeasureData.GetTemperatureCount(), std::size_t(0));
    const int questions = int(modal.Seen.size());
    p.AddSingle(310);
    TestAccess::SetMeasureSaved(*p.g, true);
    p.form->FileNew();
    QCOMPARE(int(modal.Seen.size()), questions);
    QCOMPARE(p.g->MeasureData.GetTemperatureCount(), std::size_t(0));
    QCOMPARE(modal.Pending(), 0);
}

void TestMainForm::saveAndReload() {
    TProgram p("");
    TModalDriver modal;
    p.AddRange(300, 310, 10);
    p.Complete(1, 0);
    p.g->MeasureData.SetTamb(1, 0, 299.5);
    p.g->Samples[0]->SetA(2.5, usMilli);

    // Save with the measurement file preselected; a name without extension gets ".q47".
    const QString base = QString::fromStdString((p.dir / "run1").string());
    modal.File(base);
    p.form->FileSave(1);
    QCOMPARE(modal.Seen.last().Filters,
             (QStringList{"QM4750 Binary file (*.q47)", "QM4750 Text file (*.txt)"}));
    QCOMPARE(modal.Seen.last().Filter, QStringLiteral("QM4750 Binary file (*.q47)"));
    QVERIFY(std::filesystem::exists(p.dir / "run1.q47"));
    QVERIFY(p.g->IsMeasureSaved());

    // Open it again over a changed store.
    p.g->Samples[0]->SetA(1.0, usMilli);
    p.AddSingle(350);
    modal.Box(QMessageBox::Discard);
    modal.File(base + QStringLiteral(".q47"));
    p.form->FileOpen();
    QCOMPARE(modal.Seen.last().Filters, QStringList{"QM4750 binary file (*.q47)"});
    QCOMPARE(p.g->MeasureData.GetTemperatureCount(), std::size_t(2));
    QCOMPARE(p.g->MeasureData.GetTref(1), 310.0);
    QVERIFY(p.g->MeasureData.GetPoint(1, 0).IsComplete());
    QCOMPARE(p.g->MeasureData.GetTamb(1, 0), 299.5);
    QCOMPARE(p.g->Samples[0]->GetA(usMilli), 2.5);
    QCOMPARE(p.form->Tree()->topLevelItemCount(), 2);
    QCOMPARE(p.Text("RzLabel_TreeView"), QStringLiteral("Summary points count = 2"));
    QVERIFY(p.g->IsMeasureSaved());

    // Ctrl+S on a measurement that has its file writes it there, without a dialog.
    p.AddSingle(340);
    const int dialogs = int(modal.Seen.size());
    auto* save = p.form->findChild<QAction*>(QStringLiteral("Save1"));
    QCOMPARE(save->shortcut(), QKeySequence(QKeySequence::Save));
    save->trigger();
    QCOMPARE(int(modal.Seen.size()), dialogs);
    QVERIFY(p.g->IsMeasureSaved());
    QVERIFY(!p.form->isWindowModified());
    {
        GlobalValue reread(p.dir / "qm4750.INI");
        reread.bWriteBackAtExit = false;
        QVERIFY(LoadMeasureFile(p.dir / "run1.q47", reread));
        QCOMPARE(reread.MeasureData.GetTemperatureCount(), std::size_t(3));
        QCOMPARE(reread.MeasureData.GetTref(2), 340.0);
    }

    // Save As writes the results export, which cannot be opened again: still unsaved afterwards.
    p.AddSingle(360);
    modal.File(QString::fromStdString((p.dir / "results").string()));
    p.form->FileSave(2);
    QCOMPARE(modal.Seen.last().Filter, QStringLiteral("QM4750 Text file (*.txt)"));
    QCOMPARE(modal.Seen.last().Selected, QStringLiteral("run1.txt")); // starts from the file's name
    QVERIFY(std::filesystem::exists(p.dir / "results.txt"));
    QVERIFY(!p.g->IsMeasureSaved());

    // The filter chosen in the dialog decides the format, not the menu entry.
    modal.File(QString::fromStdString((p.dir / "chosen").string()), 0);
    p.form->FileSave(2);
    QVERIFY(std::filesystem::exists(p.dir / "chosen.q47"));
    QVERIFY(p.g->IsMeasureSaved());
    QCOMPARE(modal.Pending(), 0);
}

void TestMainForm::failedOpenAndExport() {
    TProgram p("");
    TModalDriver modal;
    p.AddSingle(300);
    TempDir::Write(p.dir / "broken.q47", "QM4750\x01 short");
    modal.Box(QMessageBox::Discard);
    modal.File(QString::fromStdString((p.dir / "broken.q47").string()));
    modal.Box(QMessageBox::Ok);
    p.form->FileOpen();
    QCOMPARE(modal.Seen.last().Title, QStringLiteral("Error"));
    QVERIFY(!modal.Seen.last().Text.isEmpty());
    QCOMPARE(p.g->MeasureData.GetTemperatureCount(), std::size_t(1));
    QVERIFY(!p.g->IsMeasureSaved());

    // A save that cannot be written says why and leaves the measurement unsaved.
    // "taken" gets ".q47" appended, and that name is a folder.
    std::filesystem::create_directories(p.dir / "taken.q47");
    modal.File(QString::fromStdString((p.dir / "taken").string()));
    modal.Box(QMessageBox::Ok);
    p.form->FileSave(1);
    QCOMPARE(modal.Seen.last().Title, QStringLiteral("Error"));
    QVERIFY(!p.g->IsMeasureSaved());
    QCOMPARE(modal.Pending(), 0);
}

void TestMainForm::closeAsksForUnsavedMeasurement() {
    TProgram p;
    TModalDriver modal;
    p.Port(0)->trigger();
    p.AddSingle(300);
    modal.Box(QMessageBox::Cancel);
    QVERIFY(!p.form->close());
    QCOMPARE(modal.Seen.last().Title, QStringLiteral("Question?"));
    QCOMPARE(modal.Seen.last().Text, QStringLiteral("The current measurement is not saved.\n"
                                                    "Do you want to save it before closing the program?"));
    QVERIFY(p.form->isVisible());
    QVERIFY(p.device.IsOpen());

    // Discard: the instrument goes to rest, the link closes, the window closes.
    modal.Box(QMessageBox::Discard);
    QVERIFY(p.form->close());
    QVERIFY(!p.device.IsOpen());
    QVERIFY(!p.form->AcquisitionTimer().isActive());
    p.clock.Now += 1000; // the current source follows its command a second later
    QCOMPARE(p.station.Simulator().GetCurrentMode(), scmOff);
}

void TestMainForm::setPointEntry() {
    TProgram p;
    p.Port(0)->trigger();
    auto* label = p.Find<QLabel>("RzLabel1");
    auto* edit = p.Find<QDoubleSpinBox>("RzNumericEditSetPoint");
    QVERIFY(!edit->isVisible());
    QTest::mouseDClick(label, Qt::LeftButton);
    QVERIFY(edit->isVisible());
    QCOMPARE(edit->geometry(), label->geometry());
    p.form->resize(1000, 700);
    QCoreApplication::processEvents();
    QCOMPARE(edit->geometry(), label->geometry());
    edit->setValue(310.0);
    QTest::keyClick(edit, Qt::Key_Return);
    QVERIFY(!edit->isVisible());
    // The simulator's channel 0 heads for the new set point.
    QVERIFY(p.StepUntil([&] { return p.station.Simulator().GetChannelTemperature(0) > 305.0; }, 600));
}

void TestMainForm::simulatorEntries() {
    TProgram p("", true);
    QMenu* speeds = p.form->SpeedMenu();
    QVERIFY(speeds);
    QStringList captions;
    for (QAction* a : speeds->actions())
        captions << a->text();
    QCOMPARE(captions, (QStringList{"x1", "x10", "x60"}));
    QVERIFY(speeds->actions()[0]->isChecked());

    // The speed shortens the acquisition period while the simulator is the open port.
    p.Port(0)->trigger();
    QCOMPARE(p.form->AcquisitionTimer().interval(), 1000);
    speeds->actions()[2]->trigger();
    QCOMPARE(p.speed, 60.0);
    QVERIFY(speeds->actions()[2]->isChecked());
    QCOMPARE(p.form->AcquisitionTimer().interval(), 16);
    speeds->actions()[0]->trigger();
    QCOMPARE(p.form->AcquisitionTimer().interval(), 1000);

    // The simulated samples' descriptions go into the samples, and the samples into use. The
    // descriptions are saved with the measurement, so a saved one becomes unsaved.
    p.g->Samples[1]->SetUse(false);
    p.g->Samples[0]->SetA(2.0, usMilli); // unlike the simulator's first sample, as the others are
    QVERIFY(p.g->IsMeasureSaved());
    p.form->findChild<QAction*>(QStringLiteral("CopySimulatorSamples1"))->trigger();
    QVERIFY(!p.g->IsMeasureSaved());
    // It says what it changed, beside the window.
    auto said = [&] {
        auto* box = p.form->findChild<QMessageBox*>(QStringLiteral("InformationBox"));
        return box && box->isVisible() && !box->isModal() ? box->text() : QString();
    };
    QCOMPARE(said(), QStringLiteral("The simulator's descriptions were copied into 3 of 3 samples."));
    const _sSimConfig config = p.station.Simulator().GetConfig();
    for (std::size_t i = 0; i < 3; ++i) {
        const CSample& s = *p.g->Samples[i];
        QCOMPARE(s.GetA(usMilli), config.Samples[i].A);
        QCOMPARE(s.GetL(usMilli), config.Samples[i].L);
        QCOMPARE(s.GetWireD(usMilli), config.Samples[i].WireD);
        QCOMPARE(s.GetCurrent(usMilli), config.Samples[i].Current);
        QVERIFY(s.GetUse());
    }
    // Copying the same descriptions again changes nothing that is saved.
    TestAccess::SetMeasureSaved(*p.g, true);
    p.form->findChild<QAction*>(QStringLiteral("CopySimulatorSamples1"))->trigger();
    QVERIFY(p.g->IsMeasureSaved());
    QCOMPARE(said(),
             QStringLiteral("The samples already have the simulator's descriptions; nothing changed."));
    QCOMPARE(p.form->findChildren<QMessageBox*>(QStringLiteral("InformationBox")).size(), qsizetype(1));

    // Connected to another instrument, its samples are not the simulator's: not offered, and the
    // descriptions stay.
    TModalDriver modal;
    modal.Box(QMessageBox::Yes);
    p.Port(0)->trigger(); // disconnects the simulator
    QVERIFY(!p.device.IsOpen());
    p.link.AddInterface("other", std::make_unique<CScriptLink>());
    p.form->findChild<QAction*>(QStringLiteral("PortRefresh"))->trigger();
    p.Port(1)->trigger();
    QVERIFY(p.device.IsOpen());
    auto* copy = p.form->findChild<QAction*>(QStringLiteral("CopySimulatorSamples1"));
    emit p.form->findChild<QMenu*>(QStringLiteral("MenuDevice"))->aboutToShow();
    QVERIFY(!copy->isEnabled());
    p.g->Samples[0]->SetA(2.0, usMilli);
    copy->trigger();
    QCOMPARE(p.g->Samples[0]->GetA(usMilli), 2.0);
    QCOMPARE(modal.Pending(), 0);
}

void TestMainForm::connectFailureAndSettingsWarnings() {
    TProgram p("[Samples]\nSampleCount=0\n");
    TModalDriver modal;
    // Shown once, all lines in one box.
    modal.Box(QMessageBox::Ok);
    p.form->ShowSettingsWarnings();
    QCOMPARE(modal.Seen.size(), 1);
    QCOMPARE(modal.Seen[0].Title, QStringLiteral("Warning"));
    QCOMPARE(p.g->SampleCount, 1);

    // A port whose interface cannot be opened.
    auto dead = std::make_unique<CScriptLink>();
    dead->OpenResult = false;
    p.link.AddInterface("dead", std::move(dead));
    p.form->findChild<QAction*>(QStringLiteral("PortRefresh"))->trigger();
    QCOMPARE(p.form->PortMenu()->actions().size(), 4);
    QCOMPARE(p.Port(1)->text(), QStringLiteral("2. dead"));
    modal.Box(QMessageBox::Ok);
    p.Port(1)->trigger();
    QCOMPARE(modal.Seen.last().Title, QStringLiteral("Error"));
    QCOMPARE(modal.Seen.last().Text, QStringLiteral("Cannot connected to selected device."));
    QVERIFY(!p.device.IsOpen());
    QVERIFY(p.Port(1)->isChecked()); // the entry keeps its mark
    QVERIFY(!p.Find<QPushButton>("RzBitBtnStart")->isEnabled());

    // Another port connects; the marks move there.
    p.Port(0)->trigger();
    QVERIFY(p.device.IsOpen());
    QVERIFY(p.Port(0)->isChecked());
    QVERIFY(!p.Port(1)->isChecked());
    QCOMPARE(modal.Pending(), 0);
}

void TestMainForm::rehearsal() {
    // While nothing is connected the window says how to connect.
    TProgram p(FastIni, true);
    auto* hint = p.Find<QLabel>("ConnectHint");
    QVERIFY(hint->isVisible());
    QVERIFY(hint->text().contains(QStringLiteral("Device > Available Ports")));
    QCOMPARE(p.Text("RzStatusPane1"), QStringLiteral("Device disconnected"));

    // Connected to the simulator at x60, its samples copied in, a short plan: Start runs it whole.
    QVERIFY(PrepareRehearsal(*p.form));
    QVERIFY(p.device.IsOpen());
    QVERIFY(p.Port(0)->isChecked());
    QVERIFY(!hint->isVisible());
    QCOMPARE(p.speed, 60.0);
    QVERIFY(p.form->SpeedMenu()->actions()[2]->isChecked());
    const _sSimConfig config = p.station.Simulator().GetConfig();
    for (std::size_t i = 0; i < 3; ++i)
        QCOMPARE(p.g->Samples[i]->GetA(usMilli), config.Samples[i].A);
    QCOMPARE(p.g->MeasureData.GetTemperatureCount(), std::size_t(3));
    for (std::size_t t = 0; t < 3; ++t)
        QCOMPARE(p.g->MeasureData.GetTref(t), 300.0 + 10.0 * double(t));
    QCOMPARE(p.Text("RzLabel_TreeView"), QStringLiteral("Summary points count = 3"));

    // One press of F5 starts it (the key goes through the window system, as a real one does).
    p.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(p.form.get()));
    QTest::keyClick(p.form->windowHandle(), Qt::Key_F5);
    QTRY_VERIFY(p.Logic().IsRunning());
    QVERIFY(p.StepUntil([&] { return !p.Logic().IsRunning(); }));
    for (int t = 0; t < 3; ++t)
        for (int s = 0; s < 3; ++s)
            QCOMPARE(p.form->Tree()->GlyphOf(t, s), TPointTree::glComplete);

    // A measurement that already holds temperatures (a restored copy) keeps its own plan.
    QVERIFY(PrepareRehearsal(*p.form));
    QCOMPARE(p.g->MeasureData.GetTemperatureCount(), std::size_t(3));

    // Temperatures outside Tmin..Tmax are not planned.
    TProgram narrow(std::string(FastIni) + "[TRange]\nTmax=31500\n", true);
    QVERIFY(PrepareRehearsal(*narrow.form));
    QCOMPARE(narrow.g->MeasureData.GetTemperatureCount(), std::size_t(2));
}
// Every control says what it does; F1 opens the operator's guide beside the window.
void TestMainForm::toolTipsAndOperatorsGuide() {
    TProgram p("", true);
    QStringList bare;
    for (QWidget* w : p.form->findChildren<QWidget*>()) {
        // Qt's own scroll buttons of the tab and menu bars are not the program's controls.
        if (qobject_cast<QTabBar*>(w->parent()) || qobject_cast<QMenuBar*>(w->parent()))
            continue;
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
                             qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QSlider*>(w) ||
                             qobject_cast<QTreeWidget*>(w) ||
                             (qobject_cast<QLineEdit*>(w) && !qobject_cast<QAbstractSpinBox*>(w->parent()) &&
                              !qobject_cast<QComboBox*>(w->parent()));
        if (control && w->toolTip().isEmpty())
            bare << w->objectName() + QLatin1Char(':') + QString::fromLatin1(w->metaObject()->className());
    }
    QVERIFY2(bare.isEmpty(), qPrintable(bare.join(QStringLiteral(", "))));

    auto* guide = p.form->findChild<QAction*>(QStringLiteral("OperatorGuide1"));
    QVERIFY(guide);
    QCOMPARE(guide->shortcut(), QKeySequence(QKeySequence::HelpContents));
    guide->trigger();
    auto* dialog = p.form->findChild<QDialog*>(QStringLiteral("OperatorGuide"));
    QVERIFY(dialog && dialog->isVisible() && !dialog->isModal());
    const QString text = dialog->findChild<QTextBrowser*>(QStringLiteral("OperatorGuideText"))->toPlainText();
    QVERIFY2(text.contains(QStringLiteral("Using the window")) &&
                 text.contains(QStringLiteral("Print Setup")),
             qPrintable(text.left(300)));
    QVERIFY(!text.contains(QStringLiteral("Command-line program")));
    // Asked again, the same guide comes forward.
    guide->trigger();
    QCOMPARE(p.form->findChildren<QDialog*>(QStringLiteral("OperatorGuide")).size(), qsizetype(1));
}

// The point being measured is scrolled into sight, its temperature opened; the selection stays.
void TestMainForm::treeFollowsThePointMeasured() {
    TProgram p("");
    p.AddRange(220, 400, 10);
    std::pair<int, int> current{-1, -1};
    TPointTree tree(*p.g, [&] { return current; });
    tree.resize(220, 160);
    tree.show();
    tree.Rebuild();
    tree.collapseAll();
    tree.setCurrentItem(tree.topLevelItem(0));
    tree.ShowCurrent(); // no run: nothing moves
    QCOMPARE(tree.verticalScrollBar()->value(), 0);
    current = {15, 2};
    tree.ShowCurrent();
    QTreeWidgetItem* measured = tree.topLevelItem(15)->child(2);
    QVERIFY(tree.topLevelItem(15)->isExpanded());
    QVERIFY(tree.viewport()->rect().contains(tree.visualItemRect(measured)));
    QCOMPARE(tree.currentItem(), tree.topLevelItem(0));
}

// Against an instrument that keeps its own pace: samples without a size are measured (their values
// wait for the size); a current source that never follows stops the run after the allowed
// interruptions, and the window says why; Range mode plans only within Tmin..Tmax; Start with no
// sample in use says so.
void TestMainForm::aRealInstrumentsPace() {
    {
        TProgram p(std::string(FastIni) + "[sRunCheck]\nInterruptionsPerPoint=2\n");
        TModalDriver modal;
        // A fresh window's samples: in use, 40 mA, no size.
        const GlobalValue fresh(p.dir / "fresh.INI");
        for (std::size_t s = 0; s < p.g->Samples.size(); ++s)
            *p.g->Samples[s] = *fresh.Samples[s];
        QCOMPARE(p.g->Samples[0]->GetA(usMilli), 0.0);
        p.g->Samples[1]->SetUse(false);
        p.g->Samples[2]->SetUse(false);
        p.AddSingle(300);
        p.Port(0)->trigger();
        p.Find<QPushButton>("RzBitBtnStart")->click();
        QVERIFY(p.Logic().IsRunning());
        QVERIFY(p.StepUntil([&] { return !p.Logic().IsRunning(); }));
        QVERIFY(p.g->MeasureData.GetPoint(0, 0).IsComplete());
        QCOMPARE(modal.Seen.size(), 0);
        // Alpha needs no size; Sigma waits for it.
        double value = 0;
        QVERIFY(CCalcData(&p.g->MeasureData).PointAlpha(0, 0, value));
        QVERIFY(!CCalcData(&p.g->MeasureData).PointSigma(0, 0, value));
        ApplySimSample(p.station.Simulator().GetConfig().Samples[0], 0, *p.g->Samples[0]);
        QVERIFY(CCalcData(&p.g->MeasureData).PointSigma(0, 0, value));

        // The current source never follows a command now: DC+ shows no current on every used record.
        _sSimConfig slow = p.station.Simulator().GetConfig();
        slow.CurrentDelay = 3600;
        p.station.Simulator().SetConfig(slow);
        p.AddSingle(310);
        modal.Box(QMessageBox::Ok);
        p.Find<QPushButton>("RzBitBtnStart")->click();
        QVERIFY(p.StepUntil([&] { return !p.Logic().IsRunning(); }));
        // The box does not hold up the window: the run has ended when it shows.
        if (auto* box = p.form->findChild<QMessageBox*>(QStringLiteral("ErrorBox")))
            SaveScreenshot(*box, QStringLiteral("run-stopped.png"));
        QTRY_COMPARE(modal.Seen.size(), 1);
        QCOMPARE(modal.Seen.last().Title, QStringLiteral("Error"));
        QVERIFY2(modal.Seen.last().Text.startsWith(
                     QStringLiteral("Instrument drives "
                                    "0.00 mA instead of 40.00 mA (DC+); point 310 K, "
                                    "sample 0 interrupted 3 times")),
                 qPrintable(modal.Seen.last().Text));
        QVERIFY2(
            p.Text("RzStatusFiller").contains(QStringLiteral("run stopped after too many interruptions")),
            qPrintable(p.Text("RzStatusFiller")));
        QVERIFY(p.Find<QPushButton>("RzBitBtnStart")->isEnabled());
        QVERIFY(!p.g->MeasureData.GetPoint(1, 0).Mode[mmDcPlus].bMeasured);

        // Start with every sample out of use says so.
        p.g->Samples[0]->SetUse(false);
        modal.Box(QMessageBox::Ok);
        p.Find<QPushButton>("RzBitBtnStart")->click();
        QTRY_COMPARE(modal.Seen.size(), 2);
        QVERIFY2(modal.Seen.last().Text.startsWith(QStringLiteral("No sample in use")),
                 qPrintable(modal.Seen.last().Text));
        QCOMPARE(modal.Pending(), 0);
    }

    // Tmin = 220.5 K: the Range mode starts at 221 K, which Start accepts.
    TProgram p(std::string(FastIni) + "[TRange]\nTmin=22050\nTmax=22400\n");
    p.Find<QRadioButton>("RzRadioGroup1Item1")->click();
    p.Find<TTrackBar>("RzTrackBar_TStep")->setValue(1);
    p.Find<QPushButton>("RzBitBtnTrefAdd")->click();
    QCOMPARE(p.g->MeasureData.GetTemperatureCount(), std::size_t(4));
    QCOMPARE(p.g->MeasureData.GetTref(0), 221.0);
    QCOMPARE(p.g->MeasureData.GetTref(3), 224.0);
    QCOMPARE(p.Logic().CheckMeasurable().Message, std::string());
}

QTEST_MAIN(TestMainForm)
void TestMainForm::shortcutsStartAndStopARun() {
    TProgram p;
    TModalDriver modal;
    p.Port(0)->trigger();
    // The run started below stays at its first point until Shift+F5 stops it.
    p.form->AcquisitionTimer().stop();
    // Keys reach the window's shortcuts while it is the active one (a closed box leaves it so).
    auto press = [&](Qt::KeyboardModifiers modifiers) {
        QApplication::setActiveWindow(p.form.get());
        QVERIFY(QTest::qWaitForWindowActive(p.form.get()));
        QTest::keyClick(p.form.get(), Qt::Key_F5, modifiers);
    };

    // F5 with an empty plan says why nothing starts. (A button's key clicks it a moment later, as
    // the mouse does.)
    modal.Box(QMessageBox::Ok);
    press(Qt::NoModifier);
    QTRY_COMPARE(modal.Seen.size(), 1);
    QCOMPARE(modal.Seen.last().Title, QStringLiteral("Error"));
    QVERIFY(modal.Seen.last().Text.contains(QStringLiteral("the list of temperature points is empty")));
    QVERIFY(!p.Logic().IsRunning());

    // Every point measured already: said too.
    p.AddSingle(300);
    for (std::size_t j = 0; j < 3; ++j)
        p.Complete(0, j);
    modal.Box(QMessageBox::Ok);
    press(Qt::NoModifier);
    QTRY_COMPARE(modal.Seen.size(), 2);
    QVERIFY(modal.Seen.last().Text.contains(QStringLiteral("Every temperature point is already measured")));

    // F5 starts a run, Shift+F5 asks and stops it.
    p.AddSingle(310);
    press(Qt::NoModifier);
    QTRY_VERIFY(p.Logic().IsRunning());
    QCOMPARE(p.Logic().GetTemperatureIndex(), 1);
    modal.Box(QMessageBox::Yes);
    press(Qt::ShiftModifier);
    QTRY_VERIFY(!p.Logic().IsRunning());
    QCOMPARE(modal.Seen.last().Text, QStringLiteral("Do you want to stop measuring process?"));
    QCOMPARE(modal.Pending(), 0);
}

void TestMainForm::typedTemperaturesOutsideTheLimitsAreRefused() {
    TProgram p("");
    TModalDriver modal;
    auto* edit = p.Find<QDoubleSpinBox>("RzNumericEdit_Tref");
    auto* add = p.Find<QPushButton>("RzBitBtnTrefAdd");
    auto type = [&](const QString& text) {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
    };
    type(QStringLiteral("300"));
    add->click();
    QCOMPARE(p.g->MeasureData.GetTemperatureCount(), std::size_t(1));

    // 500 is typed whole and refused with the limits, instead of 300 being added again.
    const char* const refused[] = {"500", "100"};
    for (const char* text : refused) {
        type(QLatin1String(text));
        QCOMPARE(edit->text().left(3), QLatin1String(text));
        modal.Box(QMessageBox::Ok);
        add->click();
        QCOMPARE(modal.Seen.last().Title, QStringLiteral("Error"));
        QVERIFY2(modal.Seen.last().Text.contains(
                     QStringLiteral("lies outside the temperature limits, 220.00 K to 400.00 K")),
                 qPrintable(modal.Seen.last().Text));
        QCOMPARE(p.g->MeasureData.GetTemperatureCount(), std::size_t(1));
    }
    // Nothing typed at all is no temperature either.
    edit->clear();
    modal.Box(QMessageBox::Ok);
    add->click();
    QVERIFY(modal.Seen.last().Text.contains(QStringLiteral("is not a temperature")));
    QCOMPARE(p.g->MeasureData.GetTemperatureCount(), std::size_t(1));
    QCOMPARE(modal.Pending(), 0);
}

void TestMainForm::rangeEntriesFollowTheTrackBars() {
    TProgram p("");
    p.Find<QRadioButton>("RzRadioGroup1Item1")->click();
    auto* start = p.Find<QSpinBox>("RzEdit_TStart");
    auto* end = p.Find<QSpinBox>("RzEdit_TEnd");
    auto* step = p.Find<QSpinBox>("RzEdit_TStep");
    QCOMPARE(start->value(), 220);
    QCOMPARE(end->value(), 400);
    QCOMPARE(step->value(), 10);
    auto type = [](QSpinBox* entry, const QString& text) {
        entry->setFocus();
        entry->selectAll();
        QTest::keyClicks(entry, text);
        QTest::keyClick(entry, Qt::Key_Return);
    };
    // Typed values move the bars and their labels.
    type(end, QStringLiteral("320"));
    type(start, QStringLiteral("300"));
    type(step, QStringLiteral("5"));
    QCOMPARE(p.Find<TTrackBar>("RzTrackBar_TStart")->value(), 300);
    QCOMPARE(p.Find<TTrackBar>("RzTrackBar_TEnd")->value(), 320);
    QCOMPARE(p.Find<TTrackBar>("RzTrackBar_TStep")->value(), 5);
    QCOMPARE(p.Text("RzLabel_TStart"), QStringLiteral("Started reference temperature, K = 300"));
    QCOMPARE(p.Text("RzLabel_TEnd"), QStringLiteral("Ended reference temperature, K = 320"));
    p.Find<QPushButton>("RzBitBtnTrefAdd")->click();
    QCOMPARE(p.g->MeasureData.GetTemperatureCount(), std::size_t(5));

    // The bars move the entries.
    p.Find<TTrackBar>("RzTrackBar_TEnd")->setValue(330);
    QCOMPARE(end->value(), 330);
    // A start typed beyond the end takes the end along, an end below the start the start, as the
    // bars do; both entries show where the bars went.
    type(start, QStringLiteral("350"));
    QCOMPARE(p.Find<TTrackBar>("RzTrackBar_TStart")->value(), 350);
    QCOMPARE(p.Find<TTrackBar>("RzTrackBar_TEnd")->value(), 350);
    QCOMPARE(end->value(), 350);
    type(end, QStringLiteral("340"));
    QCOMPARE(p.Find<TTrackBar>("RzTrackBar_TEnd")->value(), 340);
    QCOMPARE(p.Find<TTrackBar>("RzTrackBar_TStart")->value(), 340);
    QCOMPARE(start->value(), 340);
    // A step the bar cannot take is not dropped in silence: the entry shows the bar's.
    type(step, QStringLiteral("50"));
    QCOMPARE(p.Find<TTrackBar>("RzTrackBar_TStep")->value(), 20);
    QCOMPARE(step->value(), 20);
}

void TestMainForm::runProgressTitleAndResults() {
    TProgram p;
    TModalDriver modal;
    p.AddRange(300, 320, 10);
    TestAccess::SetMeasureSaved(*p.g, true);
    p.form->FileNew(); // a fresh measurement: nothing unsaved, no file
    p.AddRange(300, 320, 10);
    QVERIFY(p.form->isWindowModified());
    // Samples the simulator describes, so that every property can be computed.
    for (std::size_t i = 0; i < 3; ++i)
        ApplySimSample(p.station.Simulator().GetConfig().Samples[i], std::int32_t(i), *p.g->Samples[i]);
    QCOMPARE(p.form->windowTitle(), QStringLiteral("QM4750 Application[*]"));
    p.Port(0)->trigger();
    p.Find<QPushButton>("RzBitBtnStart")->click();
    TRunProgress* progress = p.form->RunProgress();
    QVERIFY(progress->Text().contains(QStringLiteral("T = 300.00 K, sample 0, OFF")));
    QVERIFY(progress->Text().contains(QStringLiteral("time left not known yet")));

    // After the first point: where the run is and how long it will take.
    QVERIFY(p.StepUntil([&] {
        return p.Logic().GetSampleIndex() == 1 && progress->Text().contains(QStringLiteral(" left")) &&
               !progress->Text().contains(QStringLiteral("not known"));
    }));
    QVERIFY(progress->Text().contains(QStringLiteral("T = 300.00 K, sample 1")));
    QCOMPARE(progress->findChild<QProgressBar*>()->format(), QStringLiteral("1/9 points"));
    if (ScreenshotsWanted()) {
        for (QSize size : {QSize(870, 640), QSize(1024, 700)}) {
            p.form->resize(size);
            QCoreApplication::processEvents();
            SaveScreenshot(*p.form,
                           QStringLiteral("mainform-run-%1x%2.png").arg(size.width()).arg(size.height()));
        }
    }

    QVERIFY(p.StepUntil([&] { return !p.Logic().IsRunning(); }));
    QVERIFY(progress->Text().startsWith(QStringLiteral("Run finished")));
    QCOMPARE(progress->findChild<QProgressBar*>()->format(), QStringLiteral("9/9 points"));

    // Three temperatures and the default degree 5: every band has its curve, of degree 2, and
    // says why.
    p.Find<QTabWidget>("RzPageControl1")->setCurrentIndex(1);
    TResultsPage* results = p.form->ResultsPage();
    for (int series : {TResultsPage::siAlphaCurve, TResultsPage::siSigmaCurve, TResultsPage::siKappaCurve,
                       TResultsPage::siZCurve})
        QVERIFY(results->Series(series)->count() > 100);
    for (int k = 0; k < 4; ++k)
        QCOMPARE(results->BandNote(k), QStringLiteral("degree 2: only 3 temperatures"));
    if (ScreenshotsWanted()) {
        for (QSize size : {QSize(870, 640), QSize(1024, 700)}) {
            p.form->resize(size);
            QCoreApplication::processEvents();
            SaveScreenshot(*p.form, QStringLiteral("results-%1x%2.png").arg(size.width()).arg(size.height()));
        }
        results->findChild<QPushButton*>(QStringLiteral("RzButton1"))->click();
        QCoreApplication::processEvents();
        SaveScreenshot(*p.form, QStringLiteral("results-formulas.png"));
        results->findChild<QPushButton*>(QStringLiteral("RzButton1"))->click();
        p.form->resize(870, 640);
        results->findChild<QCheckBox*>(QStringLiteral("RzCheckBoxCorrection"))->click();
        QCoreApplication::processEvents();
        SaveScreenshot(*p.form, QStringLiteral("results-nocorrection.png"));
        results->findChild<QCheckBox*>(QStringLiteral("RzCheckBoxCorrection"))->click();
    }

    // The smallest size the window takes still shows the readouts apart and the range texts whole.
    p.form->resize(100, 100);
    QCoreApplication::processEvents();
    for (const char* name : {"RzLabel1", "RzLabel3", "RzLabel4", "RzLabel5", "RzLabel6"}) {
        auto* label = p.Find<QLabel>(name);
        QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(), name);
    }
    for (const char* name : {"RzLabel_TStart", "RzLabel_TEnd", "RzLabel_TStep"}) {
        auto* label = p.Find<QLabel>(name);
        QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(), name);
    }
    SaveScreenshot(*p.form, QStringLiteral("mainform-minimum.png"));

    // Saved: the title carries the file's name and no unsaved mark.
    modal.File(QString::fromStdString((p.dir / "plan").string()));
    p.form->FileSave(1);
    QCOMPARE(p.form->windowTitle(), QStringLiteral("plan.q47[*] - QM4750 Application"));
    QVERIFY(!p.form->isWindowModified());
    QCOMPARE(p.form->CurrentFile(), QString::fromStdString((p.dir / "plan.q47").string()));
    p.AddSingle(330);
    QVERIFY(p.form->isWindowModified());
}

void TestMainForm::closingDuringARunOffersToSave() {
    TProgram p;
    TModalDriver modal;
    p.AddSingle(300);
    p.Port(0)->trigger();
    p.Find<QPushButton>("RzBitBtnStart")->click();
    QVERIFY(p.Logic().IsRunning());
    // The run stays where it is while the boxes are answered, however long that takes.
    p.form->AcquisitionTimer().stop();

    // Cancel: the window and the run go on.
    modal.Box(QMessageBox::Cancel);
    QVERIFY(!p.form->close());
    QVERIFY2(modal.Seen.last().Text.startsWith(
                 QStringLiteral("A measurement is running (0 of 3 points measured).")),
             qPrintable(modal.Seen.last().Text));
    QVERIFY(p.Logic().IsRunning());
    QVERIFY(p.device.IsOpen());

    // Save, then the save dialog cancelled: still open.
    modal.Box(QMessageBox::Save);
    modal.CancelFile();
    QVERIFY(!p.form->close());
    QVERIFY(p.device.IsOpen());

    // Save into a file: the measurement is on disk and the window closes.
    modal.Box(QMessageBox::Save);
    modal.File(QString::fromStdString((p.dir / "closing").string()));
    QVERIFY(p.form->close());
    QVERIFY(std::filesystem::exists(p.dir / "closing.q47"));
    QVERIFY(!p.device.IsOpen());
    QCOMPARE(modal.Pending(), 0);
}

#include "test_mainform.moc"
