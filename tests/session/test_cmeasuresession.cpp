// The measurement session on one thread, as the command line runs it: the saved state and the
// recovery copy follow every change, and a whole run against the simulator keeps the copy current.

#include "session/cmeasuresession.h"

#include "files/urecoveryfile.h"
#include "files/usaveloadfile.h"
#include "instrument/cqm4750device.h"
#include "model/uglobal.h"
#include "session/cinstrumentside.h"
#include "simulator/csimclock.h"
#include "simulator/csimlink.h"
#include "station/cstation.h"
#include "support/describedsamples.h"
#include "support/nullcommands.h"
#include "support/shortsettings.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>

using namespace qm;

namespace {

int MeasuredModes(const CMeasrueData& store) {
    int count = 0;
    for (const _sMeasureArray& t : store.Items)
        for (const _sMeasurePoint& p : t.Points)
            for (const _sModeData& m : p.Mode)
                count += m.bMeasured ? 1 : 0;
    return count;
}

// Commands that reach the side and whose failure comes back later, as the window's instrument
// thread answers: Failed is what TakeFailedCommand gives next.
class TLateFailure : public CInstrumentCommands {
public:
    explicit TLateFailure(CInstrumentSide& side) : Side(side) {}
    bool SetSampleCurrent(float currentMa) override { return Side.SetSampleCurrent(currentMa); }
    bool SelectSample(std::uint8_t channel) override { return Side.SelectSample(channel); }
    bool SetPid(std::uint8_t channel, float setPointK, float value) override {
        return Side.SetPid(channel, setPointK, value);
    }
    bool SetTemperature(float setPointK) override { return Side.SetTemperature(setPointK); }
    bool SetMode(int mode) override { return Side.SetMode(mode); }
    std::string TakeFailedCommand() override { return std::exchange(Failed, std::string()); }

    CInstrumentSide& Side;
    std::string Failed;
};

// A session over the built-in simulator on a virtual clock, with a recovery copy kept in place.
class Session : public ::testing::Test {
protected:
    TempDir dir;
    GlobalValue g{ShortSettings(dir)};
    std::filesystem::path file = RecoveryFilePath(dir / "data");
    CVirtualClock clock;
    // As the command line wires it: the built-in simulator on the clock, which times the ticks.
    CStation station{g, clock};
    CInstrumentSide& side = station.Side();
    CMeasureSession& session = station.Session();

    Session() {
        g.bWriteBackAtExit = false;
        DescribeSamples(g);
        EXPECT_TRUE(session.EnableRecovery(file, kfRecoveryCopy, false).Ok);
    }

    std::string OnDisk() const { return TempDir::Read(file); }
    std::string Expected() const { return EncodeRecoveryFile(g.MeasureData, g.Samples); }
};

TEST_F(Session, EveryChangeSetsTheSavedStateAndTheRecoveryCopy) {
    ASSERT_TRUE(session.IsSaved());
    ASSERT_TRUE(session.AddTemperatures({300.0, 310.0}));
    ASSERT_EQ(g.MeasureData.GetTemperatureCount(), 2u);
    for (std::size_t t = 0; t < 2; ++t) {
        ASSERT_EQ(g.MeasureData.GetPointCount(t), g.Samples.size()) << "one point per sample";
        for (std::size_t j = 0; j < g.Samples.size(); ++j)
            EXPECT_EQ(g.MeasureData.GetPoint(t, j).pSample, g.Samples[j]);
    }
    EXPECT_FALSE(session.IsSaved());
    EXPECT_EQ(OnDisk(), Expected());

    // Deleting is a change like any other; the copy follows.
    ASSERT_TRUE(session.Save(dir / "before.q47"));
    ASSERT_TRUE(session.DeleteTemperature(0));
    EXPECT_FALSE(session.IsSaved());
    EXPECT_EQ(OnDisk(), Expected());
    EXPECT_FALSE(session.DeleteTemperature(5));

    // Saving makes the copy go; a change of a sample's use alone is no unsaved change.
    const auto q47 = dir / "m.q47";
    ASSERT_TRUE(session.Save(q47));
    EXPECT_TRUE(session.IsSaved());
    EXPECT_FALSE(std::filesystem::exists(file));
    ASSERT_TRUE(session.SetSampleUse(1, false));
    EXPECT_FALSE(g.Samples[1]->GetUse());
    EXPECT_TRUE(session.IsSaved());
    EXPECT_FALSE(std::filesystem::exists(file));
    CSample longer = session.Sample(1);
    longer.SetL(longer.GetL(usMilli) + 1.0, usMilli);
    ASSERT_TRUE(session.EditSample(1, longer));
    EXPECT_EQ(g.Samples[1]->dL, longer.dL);
    EXPECT_FALSE(session.IsSaved());
    EXPECT_EQ(OnDisk(), Expected());

    // An export is no save.
    ASSERT_TRUE(session.Export(dir / "m.txt"));
    EXPECT_FALSE(session.IsSaved());

    // A file that cannot be read leaves the measurement and its state as they were.
    TempDir::Write(dir / "bad.q47", "not a measurement");
    EXPECT_FALSE(session.Open(dir / "bad.q47"));
    EXPECT_FALSE(session.IsSaved());
    EXPECT_EQ(g.MeasureData.GetTemperatureCount(), 1u);

    ASSERT_TRUE(session.Open(q47));
    EXPECT_TRUE(session.IsSaved());
    EXPECT_FALSE(std::filesystem::exists(file));

    ASSERT_TRUE(session.AddTemperature(320.0));
    session.New();
    EXPECT_EQ(g.MeasureData.GetTemperatureCount(), 0u);
    EXPECT_TRUE(session.IsSaved());
    EXPECT_FALSE(std::filesystem::exists(file));
}

// An edit the session refuses changes nothing: not the store, not the sample, not the saved state.
TEST_F(Session, EditsAreCheckedBeforeAnythingIsWritten) {
    ASSERT_TRUE(session.AddTemperature(300.0));
    ASSERT_TRUE(session.Save(dir / "m.q47"));
    const std::string stored = Expected();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct TPointEdit {
        std::size_t temperature, point;
        int mode;
        TPointField field;
        double value;
    };
    for (const TPointEdit& e : {TPointEdit{1, 0, 0, pfT1, 1.0}, TPointEdit{0, 99, 0, pfT1, 1.0},
                                TPointEdit{0, 0, MeasureModeCount, pfU, 1.0}, TPointEdit{0, 0, 0, pfI, nan},
                                TPointEdit{0, 0, 0, pfT2, std::numeric_limits<double>::infinity()}}) {
        const CResult edited = session.EditPoint(e.temperature, e.point, e.mode, e.field, e.value);
        EXPECT_FALSE(edited) << e.temperature << " " << e.point << " " << e.mode << " " << e.value;
        EXPECT_FALSE(edited.Message.empty());
    }
    CSample negative = session.Sample(0);
    negative.SetA(-1.0, usMilli);
    CSample noNumber = session.Sample(0);
    noNumber.SetCurrent(nan, usMilli);
    EXPECT_FALSE(session.EditSample(0, negative));
    EXPECT_FALSE(session.EditSample(0, noNumber));
    CSample negativeUncertainty = session.Sample(0);
    negativeUncertainty.dUWireD = -1e-6;
    EXPECT_FALSE(session.EditSample(0, negativeUncertainty));
    EXPECT_FALSE(session.EditSample(g.Samples.size(), session.Sample(0)));
    EXPECT_FALSE(session.SetSampleUse(g.Samples.size(), false));
    EXPECT_EQ(Expected(), stored);
    EXPECT_TRUE(session.IsSaved());
    EXPECT_FALSE(std::filesystem::exists(file));

    // An accepted value is in the store and in the copy.
    ASSERT_TRUE(session.EditPoint(0, 1, 2, pfU, 123.5));
    EXPECT_EQ(g.MeasureData.GetPoint(0, 1).Mode[2].dU, 123.5);
    EXPECT_FALSE(session.IsSaved());
    EXPECT_EQ(OnDisk(), Expected());
}

// The temperature limits are the session's: a reference temperature or a set point outside them, or
// no number at all, is refused before anything is stored or sent.
TEST_F(Session, TemperaturesOutsideTheLimitsAreRefused) {
    struct TSetPoints : TNullCommands {
        std::vector<float> Sent;
        bool SetTemperature(float kelvin) override {
            Sent.push_back(kelvin);
            return true;
        }
    } commands;
    CMeasureSession operatorSession(g, commands);
    const struct {
        double kelvin;
        const char* says;
    } cases[] = {
        {219.99, "219.99 K lies outside the temperature limits, 220.00 K to 400.00 K.\nType a reference "
                 "temperature within them."},
        {400.01, "400.01 K lies outside the temperature limits"},
        {-5.0, "-5.00 K lies outside"},
        {std::numeric_limits<double>::quiet_NaN(), "The temperature is not a number."},
    };
    ASSERT_EQ(g.TRange.Tmin, 220.0);
    ASSERT_EQ(g.TRange.Tmax, 400.0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kelvin);
        const CResult one = session.AddTemperature(c.kelvin);
        EXPECT_FALSE(one);
        EXPECT_EQ(one.Message.rfind(c.says, 0), 0u) << one.Message;
        EXPECT_FALSE(session.AddTemperatures({300.0, c.kelvin})) << "all or nothing";
        const CResult setPoint = operatorSession.SetSetPoint(c.kelvin);
        EXPECT_FALSE(setPoint);
        EXPECT_NE(setPoint.Message.find("set point"), std::string::npos) << setPoint.Message;
    }
    EXPECT_EQ(g.MeasureData.GetTemperatureCount(), 0u);
    EXPECT_TRUE(session.IsSaved());
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(commands.Sent.empty());

    // The limits themselves are within.
    ASSERT_TRUE(session.AddTemperatures({220.0, 400.0}));
    EXPECT_EQ(g.MeasureData.GetTemperatureCount(), 2u);
    ASSERT_TRUE(operatorSession.SetSetPoint(400.0));
    EXPECT_EQ(commands.Sent, std::vector<float>{400.0f});
}

TEST_F(Session, ARunningSequencerKeepsItsTemperatures) {
    ASSERT_TRUE(session.AddTemperature(300.0));
    ASSERT_TRUE(session.Connect(side, 0));
    ASSERT_EQ(session.Start(), StartOk);
    EXPECT_FALSE(session.DeleteTemperature(0));
    EXPECT_EQ(g.MeasureData.GetTemperatureCount(), 1u);
    session.Stop();
    EXPECT_TRUE(session.DeleteTemperature(0));
}

// A command that failed all its attempts comes back through the commands' TakeFailedCommand (the
// window's instrument thread answers with it later); the session treats it as an interruption of the
// point.
TEST_F(Session, AQueuedCommandThatFailedInterruptsThePoint) {
    ASSERT_TRUE(session.AddTemperature(300.0));
    ASSERT_TRUE(session.Connect(side, 0));
    TLateFailure late(side);
    session.Logic().SetDevice(&late);
    ASSERT_EQ(session.Start(), StartOk);
    late.Failed = "set point";
    const _sTickResult tick = session.FollowCycle(side.ReadCycle());
    ASSERT_EQ(tick.Notices.size(), 1u);
    EXPECT_NE(tick.Notices[0].find("did not take the command set point"), std::string::npos)
        << tick.Notices[0];
    EXPECT_EQ(session.Logic().GetState(), lsResume);
    EXPECT_TRUE(session.IsRunning());
}

// The whole road against the simulator: after every tick that stored a mode, the copy on disk
// already holds it, and the copy is not rewritten on ticks that changed nothing.
TEST_F(Session, EveryStoredModeIsOnDiskWhenTheTickReturns) {
    ASSERT_TRUE(session.AddTemperatures({300.0, 310.0}));
    ASSERT_TRUE(session.SetSampleUse(1, false));
    ASSERT_TRUE(session.Connect(side, 0));
    const CRecoveryKeeper& keeper = *session.Recovery();

    // Ticks without a run store nothing and write nothing.
    const std::size_t writesBefore = keeper.WriteCount();
    for (int i = 0; i < 5; ++i) {
        session.Tick(side);
        clock.Advance(g.Timer1000TimeOut);
    }
    EXPECT_EQ(keeper.WriteCount(), writesBefore) << "a tick that moved nothing writes nothing";

    ASSERT_EQ(session.Start(), StartOk);
    int stored = 0;
    int ticks = 0;
    while ((session.IsRunning() || session.Loop().IsRunFlagSet()) && ticks < 200000) {
        session.Tick(side);
        clock.Advance(g.Timer1000TimeOut);
        ++ticks;
        if (const int now = MeasuredModes(g.MeasureData); now != stored) {
            ASSERT_EQ(now, stored + 1) << "one mode per tick at most";
            stored = now;
            ASSERT_EQ(OnDisk(), Expected()) << "after mode " << stored;
        }
    }
    EXPECT_EQ(stored, 2 * 2 * MeasureModeCount) << "two temperatures, two samples in use";
    EXPECT_TRUE(keeper.LastResult());
    // One write per stored mode, plus the run's start and its end.
    EXPECT_LE(keeper.WriteCount() - writesBefore, static_cast<std::size_t>(stored + 2));
    EXPECT_GT(ticks, 10 * stored) << "most ticks store nothing";

    // What the copy restores is the measurement, use flags included.
    GlobalValue restored{ShortSettings(dir)};
    restored.bWriteBackAtExit = false;
    ASSERT_TRUE(LoadRecoveryFile(file, restored.MeasureData, restored.Samples));
    EXPECT_FALSE(restored.Samples[1]->GetUse());
    EXPECT_EQ(EncodeRecoveryFile(restored.MeasureData, restored.Samples), Expected());

    // Closing with the instrument put to rest; the unsaved copy stays for the next start.
    EXPECT_TRUE(session.Disconnect(side));
    EXPECT_FALSE(session.IsConnected());
    session.Closing();
    EXPECT_TRUE(std::filesystem::exists(file));
}

} // namespace

// A run leaves its record in the measurement (version, endpoint, settings, start, notices, end) and
// every stored mode the spread of its readings, timed on the run's clock.
TEST_F(Session, ARunRecordsItselfAndTheSpreadOfEveryMode) {
    ASSERT_TRUE(session.AddTemperature(300.0));
    g.Samples[1]->SetUse(false);
    session.SetEndpoint("sim:test");
    // The run's clock: the virtual clock from a fixed moment.
    session.Logic().SetWallClock([this] { return 1.7e9 + static_cast<double>(clock.NowMs()) / 1000.0; });
    ASSERT_TRUE(session.Connect(side, 0));
    ASSERT_EQ(session.Start(), StartOk);
    ASSERT_EQ(g.MeasureData.Runs.size(), 1u);
    const double start = g.MeasureData.Runs[0].dStart;
    bool interrupted = false;
    for (int ticks = 0; (session.IsRunning() || session.Loop().IsRunFlagSet()) && ticks < 200000; ++ticks) {
        if (!interrupted && session.Logic().GetState() == lsCollect) {
            session.Logic().Interrupt("instrument restarted");
            interrupted = true;
        }
        session.Tick(side);
        clock.Advance(g.Timer1000TimeOut);
    }
    ASSERT_EQ(g.MeasureData.Runs.size(), 1u);
    const _sRunRecord& run = g.MeasureData.Runs[0];
    EXPECT_EQ(run.Endpoint, "sim:test");
    EXPECT_FALSE(run.Version.empty());
    EXPECT_NE(run.Settings.find("sDataConfig.sAvrPoint=" + std::to_string(g.sDataConfig.sAvrPoint) + "\n"),
              std::string::npos)
        << run.Settings;
    ASSERT_EQ(run.Notices.size(), 1u);
    EXPECT_NE(run.Notices[0].Text.find("instrument restarted"), std::string::npos);
    EXPECT_GT(run.dEnd, run.Notices[0].dTime);
    EXPECT_GE(run.Notices[0].dTime, start);

    double previousEnd = start;
    for (std::size_t s : {0u, 2u}) {
        const _sMeasurePoint& point = g.MeasureData.GetPoint(0, s);
        ASSERT_TRUE(point.IsComplete());
        ASSERT_TRUE(point.HasSpread());
        for (int mode : {mmOff, mmDcPlus, mmAc, mmDcMinus}) { // the order they are measured in
            const _sModeSpread& spread = point.Spread[static_cast<std::size_t>(mode)];
            EXPECT_EQ(spread.iCount, static_cast<std::uint32_t>(g.sDataConfig.sAvrPoint));
            EXPECT_GT(spread.T1.dSd, 0.0) << "the simulator's readings scatter";
            EXPECT_GT(spread.U.dSem, 0.0);
            EXPECT_GE(spread.dStart, previousEnd);
            EXPECT_GT(spread.dEnd, spread.dStart);
            previousEnd = spread.dEnd;
        }
    }
    EXPECT_LE(previousEnd, run.dEnd);
    EXPECT_FALSE(g.MeasureData.GetPoint(0, 1).HasSpread());

    // A new measurement forgets the runs.
    session.New();
    EXPECT_TRUE(g.MeasureData.Runs.empty());
}
