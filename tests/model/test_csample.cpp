/*
 * Checks that a new sample is unused and zeroed, and that its accessors convert between base units
 * and milli units: a factor of 1000 for lengths and current and a million for area.
 */
#include "model/csample.h"

#include <gtest/gtest.h>

using namespace qm;

TEST(CSample, NewSampleIsBlankAndUnused) {
    CSample s;
    EXPECT_FALSE(s.GetUse());
    EXPECT_EQ(s.GetA(usBase), 0.0);
    EXPECT_EQ(s.GetCurrent(usMilli), 0.0);
}

TEST(CSample, MilliAccessorsConvertBothWays) {
    CSample s;
    s.SetA(2.5, usMilli);
    EXPECT_DOUBLE_EQ(s.GetA(usMilli), 2.5);
    // 2.5 in milli units is stored as 0.0025 in base units.
    EXPECT_DOUBLE_EQ(s.GetA(usBase), 0.0025);

    s.SetA(2.0, usMilli);
    s.SetB(3.0, usMilli);
    EXPECT_DOUBLE_EQ(s.GetArea(usMilli), 6.0);
    // Area is A times B, so 2 by 3 in milli units gives 6, which is 0.002 times 0.003 = 6e-6 in
    // base units.
    EXPECT_DOUBLE_EQ(s.GetArea(usBase), 6e-6);

    s.SetCurrent(40.0, usMilli);
    // dCurrent holds the base value directly, so 40 in milli units is stored as 0.040.
    EXPECT_DOUBLE_EQ(s.dCurrent, 0.040);
    s.SetWireL(20.0, usMilli);
    s.SetWireD(0.05, usMilli);
    s.SetL(4.0, usBase);
    EXPECT_DOUBLE_EQ(s.GetWireL(usBase), 0.020);
    EXPECT_DOUBLE_EQ(s.GetWireD(usBase), 0.00005);
    // L set as 4 in base units reads back as 4000 in milli units.
    EXPECT_DOUBLE_EQ(s.GetL(usMilli), 4000.0);
}
