// The window with its instrument on a thread of its own, as the program runs it: the session and
// the store on the GUI thread, the device and the link on the instrument thread, ticks and commands
// passed between them by value. Also run under ThreadSanitizer (see src/ui/README.md).

#include "instrument/clinkregistry.h"
#include "instrument/cqm4750device.h"
#include "model/uglobal.h"
#include "session/cinstrumentside.h"
#include "session/cmeasuresession.h"
#include "simulator/csimclock.h"
#include "simulator/csimconfig.h"
#include "simulator/csimlink.h"
#include "support/describedsamples.h"
#include "support/fastrun.h"
#include "support/simprocess.h"
#include "support/tempdir.h"
#include "support/windowstation.h"
#include "ui/uinstrumentthread.h"
#include "ui/umainform.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <memory>

using namespace qm;

namespace {

// At a record per millisecond of real time, a busy machine moves records by seconds of instrument
// time: the pace of a real instrument is tested on virtual clocks, not here.
_sSimConfig InstantSimulator() {
    _sSimConfig config = FastSimulator();
    config.RelayDelay = config.CurrentDelay = config.ReadyDelay = 0.0;
    return config;
}

// The program as main() builds it: the built-in simulator 1000 times faster than real time (one
// record per millisecond), or a qm4750-sim endpoint behind it.
struct TThreadedProgram {
    TempDir dir;
    std::unique_ptr<GlobalValue> g;
    CRealTimeClock clock{1000.0};
    TInstrumentThread* thread = nullptr;
    CStation station;
    CPortLink& link = station.Link();
    TInstrumentThread& instrument = *thread;
    CMeasureSession* const session = &station.Session();
    std::unique_ptr<TMainForm> form;

    explicit TThreadedProgram(const std::string& endpoint = {})
        : g(WrittenSettings(dir, FastIni)), station(*g, clock, Setup(endpoint)) {
        DescribeSamples(*g);
        form = std::make_unique<TMainForm>(*session, instrument);
        form->show();
    }
    ~TThreadedProgram() { form.reset(); }

    _sStationSetup Setup(const std::string& endpoint) {
        _sStationSetup setup = WindowStation(thread, true, InstantSimulator(),
                                             [this] { return static_cast<std::uint32_t>(clock.NowMs()); });
        setup.Prepare = [this, endpoint](CStation& built) {
            built.Simulator().SetNoise(false);
            if (_sPortEntry port; !endpoint.empty() && built.Links().MakePort(endpoint, port))
                built.Link().AddPort(std::move(port));
        };
        return setup;
    }
    template <typename T> T* Find(const char* name) const { return form->findChild<T*>(QLatin1String(name)); }
    void AddSingle(double t) {
        Find<QRadioButton>("RzRadioGroup1Item0")->click();
        Find<QDoubleSpinBox>("RzNumericEdit_Tref")->setValue(t);
        Find<QPushButton>("RzBitBtnTrefAdd")->click();
    }
};

} // namespace

class TestInstrumentThread : public QObject {
    Q_OBJECT
private slots:
    // A whole run through the instrument thread, with the operator adding a temperature while it
    // runs: every point is measured at its own temperature, and closing puts the instrument to rest.
    void aRunThroughTheInstrumentThreadStoresEveryPoint() {
        TThreadedProgram p;
        p.AddSingle(300.0);
        p.AddSingle(310.0);
        QVERIFY(!p.form->ConnectDevice(0)); // the answer comes later, from the other thread
        QTRY_VERIFY(p.session->IsConnected());
        QTRY_COMPARE(p.Find<QLabel>("RzStatusPane1")->text(), QStringLiteral("Device connected"));
        QVERIFY(p.Find<QPushButton>("RzBitBtnStart")->isEnabled());
        p.Find<QPushButton>("RzBitBtnStart")->click();
        QVERIFY(p.session->IsRunning());
        // Records reach the sequencer on this thread, so the run cannot move on before this line.
        p.AddSingle(320.0);
        QTRY_VERIFY_WITH_TIMEOUT(!p.session->IsRunning() && !p.session->Loop().IsRunFlagSet(), 120000);

        const CMeasrueData& store = p.g->MeasureData;
        QCOMPARE(store.GetTemperatureCount(), std::size_t{3});
        for (std::size_t t = 0; t < 3; ++t) {
            for (std::size_t j = 0; j < store.GetPointCount(t); ++j) {
                const _sMeasurePoint& point = store.GetPoint(t, j);
                QVERIFY2(point.IsComplete(), qPrintable(QStringLiteral("T%1 point %2").arg(t).arg(j)));
                const double mean = (point.Mode[mmOff].dT1 + point.Mode[mmOff].dT2) / 2.0;
                QVERIFY2(std::abs(mean - store.GetTref(t)) < 2.0, qPrintable(QString::number(mean)));
            }
        }
        QVERIFY(!p.session->IsSaved());
        QVERIFY(p.session->Save(p.dir / "run.q47"));

        QVERIFY(p.form->close());
        QVERIFY(!p.session->IsConnected());
        // The instrument thread has ended: the simulator may be read here.
        QCOMPARE(p.station.Simulator().GetCurrentMode(), scmOff);
        QCOMPARE(p.link.GetOpenIndex(), -1);
    }

    // An instrument that stops answering neither freezes the window's ticks nor holds closing up.
    void closingWithASilentInstrumentEnds() {
        CSimProcess server({"--listen", "127.0.0.1:0", "--stall-after", "8"});
        TThreadedProgram p(server.Endpoint());
        p.form->ConnectDevice(1);
        QTRY_VERIFY(p.session->IsConnected());
        QTRY_COMPARE_WITH_TIMEOUT(p.Find<QLabel>("RzStatusPane1")->text(),
                                  QStringLiteral("Device does not answer"), 30000);
        QVERIFY(p.form->close());
        QCOMPARE(p.link.GetOpenIndex(), -1);
    }
};

QTEST_MAIN(TestInstrumentThread)
#include "test_instrumentthread.moc"
