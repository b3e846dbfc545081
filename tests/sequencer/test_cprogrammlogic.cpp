#include "instrument/cqm4750device.h"
#include "model/uglobal.h"
#include "sequencer/cprogrammlogic.h"
#include "session/cinstrumentside.h"
#include "support/describedsamples.h"
#include "support/scriptedlink.h"
#include "support/tempdir.h"

#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <utility>
#include <vector>

using namespace qm;

namespace {

// A sequencer on the default settings (3 samples, stability stages 10/5/3, 50 averaged records,
// waits of 20 s and 30 s) whose commands go to a scripted link, fed with scripted records.
class Sequencer : public ::testing::Test {
public:
    TempDir dir;
    GlobalValue g{dir / "absent.INI"};
    ScriptedLink link;
    CQm4750Device device{link};
    // The commands with their attempts, as every program sends them.
    CInstrumentSide side{device, [] { return 0u; }};
    CProgrammLogic logic{g};

    Sequencer() {
        g.bWriteBackAtExit = false;
        DescribeSamples(g);
        logic.SetDevice(&side);
    }

    void AddTemperatures(std::initializer_list<double> trefs) {
        for (double t : trefs) {
            g.MeasureData.AddTemperature(t);
            for (auto* sample : g.Samples)
                g.MeasureData.AddPoint(sample);
        }
    }

    void CompletePoint(std::size_t t, std::size_t s, double u) {
        for (int m = 0; m < MeasureModeCount; ++m)
            g.MeasureData.SetModeData(t, s, m, 300, 300, u, 40, true);
    }

    // The scripted source: a settled stage at the current point's Tref (set point reached unless
    // told otherwise) that follows the commands (sample position, current). U tells the sample
    // and the current mode apart, Tamb the mode, so the test sees which records went where. With
    // unstable set, T1 and T2 jump by a kelvin.
    bool ready = true;
    bool unstable = false;
    std::function<void(_sTelemetry&)> disturb;
    int recordNo = 0;
    // With lag K the source shows the state commanded K records ago (the relay, the current source
    // and the set point flag all late), as a real instrument does.
    int lag = 0;
    struct Shown {
        int t, s, mode;
    };
    std::deque<Shown> shown;
    _sTelemetry Record() {
        shown.push_back({logic.GetTemperatureIndex(), logic.GetSampleIndex(), logic.GetMode()});
        while (static_cast<int>(shown.size()) > lag + 1)
            shown.pop_front();
        const int t = shown.front().t;
        const int s = shown.front().s;
        const int mode = shown.front().mode;
        const double tref = t < 0 ? 300.0 : g.MeasureData.GetTref(static_cast<std::size_t>(t));
        const double jump = unstable && (recordNo++ % 2) ? 1.0 : 0.0;
        _sTelemetry r;
        r.T1 = static_cast<float>(tref + 0.25 + jump);
        r.T2 = static_cast<float>(tref - 0.25 - jump);
        r.U = static_cast<float>(1000 * (s + 1) + 100 * mode);
        const CSample* sample =
            t < 0 ? nullptr
                  : g.MeasureData.GetPoint(static_cast<std::size_t>(t), static_cast<std::size_t>(s)).pSample;
        r.I = mode == mmOff || !sample ? 0.0f : static_cast<float>(sample->GetCurrent(usMilli));
        r.StatusB = static_cast<std::uint8_t>(sample ? sample->GetDevId() & STATUSB_SAMPLE_MASK : 0);
        r.Pid[0].T = static_cast<float>(tref + 1 + 0.25 * mode);
        r.Pid[0].Flags = PID_ACTIVE | (ready ? PID_READY : 0);
        if (disturb)
            disturb(r);
        return r;
    }

    // Feeds records until done() holds; returns how many it took (fails the test past limit).
    int FeedUntil(const std::function<bool()>& done, int limit = 100000) {
        for (int n = 0; n < limit; ++n) {
            if (done())
                return n;
            logic.Process(Record());
        }
        ADD_FAILURE() << "condition not reached within " << limit << " records";
        return limit;
    }

    int FeedToEnd() {
        return FeedUntil([&] { return !logic.IsRunning(); });
    }

    // The points in the order the run chose them.
    std::vector<std::pair<int, int>> RunAndTrackPoints(const std::function<void(int, int)>& onNewPoint = {}) {
        std::vector<std::pair<int, int>> visited;
        FeedUntil([&] {
            const std::pair<int, int> p{logic.GetTemperatureIndex(), logic.GetSampleIndex()};
            if (visited.empty() || visited.back() != p) {
                visited.push_back(p);
                if (onNewPoint)
                    onNewPoint(p.first, p.second);
            }
            return !logic.IsRunning();
        });
        return visited;
    }

    bool Measured(std::size_t t, std::size_t s, int mode) const {
        return g.MeasureData.GetPoint(t, s).Mode[static_cast<std::size_t>(mode)].bMeasured;
    }
};

TEST_F(Sequencer, StartWithNothingToDoSaysWhyAndSendsNothing) {
    struct Case {
        const char* name;
        std::function<void(Sequencer&)> setup;
        TStartResult result = StartNothingToDo;
    };
    const Case cases[] = {
        {"empty store", [](Sequencer&) {}},
        {"every point complete",
         [](Sequencer& f) {
             f.AddTemperatures({300});
             for (std::size_t s = 0; s < 3; ++s)
                 f.CompletePoint(0, s, 1);
         }},
        {"every sample switched off",
         [](Sequencer& f) {
             f.AddTemperatures({300, 310});
             for (auto* sample : f.g.Samples)
                 sample->SetUse(false);
         },
         StartNoSampleInUse},
        {"temperature without points", [](Sequencer& f) { f.g.MeasureData.AddTemperature(300); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g.MeasureData.ClearAll();
        for (auto* sample : g.Samples)
            sample->SetUse(true);
        link.Sent.clear();
        c.setup(*this);
        EXPECT_EQ(logic.Start(), c.result);
        EXPECT_FALSE(logic.IsRunning());
        EXPECT_TRUE(link.Sent.empty());
        EXPECT_EQ(logic.GetTemperatureIndex(), -1);
    }
}

TEST_F(Sequencer, WholeRunMeasuresEveryModeIntoItsRecordAndEndsInTheRestState) {
    g.Samples[1]->SetDevId(5);
    g.Samples[1]->SetCurrent(25.0, usMilli);
    g.Samples[2]->SetUse(false);
    AddTemperatures({300, 320});

    ASSERT_EQ(logic.Start(), StartOk);
    EXPECT_TRUE(logic.IsRunning());
    // Sample selection and its current, current off, then the set point.
    EXPECT_EQ(link.Ids(), (std::vector<int>{18, 1, 6, 26}));
    EXPECT_EQ(link.PayloadsOf(18), std::vector<std::string>{"0 "});
    EXPECT_EQ(link.PayloadsOf(1), std::vector<std::string>{"8 40 "});
    EXPECT_EQ(link.PayloadsOf(6), std::vector<std::string>{"0 0 "});
    EXPECT_EQ(link.PayloadsOf(26), std::vector<std::string>{"26.84 "});
    EXPECT_EQ(logic.GetState(), lsWaitSetPoint);

    // The set point flag, one record's pause, then the stability wait.
    ready = false;
    for (int i = 0; i < 10; ++i)
        logic.Process(Record());
    EXPECT_EQ(logic.GetState(), lsWaitSetPoint);
    ready = true;
    logic.Process(Record());
    EXPECT_EQ(logic.GetState(), lsSetPointReached);
    logic.Process(Record());
    EXPECT_EQ(logic.GetState(), lsWaitStable);
    FeedUntil([&] { return logic.GetState() == lsCollect; }, 1000);

    // OFF first, with Tamb from the OFF records only; then DC+, AC, DC- (mode indexes 1, 3, 2).
    FeedUntil([&] { return Measured(0, 0, mmOff); });
    EXPECT_EQ(g.MeasureData.GetTamb(0, 0), 301.0);
    EXPECT_EQ(logic.GetMode(), mmDcPlus);
    FeedUntil([&] { return Measured(0, 0, mmDcPlus); });
    EXPECT_EQ(logic.GetMode(), mmAc);
    EXPECT_FALSE(Measured(0, 0, mmDcMinus));
    FeedUntil([&] { return Measured(0, 0, mmAc); });
    EXPECT_EQ(logic.GetMode(), mmDcMinus);
    FeedUntil([&] { return Measured(0, 0, mmDcMinus); });
    const _sMeasurePoint& p = g.MeasureData.GetPoint(0, 0);
    for (int m = 0; m < MeasureModeCount; ++m) {
        EXPECT_EQ(p.Mode[m].dU, 1000 + 100 * m) << "mode " << m;
        EXPECT_FLOAT_EQ(p.Mode[m].dT1, 300.25f);
        EXPECT_FLOAT_EQ(p.Mode[m].dT2, 299.75f);
        EXPECT_EQ(p.Mode[m].dI, m == mmOff ? 0.0 : 40.0);
    }
    EXPECT_EQ(g.MeasureData.GetTamb(0, 0), 301.0);

    // The second sample at the same temperature: no set point, no stability wait. Records that
    // would never pass either wait still get it measured after 29 skipped records for the sample
    // change, 50 averaged and three times 19 skipped and 50 averaged.
    EXPECT_EQ(logic.GetSampleIndex(), 1);
    EXPECT_EQ(logic.GetState(), lsCollect);
    EXPECT_EQ(logic.GetCountdown(), 30);
    EXPECT_EQ(link.PayloadsOf(26).size(), 1u);
    EXPECT_EQ(link.PayloadsOf(18).back(), "5 ");
    EXPECT_EQ(link.PayloadsOf(1).back(), "8 25 ");
    ready = false;
    unstable = true;
    EXPECT_EQ(FeedUntil([&] { return g.MeasureData.GetPoint(0, 1).IsComplete(); }), 29 + 50 + 3 * (19 + 50));
    EXPECT_EQ(g.MeasureData.GetPoint(0, 1).Mode[mmAc].dU, 2000 + 100 * mmAc);

    // Sample 2 is off: next is the next temperature, with its set point.
    EXPECT_EQ(logic.GetTemperatureIndex(), 1);
    EXPECT_EQ(logic.GetSampleIndex(), 0);
    EXPECT_EQ(logic.GetState(), lsWaitSetPoint);
    EXPECT_EQ(link.PayloadsOf(26).back(), "46.84 ");

    ready = true;
    unstable = false;
    link.Sent.clear();
    FeedToEnd();
    EXPECT_TRUE(g.MeasureData.IsTemperatureDone(1));
    EXPECT_FALSE(g.MeasureData.GetPoint(1, 2).IsComplete());
    EXPECT_FALSE(logic.IsRunning());
    EXPECT_EQ(logic.GetState(), lsIdle);
    EXPECT_EQ(logic.GetTemperatureIndex(), -1);
    EXPECT_EQ(logic.GetSampleIndex(), -1);
    // Current off, both PID channels to 300 K.
    ASSERT_GE(link.Sent.size(), 3u);
    const auto& last = link.Sent;
    EXPECT_EQ(last[last.size() - 3].Id, 6);
    EXPECT_EQ(last[last.size() - 3].Payload, "0 0 ");
    EXPECT_EQ(last[last.size() - 2].Payload, "0 0 26.84 2 ");
    EXPECT_EQ(last[last.size() - 1].Payload, "1 0 26.84 2 ");
    EXPECT_EQ(last[last.size() - 1].Id, 22);

    // Nothing is left: a new start has nothing to do.
    EXPECT_EQ(logic.Start(), StartNothingToDo);
}

TEST_F(Sequencer, WaitAfterAModeChangeIsCountedInRecordsFromDataRate) {
    struct Case {
        double rate;
        int countdown; // after storing OFF
        int records;   // from storing OFF to storing DC+
    };
    // 20 s at 2 records/s: 40, so 39 records skipped and the 40th averaged first.
    const Case cases[] = {{1.0, 20, 19 + 50}, {2.0, 40, 39 + 50}, {1.99, 39, 38 + 50}, {0.01, 0, 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        g.MeasureData.ClearAll();
        AddTemperatures({300});
        g.DataRate = c.rate;
        ASSERT_EQ(logic.Start(), StartOk);
        FeedUntil([&] { return Measured(0, 0, mmOff); });
        EXPECT_EQ(logic.GetCountdown(), c.countdown);
        EXPECT_EQ(FeedUntil([&] { return Measured(0, 0, mmDcPlus); }), c.records);
        logic.Stop();
    }
}

TEST_F(Sequencer, SamplesSwitchedOffAndOnDuringARunAreTakenAtTheNextChoice) {
    AddTemperatures({300, 310});
    ASSERT_EQ(logic.Start(), StartOk);
    const auto visited = RunAndTrackPoints([&](int t, int s) {
        if (t == 0 && s == 0)
            g.Samples[1]->SetUse(false); // skipped at this temperature and the next
        if (t == 1 && s == 0)
            g.Samples[1]->SetUse(true); // measured here, then back at the first temperature
    });
    const std::vector<std::pair<int, int>> expected{{0, 0}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {0, 1}, {-1, -1}};
    EXPECT_EQ(visited, expected);
    EXPECT_EQ(link.PayloadsOf(26), (std::vector<std::string>{"26.84 ", "36.84 ", "26.84 "}));
    for (std::size_t t = 0; t < 2; ++t)
        for (std::size_t s = 0; s < 3; ++s)
            EXPECT_TRUE(g.MeasureData.GetPoint(t, s).IsComplete()) << t << "," << s;
}

TEST_F(Sequencer, RunResumesAtTheFirstIncompletePointAndMeasuresItAgainFromOff) {
    AddTemperatures({300, 310});
    for (std::size_t s = 0; s < 3; ++s)
        CompletePoint(0, s, -1);
    // Half measured: OFF and DC+ stored before the run was interrupted.
    g.MeasureData.SetModeData(1, 1, mmOff, 310, 310, -2, 40, true);
    g.MeasureData.SetModeData(1, 1, mmDcPlus, 310, 310, -2, 40, true);
    CompletePoint(1, 0, -1);

    ASSERT_EQ(logic.Start(), StartOk);
    EXPECT_EQ(logic.GetTemperatureIndex(), 1);
    EXPECT_EQ(logic.GetSampleIndex(), 1);
    EXPECT_EQ(link.PayloadsOf(26), std::vector<std::string>{"36.84 "});
    EXPECT_EQ(RunAndTrackPoints(), (std::vector<std::pair<int, int>>{{1, 1}, {1, 2}, {-1, -1}}));

    for (int m = 0; m < MeasureModeCount; ++m) {
        EXPECT_EQ(g.MeasureData.GetPoint(1, 1).Mode[m].dU, 2000 + 100 * m) << "mode " << m;
        EXPECT_EQ(g.MeasureData.GetPoint(1, 0).Mode[m].dU, -1) << "complete point untouched";
        EXPECT_EQ(g.MeasureData.GetPoint(0, 2).Mode[m].dU, -1) << "complete point untouched";
    }
}

TEST_F(Sequencer, StoreChangedUnderTheRunStopsItWithoutWritingElsewhere) {
    struct Case {
        const char* name;
        std::function<void(CMeasrueData&)> change;
        bool keepsRunning;
    };
    const Case cases[] = {
        {"current temperature deleted", [](CMeasrueData& d) { d.DeleteTemperature(1); }, false},
        {"earlier temperature deleted", [](CMeasrueData& d) { d.DeleteTemperature(0); }, false},
        {"store emptied", [](CMeasrueData& d) { d.ClearAll(); }, false},
        {"temperature appended", [](CMeasrueData& d) { d.AddTemperature(330); }, true},
        {"later temperature deleted", [](CMeasrueData& d) { d.DeleteTemperature(2); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g.MeasureData.ClearAll();
        AddTemperatures({300, 310, 320});
        for (std::size_t s = 0; s < 3; ++s)
            CompletePoint(0, s, -1);
        ASSERT_EQ(logic.Start(), StartOk);
        ASSERT_EQ(logic.GetTemperatureIndex(), 1);
        FeedUntil([&] { return Measured(1, 0, mmDcPlus); });

        c.change(g.MeasureData);
        std::vector<_sMeasureArray> before = g.MeasureData.Items;
        link.Sent.clear();
        logic.Process(Record());
        EXPECT_EQ(logic.IsRunning(), c.keepsRunning);
        if (!c.keepsRunning) {
            EXPECT_EQ(logic.GetTemperatureIndex(), -1);
            EXPECT_EQ(logic.GetSampleIndex(), -1);
            EXPECT_EQ(link.Ids(), (std::vector<int>{6, 22, 22}));
            for (int i = 0; i < 200; ++i) // no longer running: ignored
                logic.Process(Record());
            ASSERT_EQ(g.MeasureData.Items.size(), before.size());
            for (std::size_t t = 0; t < before.size(); ++t)
                for (std::size_t s = 0; s < before[t].Points.size(); ++s)
                    for (int m = 0; m < MeasureModeCount; ++m)
                        EXPECT_EQ(g.MeasureData.Items[t].Points[s].Mode[m].bMeasured,
                                  before[t].Points[s].Mode[m].bMeasured);
        }
        logic.Stop();
    }
}

TEST_F(Sequencer, StartDropsACountdownLeftByAStoppedRun) {
    AddTemperatures({300});
    ASSERT_EQ(logic.Start(), StartOk);
    FeedUntil([&] { return Measured(0, 0, mmOff); });
    ASSERT_EQ(logic.GetCountdown(), 20);
    logic.Stop();
    link.Sent.clear();
    ASSERT_EQ(logic.Start(), StartOk);
    EXPECT_EQ(logic.GetCountdown(), 0);
    EXPECT_EQ(logic.GetState(), lsWaitSetPoint);
    EXPECT_EQ(logic.GetMode(), mmOff);
    // The half-measured point is measured again from OFF.
    EXPECT_EQ(logic.GetSampleIndex(), 0);
}

TEST_F(Sequencer, StopWithoutARunStillSendsTheRestState) {
    logic.Stop();
    EXPECT_EQ(link.Ids(), (std::vector<int>{6, 22, 22}));
    EXPECT_FALSE(logic.IsRunning());
    logic.Process(Record()); // not running: nothing happens
    EXPECT_EQ(link.Sent.size(), 3u);
}

} // namespace

namespace {

// Whatever shows that the instrument is not in the commanded state, or that commands did not get
// through, abandons the point in progress: nothing of the disturbed records is stored, the commands
// go out again and the point is measured again from OFF.
TEST_F(Sequencer, InterruptedPointIsMeasuredAgainFromOffWithNothingDisturbedStored) {
    struct Case {
        const char* name;
        std::function<void(Sequencer&)> disturbance; // applied once DC+ is being averaged
        const char* notice;
    };
    auto records = [](std::function<void(_sTelemetry&)> f) {
        return [f](Sequencer& t) {
            t.disturb = [f](_sTelemetry& r) {
                f(r);
                r.U = 999999; // would show in the stored DC+ voltage if it were averaged
            };
            t.logic.Process(t.Record());
            t.disturb = nullptr;
        };
    };
    const Case cases[] = {
        {"restarted instrument: channel idle, current off, position 0",
         records([](_sTelemetry& r) { r = _sTelemetry{}; }),
         "instrument restarted; point 300 K, sample 1 measured again"},
        {"another sample selected", records([](_sTelemetry& r) { r.StatusB = 2; }),
         "instrument has sample position 2 selected instead of 1; point 300 K, sample 1 measured again"},
        {"current lost", records([](_sTelemetry& r) { r.I = 0; }),
         "instrument drives 0.00 mA instead of 40.00 mA (DC+); point 300 K, sample 1 measured again"},
        {"no answer for a while", [](Sequencer& t) { t.logic.Interrupt("instrument did not answer"); },
         "instrument did not answer; point 300 K, sample 1 measured again"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g.MeasureData.ClearAll();
        g.Samples[0]->SetUse(false);
        g.Samples[1]->SetDevId(1);
        g.Samples[2]->SetUse(false);
        AddTemperatures({300});
        ASSERT_EQ(logic.Start(), StartOk);
        FeedUntil([&] { return Measured(0, 1, mmOff) && logic.GetCountdown() == 0; });
        for (int i = 0; i < 10; ++i)
            logic.Process(Record());
        ASSERT_EQ(logic.GetMode(), mmDcPlus);
        logic.TakeNotices();

        c.disturbance(*this);
        EXPECT_EQ(logic.TakeNotices(), std::vector<std::string>{c.notice});
        EXPECT_EQ(logic.GetState(), lsResume);
        EXPECT_EQ(logic.GetMode(), mmOff);
        // The next record only carries the commands out again: sample, current, OFF, set point.
        link.Sent.clear();
        logic.Process(Record());
        EXPECT_EQ(link.Ids(), (std::vector<int>{18, 1, 6, 26}));
        EXPECT_EQ(logic.GetState(), lsWaitSetPoint);

        FeedToEnd();
        const _sMeasurePoint& p = g.MeasureData.GetPoint(0, 1);
        ASSERT_TRUE(p.IsComplete());
        for (int m = 0; m < MeasureModeCount; ++m)
            EXPECT_EQ(p.Mode[m].dU, 2000 + 100 * m) << "mode " << m;
        EXPECT_TRUE(logic.TakeNotices().empty());
    }
}

// A command whose exchange fails is sent again; only when every attempt fails is it an
// interruption, and the commands go out again with the next record.
TEST_F(Sequencer, FailedCommandsAreRetriedThenHandledAsAnInterruption) {
    AddTemperatures({300, 320});
    link.FailNext[26] = CProgrammLogic::kCommandAttempts - 1;
    ASSERT_EQ(logic.Start(), StartOk);
    EXPECT_EQ(link.PayloadsOf(26), std::vector<std::string>(CProgrammLogic::kCommandAttempts, "26.84 "));
    EXPECT_TRUE(logic.TakeNotices().empty());
    EXPECT_EQ(logic.GetState(), lsWaitSetPoint);

    // The set point of the second temperature is lost every time: the records of the first
    // temperature, whose set point is still "reached", are not taken for the second.
    FeedUntil([&] { return logic.GetSampleIndex() == 2 || !logic.IsRunning(); });
    link.FailNext[26] = CProgrammLogic::kCommandAttempts;
    FeedUntil([&] { return logic.GetState() == lsResume || !logic.IsRunning(); }, 2000);
    EXPECT_EQ(
        logic.TakeNotices(),
        std::vector<std::string>{
            "the instrument did not take the command set point; point 320 K, sample 0: commands sent again"});
    link.Sent.clear();
    logic.Process(Record());
    EXPECT_EQ(link.PayloadsOf(26), std::vector<std::string>{"46.84 "});
    FeedToEnd();
    EXPECT_TRUE(g.MeasureData.IsTemperatureDone(1));
    EXPECT_EQ(g.MeasureData.GetPoint(1, 0).Mode[mmOff].dT1, 320.25);

    // An instrument that never holds the commanded state ends the run instead of looping.
    g.MeasureData.ClearAll();
    AddTemperatures({300});
    disturb = [](_sTelemetry& r) { r.StatusB = 3; };
    ASSERT_EQ(logic.Start(), StartOk);
    FeedToEnd();
    const std::vector<std::string> notices = logic.TakeNotices();
    ASSERT_EQ(notices.size(), static_cast<std::size_t>(g.sRunCheck.InterruptionsPerPoint + 1));
    EXPECT_NE(notices.back().find("interrupted 11 times, the run is stopped"), std::string::npos)
        << notices.back();
    EXPECT_EQ(logic.GetStopReason(), notices.back());
    EXPECT_FALSE(g.MeasureData.GetPoint(0, 0).Mode[mmOff].bMeasured);
}

// A real instrument shows each command's effect some records late. The records a countdown or the
// set point wait drops prove nothing; the used ones and every record after the grace are judged.
// Whole runs with the source K records late finish without a notice, with nothing of another mode
// or sample in the store.
TEST_F(Sequencer, AnInstrumentThatActsRecordsLateIsMeasuredWithoutInterruptions) {
    g.Samples[1]->SetDevId(1);
    g.Samples[2]->SetDevId(2);
    g.Samples[2]->SetCurrent(25.0, usMilli);
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        g.MeasureData.ClearAll();
        AddTemperatures({300, 310});
        lag = k;
        shown.clear();
        ASSERT_EQ(logic.Start(), StartOk);
        FeedToEnd();
        EXPECT_EQ(logic.TakeNotices(), std::vector<std::string>{});
        EXPECT_EQ(logic.GetStopReason(), "");
        for (std::size_t t = 0; t < 2; ++t)
            for (std::size_t s = 0; s < 3; ++s) {
                const _sMeasurePoint& p = g.MeasureData.GetPoint(t, s);
                ASSERT_TRUE(p.IsComplete());
                for (int m = 0; m < MeasureModeCount; ++m) {
                    EXPECT_EQ(p.Mode[m].dU, 1000 * (s + 1) + 100 * m) << t << "/" << s << " mode " << m;
                    EXPECT_EQ(p.Mode[m].dI, m == mmOff ? 0.0 : g.Samples[s]->GetCurrent(usMilli));
                    EXPECT_FLOAT_EQ(p.Mode[m].dT1, 300.25f + 10.0f * static_cast<float>(t));
                }
            }
    }
    lag = 0;
}

// "Set point reached" is the flag and the channel within the tolerance together: a flag with the
// channel elsewhere is waited out (said once when it lasts), and the tolerance is a setting.
TEST_F(Sequencer, AFlagWithTheChannelOffTheSetPointIsWaitedOutNotAnInterruption) {
    g.Samples[1]->SetUse(false);
    g.Samples[2]->SetUse(false);
    AddTemperatures({300});
    disturb = [](_sTelemetry& r) { r.Pid[0].T = 302.5f; };
    ASSERT_EQ(logic.Start(), StartOk);
    for (int i = 0; i < 200; ++i)
        logic.Process(Record());
    EXPECT_EQ(logic.GetState(), lsWaitSetPoint);
    const std::vector<std::string> notices = logic.TakeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0],
              "instrument reports the set point reached at 302.50 K, 2.50 K from 300.00 K; waiting "
              "until it is within 2 K (sRunCheck.SetPointTolerance in the settings)");

    logic.Stop();
    g.sRunCheck.SetPointTolerance = 3.0;
    ASSERT_EQ(logic.Start(), StartOk);
    FeedToEnd();
    EXPECT_TRUE(g.MeasureData.GetPoint(0, 0).IsComplete());
    EXPECT_TRUE(logic.TakeNotices().empty());
    disturb = nullptr;
}

// The limit of interruptions holds over the whole point: an instrument that drives no current in
// DC+ gets OFF stored again and again, and the run still stops after the allowed number.
TEST_F(Sequencer, InterruptionsOfAPointAreCountedAcrossStoredModesUpToTheLimit) {
    for (const int allowed : {10, 2}) {
        SCOPED_TRACE(allowed);
        g.sRunCheck.InterruptionsPerPoint = allowed;
        g.MeasureData.ClearAll();
        AddTemperatures({300});
        disturb = [this](_sTelemetry& r) {
            if (logic.GetMode() == mmDcPlus)
                r.I = 0;
        };
        ASSERT_EQ(logic.Start(), StartOk);
        FeedUntil([&] { return !logic.IsRunning(); }, 20000);
        const std::vector<std::string> notices = logic.TakeNotices();
        ASSERT_EQ(notices.size(), static_cast<std::size_t>(allowed + 1));
        EXPECT_EQ(
            notices.front(),
            "instrument drives 0.00 mA instead of 40.00 mA (DC+); point 300 K, sample 0 measured again");
        EXPECT_EQ(logic.GetStopReason(),
                  "instrument drives 0.00 mA instead of 40.00 mA (DC+); point 300 K, sample 0 interrupted " +
                      std::to_string(allowed + 1) +
                      " times, the run is stopped (sRunCheck.InterruptionsPerPoint in the settings allows " +
                      std::to_string(allowed) + ")");
        EXPECT_TRUE(Measured(0, 0, mmOff));
        EXPECT_FALSE(Measured(0, 0, mmDcPlus));
        // Rest state sent; the next Start forgets the reason.
        disturb = nullptr;
        EXPECT_EQ(logic.GetTemperatureIndex(), -1);
    }
}
} // namespace

namespace {

// Work that cannot be measured is refused before anything is sent, naming what is wrong: a set
// point is never sent outside Tmin..Tmax, a sample is never measured with a senseless description.
TEST_F(Sequencer, StartRefusesWorkThatCannotBeMeasured) {
    struct Case {
        const char* name;
        std::function<void(Sequencer&)> spoil;
        const char* error;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"Tref above Tmax", [](Sequencer& f) { f.g.MeasureData.Items[1].dTref = 5000; },
         "the reference temperature 5000 K lies outside the limits 220 K to 400 K"},
        {"Tref negative", [](Sequencer& f) { f.g.MeasureData.Items[1].dTref = -5; },
         "temperature -5 K lies outside"},
        {"Tref not a number", [nan](Sequencer& f) { f.g.MeasureData.Items[0].dTref = nan; },
         "temperature nan K"},
        {"current not a number", [nan](Sequencer& f) { f.g.Samples[1]->SetCurrent(nan, usMilli); },
         "sample 1 cannot be measured: its current is nan mA; a positive number is needed"},
        {"no current", [](Sequencer& f) { f.g.Samples[2]->SetCurrent(0, usMilli); },
         "sample 2 cannot be measured: its current is 0 mA"},
        {"channel above 255", [](Sequencer& f) { f.g.Samples[1]->SetDevId(256); },
         "sample 1 cannot be measured: its channel number 256 lies outside 0 to 255"},
        {"channel negative", [](Sequencer& f) { f.g.Samples[1]->SetDevId(-1); }, "channel number -1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g.MeasureData.ClearAll();
        AddTemperatures({300, 310});
        DescribeSamples(g);
        for (std::size_t s = 0; s < g.Samples.size(); ++s) {
            g.Samples[s]->SetDevId(static_cast<std::int32_t>(s));
            g.Samples[s]->SetCurrent(40, usMilli);
        }
        c.spoil(*this);
        link.Sent.clear();
        EXPECT_EQ(logic.Start(), StartNotMeasurable);
        EXPECT_NE(logic.GetStartError().find(c.error), std::string::npos) << logic.GetStartError();
        EXPECT_FALSE(logic.IsRunning());
        EXPECT_TRUE(link.Sent.empty());
    }

    // What is finished or not in use is not sent, so it does not stand in the way.
    g.MeasureData.ClearAll();
    AddTemperatures({300, 310});
    DescribeSamples(g);
    g.Samples[1]->SetDevId(1);
    g.MeasureData.Items[0].dTref = 5000;
    for (std::size_t s = 0; s < 3; ++s)
        CompletePoint(0, s, 1);
    g.Samples[2]->SetUse(false);
    g.Samples[2]->SetCurrent(std::numeric_limits<double>::quiet_NaN(), usMilli);
    EXPECT_EQ(logic.Start(), StartOk) << logic.GetStartError();
    EXPECT_EQ(logic.GetStartError(), "");
    logic.Stop();

    // The size never reaches the instrument: a sample without one (a fresh window's) is measured
    // and evaluated once its size is entered.
    g.MeasureData.ClearAll();
    AddTemperatures({300});
    for (auto* sample : g.Samples) {
        *sample = CSample();
        sample->SetCurrent(40, usMilli);
        sample->SetUse(true);
    }
    g.Samples[1]->SetWireD(std::numeric_limits<double>::infinity(), usMilli);
    EXPECT_EQ(logic.Start(), StartOk) << logic.GetStartError();
    FeedToEnd();
    EXPECT_TRUE(g.MeasureData.IsTemperatureDone(0));
}

} // namespace
