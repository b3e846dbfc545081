/*
 * Tests CValueAvr, a fixed-capacity store of the newest values with a mean and indexed access,
 * oldest first. They also test ReadingSpread, which returns a standard deviation and a standard
 * error for a series and accepts the averager's Values().
 */
#include "conditioning/cvalueavr.h"

#include <gtest/gtest.h>

using namespace qm;

TEST(CValueAvr, KeepsTheNewestValuesUpToCapacity) {
    // Four values into capacity 3: the 1.0 is dropped, leaving 2, 3 and 4, whose mean is 3.
    CValueAvr<double> avr(3);
    for (double v : {1.0, 2.0, 3.0, 4.0})
        avr.Add(v);
    EXPECT_EQ(avr.Count(), 3u);
    EXPECT_DOUBLE_EQ(avr.Mean(), 3.0);
    // Index 0 is the oldest value still kept.
    EXPECT_EQ(avr.At(0), 2.0);
    EXPECT_EQ(avr.At(2), 4.0);

    // Clear empties the values but keeps the capacity it was built with.
    avr.Clear();
    EXPECT_EQ(avr.Count(), 0u);
    EXPECT_EQ(avr.Capacity(), 3u);
}

TEST(CValueAvr, CapacityOneReplacesEveryValue) {
    CValueAvr<double> avr(1);
    avr.Add(5.0);
    avr.Add(7.0);
    EXPECT_EQ(avr.Count(), 1u);
    EXPECT_EQ(avr.Mean(), 7.0);
}

TEST(CValueAvr, AtPastTheEndThrowsIndexOutOfRange) {
    CValueAvr<double> avr(4);
    avr.Add(1.0);
    avr.Add(2.0);
    try {
        // Count() is the first index past the last value. Both the exception type and its exact
        // text are checked.
        avr.At(avr.Count());
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Index out of range");
    }
}

#include "conditioning/ureadingspread.h"

#include <cmath>
#include <vector>

// The standard error never claims more than successive readings show: independent scatter gives
// sd / sqrt(n); a drift inside the window (correlated readings) gives the larger batch-means error.
TEST(ReadingSpread, PlainErrorForScatterAndBatchMeansForADrift) {
    // An empty series gives an error of 0, and one value gives a deviation of 0 instead of
    // dividing by n - 1 = 0.
    EXPECT_EQ(ReadingSpread(std::vector<double>{}).dSem, 0.0);
    EXPECT_EQ(ReadingSpread(std::vector<double>{5.0}).dSd, 0.0);
    const _sReadingSpread constant = ReadingSpread(std::vector<double>(50, 300.0));
    EXPECT_EQ(constant.dSd, 0.0);
    EXPECT_EQ(constant.dSem, 0.0);

    std::vector<double> alternating(50);
    for (std::size_t i = 0; i < alternating.size(); ++i)
        alternating[i] = 300.0 + (i % 2 == 0 ? 0.01 : -0.01);
    const _sReadingSpread scatter = ReadingSpread(alternating);
    // Each value is 0.01 from the mean of 300. The squares sum to 50e-4, and dividing by n - 1 =
    // 49 gives 0.01·sqrt(50/49).
    EXPECT_NEAR(scatter.dSd, 0.01 * std::sqrt(50.0 / 49.0), 1e-12);
    EXPECT_NEAR(scatter.dSem, scatter.dSd / std::sqrt(50.0), 1e-12);

    std::vector<double> drift(50);
    for (std::size_t i = 0; i < drift.size(); ++i)
        drift[i] = 300.0 + 0.001 * static_cast<double>(i);
    const _sReadingSpread settling = ReadingSpread(drift);
    // A steady rise of 0.001 per reading must give an error above twice the plain sd/sqrt(50).
    EXPECT_GT(settling.dSem, 2.0 * settling.dSd / std::sqrt(50.0));

    // Works on the averager's own values, oldest first.
    CValueAvr<double> avr(4);
    for (double v : {1.0, 2.0, 3.0, 4.0, 5.0})
        avr.Add(v);
    // Capacity 4 keeps 2, 3, 4 and 5. Their mean is 3.5, the squared deviations sum to 5, and 5/3
    // under the root gives the expected sd.
    EXPECT_NEAR(ReadingSpread(avr.Values()).dSd, std::sqrt(5.0 / 3.0), 1e-12);
}
