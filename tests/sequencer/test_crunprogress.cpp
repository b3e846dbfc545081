/*
 * Checks CRunProgress and its text forms on three temperatures by three samples, with sample 1 out
 * of use. CountPoints counts only samples in use, and an estimate rests only on points finished
 * since Begin. Get names the point a running CProgrammLogic is at, and the Format functions round
 * time up to whole minutes.
 */
#include "model/uglobal.h"
#include "sequencer/cprogrammlogic.h"
#include "sequencer/crunprogress.h"
#include "support/describedsamples.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

// Three samples, sample 1 not in use; temperatures 300, 310, 320 K.
class RunProgress : public ::testing::Test {
protected:
    TempDir dir;
    GlobalValue g{dir / "absent.INI"};
    CProgrammLogic logic{g};

    RunProgress() {
        g.bWriteBackAtExit = false;
        DescribeSamples(g);
        for (double t : {300.0, 310.0, 320.0}) {
            g.MeasureData.AddTemperature(t);
            for (auto* sample : g.Samples)
                g.MeasureData.AddPoint(sample);
        }
        g.Samples[1]->SetUse(false);
    }
    // Marks all MeasureModeCount modes of point j at temperature t as measured, which these tests
    // treat as a finished point.
    void Complete(std::size_t t, std::size_t j) {
        for (int m = 0; m < MeasureModeCount; ++m)
            g.MeasureData.SetModeData(t, j, m, 300, 300, 1, 1, true);
    }
};

TEST_F(RunProgress, CountsThePointsOfTheSamplesInUse) {
    Complete(0, 0);
    // Total is 3 temperatures times the 2 samples in use, 6; point (0,1) belongs to sample 1, so
    // done stays 1.
    Complete(0, 1); // a sample not in use counts neither way
    int done = 0, total = 0;
    CRunProgress::CountPoints(g, done, total);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(total, 6);
}

TEST_F(RunProgress, EstimatesFromThePointsFinishedInThisRunOnly) {
    // Taken up again: two points were measured in an earlier run and must not count as fast ones.
    Complete(0, 0);
    Complete(0, 2);
    // Both points were finished before Begin, so they count in iDone but give no rate: a minute
    // later there is still no estimate.
    CRunProgress run(g, logic);
    run.Begin(1000);
    _sRunProgress p = run.Get(1000 + 60000);
    EXPECT_EQ(p.iDone, 2);
    EXPECT_EQ(p.iTotal, 6);
    EXPECT_FALSE(p.bEstimate);
    EXPECT_EQ(FormatRunProgress(p), "2/6 points, time left not known yet");
    EXPECT_EQ(FormatRunProgress(p, false, true), "2/6 points, instrument time left not known yet");

    // One point in 20 minutes, three to go: about an hour.
    Complete(1, 0);
    // Point (1,0) is the only one finished since Begin, 20 minutes in, so the rate is 20 minutes
    // per point with 3 to go: 3 × 20 × 60000 ms.
    p = run.Get(1000 + 20 * 60000);
    ASSERT_TRUE(p.bEstimate);
    EXPECT_EQ(p.iRemainingMs, 3 * 20 * 60000);
    EXPECT_EQ(FormatRunProgress(p), "3/6 points, about 1h 00m left");
    EXPECT_EQ(FormatRunProgress(p, false, true), "3/6 points, about 1h 00m of instrument time left");

    // All done, or the final line: the time taken.
    Complete(1, 2);
    Complete(2, 0);
    Complete(2, 2);
    // 61 minutes and 1 ms after Begin rounds up to 1h 02m.
    p = run.Get(1000 + 61 * 60000 + 1);
    EXPECT_EQ(FormatRunProgress(p), "6/6 points, 1h 02m");
    EXPECT_EQ(FormatRunProgress(p, true, true), "6/6 points, 1h 02m of instrument time");
}

TEST_F(RunProgress, NamesThePointBeingMeasured) {
    logic.Start();
    ASSERT_TRUE(logic.IsRunning());
    CRunProgress run(g, logic);
    run.Begin(0);
    const _sRunProgress p = run.Get(0);
    EXPECT_TRUE(p.bRunning);
    EXPECT_EQ(p.iTemperature, 0);
    EXPECT_EQ(p.dTref, 300.0);
    EXPECT_EQ(p.iSample, 0);
    EXPECT_EQ(FormatRunProgress(p), "0/6 points, T = 300.00 K, sample 0, OFF, time left not known yet");
    logic.Stop();
    EXPECT_EQ(run.Get(0).iTemperature, -1);
}

TEST(RunDuration, RoundsUpToWholeMinutes) {
    EXPECT_EQ(FormatRunDuration(0), "0h 00m");
    EXPECT_EQ(FormatRunDuration(1), "0h 01m");
    EXPECT_EQ(FormatRunDuration(60000), "0h 01m");
    // 7 h 5 min plus 1 ms rounds up to 7h 06m; a negative time gives 0h 00m.
    EXPECT_EQ(FormatRunDuration(7 * 3600000LL + 5 * 60000 + 1), "7h 06m");
    EXPECT_EQ(FormatRunDuration(-5), "0h 00m");
}

} // namespace
