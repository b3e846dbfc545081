// The recovery copy in the window: the question at start-up and its two answers, the copy kept
// while something is unsaved and removed after a save.

#include "files/crecoverykeeper.h"
#include "files/urecoveryfile.h"
#include "instrument/cqm4750device.h"
#include "model/uglobal.h"
#include "sequencer/cprogrammlogic.h"
#include "session/cinstrumentside.h"
#include "session/cmeasuresession.h"
#include "simulator/csimclock.h"
#include "simulator/csimlink.h"
#include "support/describedsamples.h"
#include "support/screenshot.h"
#include "support/tempdir.h"
#include "support/testaccess.h"
#include "support/windowstation.h"
#include "ui/uinstrumentthread.h"
#include "ui/umainform.h"
#include "ui/upointtree.h"

#include <QApplication>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <deque>
#include <functional>

using namespace qm;

namespace {

// A clock whose time the test sets by hand through Now, so NowMs returns exactly that value; it
// starts at 0 and no test here moves it.
class TStepClock : public CSimClock {
public:
    std::int64_t NowMs() override { return Now; }
    std::int64_t Now = 0;
};

// One program as main() builds it, with its recovery copy in a folder of the test's own.
struct TProgram {
    // Only a reference, so the TempDir must outlive the program; each test declares its dir before
    // its TProgram, so the dir is destroyed after it.
    const TempDir& Dir;
    // Built over an INI file in the test's own folder that the test never writes.
    std::unique_ptr<GlobalValue> g;
    TStepClock clock;
    // Null until the station is built; the constructor dereferences it only after WindowStation
    // has run.
    TInstrumentThread* thread = nullptr;
    std::unique_ptr<CStation> station;
    CMeasureSession* session = nullptr;
    std::unique_ptr<TMainForm> form;

    // The parts are built in dependency order: settings, station with the clock, session, then the
    // window, so each can take references to the ones before it.
    explicit TProgram(const TempDir& dir) : Dir(dir) {
        g = std::make_unique<GlobalValue>(dir / "absent.INI");
        g->bWriteBackAtExit = false;
        DescribeSamples(*g);
        station = std::make_unique<CStation>(*g, clock,
                                             WindowStation(thread, false, _sSimConfig::Defaults(), [this] {
                                                 return static_cast<std::uint32_t>(clock.Now);
                                             }));
        session = &station->Session();
        TInstrumentThread& instrument = *thread;
        form = std::make_unique<TMainForm>(*session, instrument);
        // Recovery must be enabled before any test calls OfferRecovery or edits the store; the
        // path is the one CopyPath returns, so the tests look where the window writes.
        form->EnableRecovery(CopyPath());
        form->show();
    }
    // The acquisition timer is stopped and the window destroyed first, while the station and
    // settings it refers to still exist.
    ~TProgram() {
        form->AcquisitionTimer().stop();
        form.reset();
    }
    std::filesystem::path CopyPath() const { return RecoveryFilePath(Dir / "data"); }
    // Flush first so pending writes reach the disk. An empty string stands for no copy, which is
    // why the tests compare against std::string{} after a save.
    std::string OnDisk() {
        form->Recovery()->Flush();
        return std::filesystem::exists(CopyPath()) ? TempDir::Read(CopyPath()) : std::string{};
    }
    // What the copy should hold for the current store: the same encoding of the measurement data
    // and sample descriptions that the window writes.
    std::string Expected() const { return EncodeRecoveryFile(g->MeasureData, g->Samples); }
    // Looks a child widget up by object name; the result is null if no child has that name.
    template <typename T> T* Find(const char* name) const { return form->findChild<T*>(QLatin1String(name)); }
};

// A measurement interrupted by a crash: two temperatures, sample 0 done at the first, sample 1
// switched off, written by another program as its recovery copy.
std::string InterruptedCopy(const TempDir& dir) {
    // A separate settings record, so the copy is written without touching the program under test.
    GlobalValue g(dir / "absent.INI");
    g.bWriteBackAtExit = false;
    DescribeSamples(g);
    for (double t : {300.0, 320.0}) {
        g.MeasureData.AddTemperature(t);
        for (const auto* s : g.Samples)
            g.MeasureData.AddPoint(s);
    }
    // Every mode of sample 0 at the first temperature gets values, which makes that point
    // complete.
    for (int m = 0; m < MeasureModeCount; ++m)
        g.MeasureData.SetModeData(0, 0, m, 300.1, 299.9, 10 + m, 40, true);
    // Sample 2 at the first temperature gets only its OFF reading, so that point is started but
    // not complete.
    g.MeasureData.SetModeData(0, 2, mmOff, 300.2, 299.8, 0.5, 0, true);
    g.Samples[1]->SetUse(false);
    // A changed size of sample 2, so the restored descriptions differ from the defaults.
    g.Samples[2]->SetA(2.5, usMilli);
    return EncodeRecoveryFile(g.MeasureData, g.Samples);
}

// Answers the next modal boxes in order and remembers their titles and texts.
class TModalDriver : public QObject {
public:
    // The boxes open modally inside the method under test, so a 2 ms timer acts on them from
    // within their own event loop.
    TModalDriver() {
        m_poll.setInterval(2);
        connect(&m_poll, &QTimer::timeout, this, &TModalDriver::Poll);
        m_poll.start();
    }
    // Actions are queued in the order the modals are expected; each returns false when the widget
    // is not what it expects.
    void Answer(std::function<bool(QWidget*)> action) { m_actions.push_back(std::move(action)); }
    // Fails when the widget is not a message box or has no such button.
    void Box(QMessageBox::StandardButton answer) {
        Answer([answer](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (box == nullptr || box->button(answer) == nullptr)
                return false;
            box->button(answer)->click();
            return true;
        });
    }
    // Answers a file dialog as a user would: selects the path and accepts.
    void File(const QString& path) {
        Answer([path](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            if (dialog == nullptr)
                return false;
            dialog->selectFile(path);
            static_cast<QDialog*>(dialog)->accept();
            return true;
        });
    }
    QStringList Titles;
    QStringList Texts;

private:
    void Poll() {
        QWidget* w = QApplication::activeModalWidget();
        // Nothing is recorded or answered while no modal is visible or no action is queued.
        if (w == nullptr || !w->isVisible() || m_actions.empty())
            return;
        Titles << w->windowTitle();
        // m_shot is static, so only the first question of the whole test program is captured.
        if (ScreenshotsWanted() && Titles.size() == 1 && m_shot++ == 0)
            SaveScreenshot(*w, QStringLiteral("recovery-question.png"));
        if (auto* box = qobject_cast<QMessageBox*>(w))
            Texts << box->text();
        auto action = std::move(m_actions.front());
        m_actions.pop_front();
        // On a mismatch the title is marked, so the title comparison fails, and the dialog is
        // rejected so the called method can return.
        if (!action(w)) {
            Titles.last() = QStringLiteral("unexpected: ") + Titles.last();
            if (auto* dialog = qobject_cast<QDialog*>(w))
                dialog->reject();
        }
    }
    QTimer m_poll;
    std::deque<std::function<bool(QWidget*)>> m_actions;
    static inline int m_shot = 0; // the first question of the program: the restore question
};

} // namespace

class TestRecovery : public QObject {
    Q_OBJECT
private slots:
    void yesRestoresTheMeasurementAndStartResumesIt();
    void noKeepsTheCopyAsideUnderItsTimeStamp();
    void aDamagedCopyIsReportedAndSetAside();
    void theWindowKeepsTheCopyWhileSomethingIsUnsaved();
};

void TestRecovery::yesRestoresTheMeasurementAndStartResumesIt() {
    TempDir dir;
    const std::string copy = InterruptedCopy(dir);
    TProgram p(dir);
    // The copy lives in a subfolder of the test directory that does not exist yet.
    std::filesystem::create_directories(p.CopyPath().parent_path());
    TempDir::Write(p.CopyPath(), copy);

    TModalDriver modal;
    modal.Box(QMessageBox::Yes);
    // OfferRecovery returns true only when the copy was restored.
    QVERIFY(p.form->OfferRecovery());
    QCOMPARE(modal.Titles, QStringList{QStringLiteral("Question?")});
    QVERIFY(modal.Texts.value(0).contains(QStringLiteral("restore")));
    // It says what it offers: which temperatures, how far measured (samples in use), and when.
    const QString kept = QFileInfo(QString::fromStdString(p.CopyPath().string()))
                             .lastModified()
                             .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    // Of the 4 points counted, only sample 0 at 300 K is complete; sample 2 at 300 K has only its
    // OFF reading, and the switched-off sample 1 is left out of the count.
    QVERIFY2(modal.Texts.value(0).contains(
                 QStringLiteral("2 reference temperatures from 300.00 K to 320.00 K, 1 of 4 points measured, "
                                "last kept %1.")
                     .arg(kept)),
             qPrintable(modal.Texts.value(0)));

    // The store, the descriptions and the use flags as they were.
    QCOMPARE(p.Expected(), copy);
    // The use flags come back with the data.
    QVERIFY(!p.g->Samples[1]->GetUse());
    // A restored measurement counts as unsaved.
    QVERIFY(!p.g->IsMeasureSaved());
    // One top-level tree item per reference temperature: 2.
    QCOMPARE(p.form->Tree()->topLevelItemCount(), 2);
    // The copy stays until the measurement is saved.
    QCOMPARE(p.OnDisk(), copy);

    // Start goes on with the first point not yet done: sample 2 at 300 K (sample 1 is off).
    QVERIFY(p.form->ConnectDevice(0));
    // Button states are refreshed after connecting so that Start can be clicked.
    p.form->SetButtonStates();
    p.Find<QPushButton>("RzBitBtnStart")->click();
    QVERIFY(p.session->Logic().IsRunning());
    QCOMPARE(p.session->Logic().GetTemperatureIndex(), 0);
    // Sample 0 at 300 K is done and sample 1 is off, so the run starts at sample 2.
    QCOMPARE(p.session->Logic().GetSampleIndex(), 2);
    p.session->Logic().Stop();

    // A successful save removes the copy.
    modal.File(QString::fromStdString((dir / "saved.q47").string()));
    p.form->FileSave(1);
    QVERIFY(p.g->IsMeasureSaved());
    QCOMPARE(p.OnDisk(), std::string{});
    QVERIFY(std::filesystem::exists(dir / "saved.q47"));
}

void TestRecovery::noKeepsTheCopyAsideUnderItsTimeStamp() {
    TempDir dir;
    const std::string copy = InterruptedCopy(dir);
    TProgram p(dir);
    std::filesystem::create_directories(p.CopyPath().parent_path());
    TempDir::Write(p.CopyPath(), copy);

    TModalDriver modal;
    modal.Box(QMessageBox::No);
    // Declining returns false and leaves an empty, saved store with the use flags at their
    // defaults.
    QVERIFY(!p.form->OfferRecovery());
    QCOMPARE(modal.Titles, QStringList{QStringLiteral("Question?")});
    QCOMPARE(p.g->MeasureData.GetTemperatureCount(), std::size_t{0});
    QVERIFY(p.g->IsMeasureSaved());
    QVERIFY(p.g->Samples[1]->GetUse());
    // The copy is moved away, not left where the next start would find it.
    QVERIFY(!std::filesystem::exists(p.CopyPath()));

    std::vector<std::filesystem::path> aside;
    for (const auto& entry : std::filesystem::directory_iterator(p.CopyPath().parent_path()))
        if (entry.path().filename().string().front() != '.') // the window's lock of its copy
            aside.push_back(entry.path());
    QCOMPARE(aside.size(), std::size_t{1});
    const std::string name = aside[0].filename().string();
    // The kept name starts with "recovery-" and has the length of the sample name given here, so
    // the time stamp part has a fixed width.
    QVERIFY2(name.rfind("recovery-", 0) == 0 &&
                 name.size() == std::string("recovery-20240131-142501.q47r").size(),
             name.c_str());
    QCOMPARE(TempDir::Read(aside[0]), copy);

    // Nothing is asked at the next start.
    TModalDriver none;
    QVERIFY(!p.form->OfferRecovery());
    QVERIFY(none.Titles.isEmpty());

    // Declined again and again: only the newest few copies stay (several may share a second).
    for (int i = 0; i < 7; ++i) {
        // Each copy gets its own suffix, so survivors are told apart by content when their names
        // share a second.
        TempDir::Write(p.CopyPath(), copy + std::to_string(i));
        modal.Box(QMessageBox::No);
        QVERIFY(!p.form->OfferRecovery());
    }
    std::vector<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(p.CopyPath().parent_path()))
        if (entry.path().filename().string().front() != '.') // the window's lock of its copy
            kept.push_back(TempDir::Read(entry.path()));
    // Sorting works because copy alone sorts before copy plus a digit, and the digits sort in
    // order.
    std::sort(kept.begin(), kept.end());
    QCOMPARE(kept.size(), std::size_t{5});
    QCOMPARE(kept.front(), copy + "2");
    QCOMPARE(kept.back(), copy + "6");
}

void TestRecovery::aDamagedCopyIsReportedAndSetAside() {
    TempDir dir;
    TProgram p(dir);
    std::filesystem::create_directories(p.CopyPath().parent_path());
    const std::string copy = InterruptedCopy(dir);
    // Only the first half of a valid encoding is written, so reading it fails.
    TempDir::Write(p.CopyPath(), copy.substr(0, copy.size() / 2));

    TModalDriver modal;
    // The Yes answers the question, and the Ok dismisses the error box that follows.
    modal.Box(QMessageBox::Yes);
    modal.Box(QMessageBox::Ok);
    QVERIFY(!p.form->OfferRecovery());
    QCOMPARE(modal.Titles, (QStringList{QStringLiteral("Question?"), QStringLiteral("Error")}));
    QVERIFY(modal.Texts.value(1).contains(QStringLiteral("recovery.q47r")));
    QCOMPARE(p.g->MeasureData.GetTemperatureCount(), std::size_t{0});
    QVERIFY(p.g->IsMeasureSaved());
    // The damaged copy no longer sits where the next start would offer it.
    QVERIFY(!std::filesystem::exists(p.CopyPath()));
}

void TestRecovery::theWindowKeepsTheCopyWhileSomethingIsUnsaved() {
    TempDir dir;
    TProgram p(dir);
    TModalDriver modal;
    QVERIFY(!p.form->OfferRecovery());
    QVERIFY(modal.Titles.isEmpty());

    p.Find<QRadioButton>("RzRadioGroup1Item0")->click();
    p.Find<QDoubleSpinBox>("RzNumericEdit_Tref")->setValue(305);
    p.Find<QPushButton>("RzBitBtnTrefAdd")->click();
    p.Find<QDoubleSpinBox>("RzNumericEdit_Tref")->setValue(315);
    p.Find<QPushButton>("RzBitBtnTrefAdd")->click();
    // After two added temperatures the copy on disk matches the store exactly.
    QCOMPARE(p.OnDisk(), p.Expected());

    // The first temperature is selected, so Del removes it.
    p.form->Tree()->setCurrentItem(p.form->Tree()->topLevelItem(0));
    p.Find<QPushButton>("RzBitBtnTrefDel")->click();
    QCOMPARE(p.g->MeasureData.GetTemperatureCount(), std::size_t{1});
    // The deletion is in the copy.
    QCOMPARE(p.OnDisk(), p.Expected());

    // A new, empty measurement has nothing to lose: the copy goes.
    modal.Box(QMessageBox::Discard);
    p.form->FileNew();
    QCOMPARE(p.OnDisk(), std::string{});

    // Closing with unsaved data keeps the copy for the next start; without, it goes.
    p.Find<QPushButton>("RzBitBtnTrefAdd")->click();
    QVERIFY(!p.OnDisk().empty());
    modal.Box(QMessageBox::Discard);
    QVERIFY(p.form->close());
    // Closing after Discard leaves the copy on disk, holding the current store.
    QCOMPARE(p.OnDisk(), p.Expected());
    // Once the store is marked saved, the next close removes the copy.
    TestAccess::SetMeasureSaved(*p.g, true);
    p.form->show();
    QVERIFY(p.form->close());
    QCOMPARE(p.OnDisk(), std::string{});
}

QTEST_MAIN(TestRecovery)
#include "test_recovery.moc"
