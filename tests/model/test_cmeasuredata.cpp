/*
 * Checks the measurement store, which holds a list of reference temperatures with one point per
 * sample under each. Each point holds per-mode results and an ambient temperature. The fixture
 * adds each temperature and then its points right away, because AddPoint with no temperature
 * stored adds nothing. Reads outside the stored indexes give neutral values, and writes outside
 * them are dropped. A temperature counts as done once every point whose sample is in use is
 * complete.
 */
#include "model/cmeasuredata.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {
// A store of the given reference temperatures with one point per sample, as planning makes it.
struct StoreFixture : ::testing::Test {
    // Three samples with device ids 0 to 2, all in use, so each temperature gets three points.
    CSample samples[3];
    CMeasrueData store;

    StoreFixture() {
        for (int i = 0; i < 3; ++i) {
            samples[i].SetDevId(i);
            samples[i].SetUse(true);
        }
    }
    // Appends one temperature, then one point for each of the three samples.
    void Add(double tref) {
        store.AddTemperature(tref);
        for (auto& s : samples)
            store.AddPoint(&s);
    }
    // Marks every mode of point p at temperature t as measured, because a point is complete only
    // when all MeasureModeCount modes are.
    void Complete(std::size_t t, std::size_t p) {
        for (int m = 0; m < MeasureModeCount; ++m)
            store.SetModeData(t, p, m, 300, 301, 10, 40, true);
    }
};
} // namespace

TEST_F(StoreFixture, EmptyStoreGivesNeutralValues) {
    EXPECT_EQ(store.GetTemperatureCount(), 0u);
    // An empty store reports the starting bounds of its Tref range, 1000 for the minimum and 0 for
    // the maximum. Since it has no points, every temperature index counts as done.
    EXPECT_EQ(store.GetTrefMin(), 1000.0);
    EXPECT_EQ(store.GetTrefMax(), 0.0);
    EXPECT_EQ(store.GetTamb(0, 0), -1.0);
    EXPECT_EQ(store.GetTref(0), 0.0);
    EXPECT_EQ(store.GetPointCount(0), 0u);
    EXPECT_TRUE(store.IsTemperatureDone(0));
    store.AddPoint(&samples[0]); // no temperature to add it to
    EXPECT_EQ(store.GetTemperatureCount(), 0u);
}

TEST_F(StoreFixture, TrefRangeStartsFromItsBounds) {
    // A single 1200 raises only the maximum. The minimum keeps its start of 1000 because 1200 is
    // not below it.
    Add(1200.0);
    EXPECT_EQ(store.GetTrefMin(), 1000.0);
    EXPECT_EQ(store.GetTrefMax(), 1200.0);
    // ClearAll resets the range as well, so 350 and then 300 give exactly 300 to 350.
    store.ClearAll();
    Add(350.0);
    Add(300.0);
    EXPECT_EQ(store.GetTrefMin(), 300.0);
    EXPECT_EQ(store.GetTrefMax(), 350.0);
}

TEST_F(StoreFixture, OutOfRangeReadsAndWrites) {
    Add(300.0);
    EXPECT_EQ(store.GetPointCount(0), 3u);
    // Point index 3 is one past the three points of temperature 0, so reading its ambient value
    // gives -1.
    EXPECT_EQ(store.GetTamb(0, 3), -1.0);
    EXPECT_EQ(store.GetTref(1), 0.0);
    EXPECT_EQ(store.GetPointCount(1), 0u);
    EXPECT_TRUE(store.IsTemperatureDone(5));

    // None of these writes reaches a stored point: points 3 and 7 do not exist, and modes 4 and -1
    // are outside the mode indexes.
    store.SetTamb(0, 3, 5.0);
    store.SetModeData(0, 7, mmOff, 1, 2, 3, 4, true);
    store.SetModeData(0, 0, 4, 1, 2, 3, 4, true); // mode 4 does not exist
    store.SetModeData(0, 0, -1, 1, 2, 3, 4, true);
    for (const auto& mode : store.GetPoint(0, 0).Mode)
        EXPECT_FALSE(mode.bMeasured);

    // A null sample is not stored as a point.
    store.AddPoint(nullptr);
    EXPECT_EQ(store.GetPointCount(0), 3u);
}

TEST_F(StoreFixture, BlankPointsAreSeparateAndStayBlank) {
    const CMeasrueData& readOnly = store;
    // GetPoint with indexes past the end returns a blank point instead of failing. The writable
    // blank may be changed, but the const blank and the next writable blank still come back
    // zeroed.
    _sMeasurePoint& writable = store.GetPoint(4, 0);
    EXPECT_EQ(writable.pSample, nullptr);
    writable.Mode[mmOff].dT1 = 123.0;
    writable.dTamb = 7.0;

    const _sMeasurePoint& blank = readOnly.GetPoint(4, 0);
    EXPECT_EQ(blank.pSample, nullptr);
    EXPECT_FALSE(blank.IsComplete());
    EXPECT_EQ(blank.Mode[mmOff].dT1, 0.0);
    EXPECT_EQ(blank.dTamb, 0.0);
    // The next writable blank does not carry what was written into the last one.
    EXPECT_EQ(store.GetPoint(9, 9).Mode[mmOff].dT1, 0.0);
}

TEST_F(StoreFixture, DoneFollowsUseOfEachSample) {
    Add(300.0);
    // With all three samples in use and no results, temperature 0 is not done. Once no sample is
    // in use it is done, so points of unused samples do not count.
    EXPECT_FALSE(store.IsTemperatureDone(0));
    for (auto& s : samples)
        s.SetUse(false);
    EXPECT_TRUE(store.IsTemperatureDone(0));

    samples[1].SetUse(true);
    EXPECT_FALSE(store.IsTemperatureDone(0));
    // Only mode OFF is measured for point 1, which is not enough. After Complete sets all modes,
    // the point is complete, and because the other samples are unused the temperature is done.
    store.SetModeData(0, 1, mmOff, 300, 301, 0, 0, true);
    EXPECT_FALSE(store.IsTemperatureDone(0)) << "one mode is not a complete point";
    Complete(0, 1);
    EXPECT_TRUE(store.GetPoint(0, 1).IsComplete());
    EXPECT_TRUE(store.IsTemperatureDone(0));
}

TEST_F(StoreFixture, DeleteMovesLaterTemperaturesDown) {
    Add(300.0);
    Add(310.0);
    Add(320.0);
    Complete(1, 2);
    store.SetTamb(1, 2, 299.5);

    // Deleting temperature 0 moves 310 and 320 to indexes 0 and 1. Each keeps its points, results,
    // ambient value and sample pointer.
    store.DeleteTemperature(0);
    ASSERT_EQ(store.GetTemperatureCount(), 2u);
    EXPECT_EQ(store.GetTref(0), 310.0);
    EXPECT_EQ(store.GetPointCount(0), 3u);
    EXPECT_TRUE(store.GetPoint(0, 2).IsComplete());
    EXPECT_FALSE(store.GetPoint(0, 1).IsComplete());
    EXPECT_EQ(store.GetTamb(0, 2), 299.5);
    EXPECT_EQ(store.GetPoint(0, 2).pSample, &samples[2]);

    store.DeleteTemperature(2); // past the end: nothing happens
    EXPECT_EQ(store.GetTemperatureCount(), 2u);
}

TEST(MeasureMode, LabelsFollowTheModeIndex) {
    // Each mode constant gives the label at its own index.
    EXPECT_STREQ(MeasureModeLabel(mmOff), "OFF");
    EXPECT_STREQ(MeasureModeLabel(mmDcPlus), "DC+");
    EXPECT_STREQ(MeasureModeLabel(mmDcMinus), "DC-");
    EXPECT_STREQ(MeasureModeLabel(mmAc), "AC");
}
