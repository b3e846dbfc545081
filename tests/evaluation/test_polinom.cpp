#include "evaluation/ccalcpolinom.h"
#include "evaluation/polinom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace qm;

namespace {

std::vector<double> CoefsOf(const CCalcPolinom& poly) {
    std::vector<double> c(static_cast<std::size_t>(poly.GetDegree()) + 1, 0.0);
    poly.GetCoefs(c.data());
    return c;
}

void ExpectAllFinite(const CCalcPolinom& poly) {
    for (double c : poly.Coefs())
        EXPECT_TRUE(std::isfinite(c));
    EXPECT_TRUE(std::isfinite(poly.GetRms()));
}

std::string OutOfRangeText(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::out_of_range& e) {
        return e.what();
    }
    return "no error";
}

} // namespace

TEST(CCalcPolinom, DegreeZeroIsTheMeanWithItsRmsDeviation) {
    CCalcPolinom poly;
    const std::vector<double> x = {1.0, 2.0, 3.0};
    const std::vector<double> y = {2.0, 4.0, 9.0};
    ASSERT_TRUE(poly.Fit(0, x, y));
    ASSERT_EQ(poly.Coefs().size(), 1u);
    EXPECT_DOUBLE_EQ(poly.Coefs()[0], 5.0);
    EXPECT_NEAR(poly.GetRms(), 2.9439, 5e-5);
    EXPECT_DOUBLE_EQ(poly.Calc(-100.0), 5.0);
}

TEST(CCalcPolinom, ExactPolynomialsAreRecovered) {
    struct Case {
        int degree;
        std::vector<double> x, y, coefs;
        double at3;
    };
    const Case cases[] = {
        {1, {1.0, 2.0}, {1.0, 3.0}, {2.0, -1.0}, 5.0},
        {2, {0.0, 1.0, 2.0}, {1.0, 2.0, 5.0}, {1.0, 0.0, 1.0}, 10.0},
        // The order of the points does not matter.
        {2, {2.0, 0.0, 1.0}, {5.0, 1.0, 2.0}, {1.0, 0.0, 1.0}, 10.0},
        {3, {-1.0, 0.0, 1.0, 2.0, 4.0}, {0.0, 0.0, 0.0, 6.0, 60.0}, {1.0, 0.0, -1.0, 0.0}, 24.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("degree " + std::to_string(c.degree));
        CCalcPolinom poly;
        ASSERT_TRUE(poly.Fit(c.degree, c.x, c.y));
        EXPECT_TRUE(poly.IsFitted());
        const std::vector<double> got = CoefsOf(poly);
        for (std::size_t i = 0; i < c.coefs.size(); ++i)
            EXPECT_NEAR(got[i], c.coefs[i], 1e-12) << "coefficient " << i;
        EXPECT_NEAR(poly.Calc(3.0), c.at3, 1e-12);
        EXPECT_NEAR(poly.GetRms(), 0.0, 1e-12);
    }
}

TEST(CCalcPolinom, AllXZeroLeavesTheZeroPolynomialAndNoUsableFit) {
    CCalcPolinom poly;
    const std::vector<double> x = {0.0, 0.0, 0.0};
    const std::vector<double> y = {1.0, 2.0, 2.0};
    EXPECT_FALSE(poly.Fit(3, x, y));
    EXPECT_FALSE(poly.IsFitted());
    EXPECT_EQ(poly.GetDegree(), 3);
    EXPECT_EQ(poly.GetCount(), 3u);
    EXPECT_EQ(CoefsOf(poly), std::vector<double>(4, 0.0));
    EXPECT_EQ(poly.Calc(0.0), 0.0);
    EXPECT_EQ(poly.Calc(250.0), 0.0);
    EXPECT_DOUBLE_EQ(poly.GetRms(), std::sqrt(9.0 / 3.0));
}

// Too few distinct temperatures for the degree, or values whose powers overflow: the points are
// kept, the coefficients stay finite, and the polynomial says it has no curve.
TEST(CCalcPolinom, SingularFitsKeepPointsAndFiniteCoefficients) {
    struct Case {
        const char* name;
        int degree;
        std::vector<double> x, y;
    };
    const Case cases[] = {
        {"one point, degree 5", 5, {300.0}, {2e-4}},
        {"all x equal, degree 2", 2, {300.0, 300.0, 300.0, 300.0}, {1.0, 2.0, 3.0, 4.0}},
        {"two temperatures, degree 5", 5, {300.0, 300.0, 350.0, 350.0}, {1.0, 1.1, 2.0, 2.1}},
        {"powers overflow", 2, {1e200, 2e200, 3e200}, {1.0, 2.0, 3.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCalcPolinom poly;
        EXPECT_FALSE(poly.Fit(c.degree, c.x, c.y));
        EXPECT_FALSE(poly.IsFitted());
        EXPECT_EQ(poly.GetCount(), c.x.size());
        EXPECT_EQ(poly.GetX(c.x.size() - 1), c.x.back());
        EXPECT_EQ(poly.Coefs().size(), static_cast<std::size_t>(c.degree) + 1);
        ExpectAllFinite(poly);
        EXPECT_EQ(poly.Calc(c.x[0]), 0.0);
    }
}

TEST(CCalcPolinom, CountAndIndexFollowTheLastFit) {
    CCalcPolinom poly;
    EXPECT_EQ(poly.GetCount(), 0u);
    EXPECT_FALSE(poly.IsFitted());
    EXPECT_EQ(poly.Calc(1.0), 0.0);
    EXPECT_EQ(OutOfRangeText([&] { poly.GetX(0); }), "Index out of the range");

    const std::vector<double> x5 = {1.0, 2.0, 3.0, 4.0, 5.0};
    const std::vector<double> y5 = {1.0, 4.0, 9.0, 16.0, 25.0};
    ASSERT_TRUE(poly.Fit(2, x5, y5));
    EXPECT_EQ(poly.GetCount(), 5u);
    EXPECT_EQ(poly.GetY(4), 25.0);

    const std::vector<double> x3 = {10.0, 20.0, 30.0};
    const std::vector<double> y3 = {1.0, 2.0, 4.0};
    ASSERT_TRUE(poly.Fit(1, x3, y3));
    EXPECT_EQ(poly.GetCount(), 3u);
    EXPECT_EQ(poly.GetX(2), 30.0);
    EXPECT_EQ(poly.GetY(2), 4.0);
    EXPECT_EQ(OutOfRangeText([&] { poly.GetX(3); }), "Index out of the range");
    EXPECT_EQ(OutOfRangeText([&] { poly.GetX(4); }), "Index out of the range");
    EXPECT_EQ(OutOfRangeText([&] { poly.GetY(3); }), "Index out of the range");

    // No points at all: nothing to index, no curve.
    EXPECT_FALSE(poly.Fit(1, nullptr, 0, nullptr));
    EXPECT_EQ(poly.GetCount(), 0u);
    EXPECT_THROW(poly.GetY(0), std::out_of_range);
}

TEST(CCalcPolinom, GetCoefsWritesExactlyDegreePlusOneValues) {
    CCalcPolinom poly;
    const std::vector<double> x = {0.0, 1.0, 2.0, 3.0, 4.0};
    const std::vector<double> y = {1.0, 0.0, 5.0, 2.0, 7.0};
    ASSERT_TRUE(poly.Fit(3, x, y));
    std::vector<double> out(6, -99.0);
    poly.GetCoefs(out.data());
    EXPECT_NE(out[3], -99.0);
    EXPECT_EQ(out[4], -99.0);

    // A never-fitted polynomial, or one whose degree was changed since its fit, copies nothing:
    // the caller's array is sized for a degree the coefficients do not have.
    std::vector<double> none(8, -99.0);
    CCalcPolinom().GetCoefs(none.data());
    poly.SetDegree(5);
    poly.GetCoefs(none.data());
    EXPECT_EQ(none, std::vector<double>(8, -99.0));
    EXPECT_FALSE(poly.IsFitted());
    EXPECT_NE(poly.Calc(2.0), 0.0); // still the degree-3 curve
}

TEST(CCalcPolinom, RefusesAbsurdDegreesWithoutAllocating) {
    CCalcPolinom poly;
    const std::vector<double> x = {1.0, 2.0};
    const std::vector<double> y = {1.0, 2.0};
    for (int degree : {-1, CCalcPolinom::MaxDegree + 1, 2147483647}) {
        EXPECT_FALSE(poly.Fit(degree, x, y));
        EXPECT_EQ(poly.GetCount(), 2u);
        EXPECT_TRUE(poly.Coefs().empty());
        EXPECT_EQ(poly.Calc(1.0), 0.0);
    }
}

// Property fits over a realistic temperature range stay accurate at the highest degree offered.
TEST(CCalcPolinom, DegreeFiveOverTemperatures) {
    std::vector<double> x, y;
    for (double t = 220.0; t <= 400.0; t += 10.0) {
        x.push_back(t);
        const double u = (t - 300.0) / 100.0;
        y.push_back(2e-4 + 3e-5 * u - 1e-5 * u * u + 4e-6 * u * u * u * u * u);
    }
    CCalcPolinom poly;
    ASSERT_TRUE(poly.Fit(5, x, y));
    for (std::size_t k = 0; k < x.size(); ++k)
        EXPECT_NEAR(poly.Calc(x[k]), y[k], 1e-9 * 2e-4) << "at " << x[k];
    EXPECT_LT(poly.GetRms(), 1e-12);
}

TEST(CCalcPolinom, FallsBackToTheHighestDegreeThePointsAllow) {
    // Three temperatures on a parabola: degree 5 cannot be fitted, degree 2 goes through them.
    const std::vector<double> x{300, 310, 320, 310};
    const std::vector<double> y{1, 4, 9, 4};
    CCalcPolinom poly;
    EXPECT_FALSE(poly.Fit(5, x, y));
    EXPECT_EQ(DistinctXCount(poly), 3u);
    EXPECT_EQ(FitHighestUsableDegree(poly), 2);
    EXPECT_TRUE(poly.IsFitted());
    EXPECT_EQ(poly.GetDegree(), 2);
    EXPECT_EQ(poly.GetCount(), 4u) << "the points stay";
    EXPECT_NEAR(poly.Calc(315), 6.25, 1e-9);

    // A fit of its own degree is kept; one point gives a constant; no points give nothing.
    EXPECT_EQ(FitHighestUsableDegree(poly), 2);
    CCalcPolinom one;
    one.Fit(3, std::vector<double>{300}, std::vector<double>{7});
    EXPECT_EQ(FitHighestUsableDegree(one), 0);
    EXPECT_DOUBLE_EQ(one.Calc(350), 7.0);
    CCalcPolinom none;
    none.Fit(3, std::vector<double>{}, std::vector<double>{});
    EXPECT_EQ(FitHighestUsableDegree(none), -1);
    EXPECT_FALSE(none.IsFitted());
}

TEST(Polinom, SolveLinearExchangesRowsOnlyForAZeroPivot) {
    const double m[] = {0.0, 2.0, 1.0, 1.0};
    const double b[] = {4.0, 5.0};
    double c[2] = {0.0, 0.0};
    ASSERT_TRUE(SolveLinear(2, m, b, c));
    EXPECT_DOUBLE_EQ(c[0], 3.0);
    EXPECT_DOUBLE_EQ(c[1], 2.0);

    // A column of zeros: singular; the solution is left as it was.
    const double singular[] = {0.0, 1.0, 0.0, 2.0};
    double keep[2] = {7.0, 8.0};
    EXPECT_FALSE(SolveLinear(2, singular, b, keep));
    EXPECT_EQ(keep[0], 7.0);
    EXPECT_EQ(keep[1], 8.0);
    // A zero last pivot after elimination.
    const double dependent[] = {1.0, 2.0, 2.0, 4.0};
    EXPECT_FALSE(SolveLinear(2, dependent, b, keep));
    EXPECT_EQ(keep[0], 7.0);
}

TEST(Polinom, PowerSumsAndValue) {
    const std::vector<double> x = {0.0, 2.0, 3.0};
    const std::vector<double> y = {5.0, 1.0, 2.0};
    EXPECT_EQ(PowerSum(x, 0), 3.0); // 0^0 counts as 1
    EXPECT_EQ(PowerSum(x, 2), 13.0);
    EXPECT_EQ(PowerSumY(x, y, 0), 8.0);
    EXPECT_EQ(PowerSumY(x, y, 1), 8.0);
    const double c[] = {1.0, -2.0, 0.5};
    EXPECT_EQ(PolyValue(3.0, 2, c), 3.5);
    EXPECT_EQ(PolyValue(0.0, 2, c), 0.5);
}

// Straight line through five points: the textbook standard errors of slope and intercept, and the
// 95 % band at the mean x is t(3) s / sqrt(n). No degree of freedom: no errors, no band.
TEST(CCalcPolinom, StandardErrorsAndBandOfAStraightLine) {
    const std::vector<double> x{300.0, 310.0, 320.0, 330.0, 340.0};
    const std::vector<double> y{2.0, 2.9, 4.2, 4.8, 6.1};
    CCalcPolinom poly;
    ASSERT_TRUE(poly.Fit(1, x, y));
    double coef[2];
    poly.GetCoefs(coef);
    double squares = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i)
        squares += std::pow(coef[0] * x[i] + coef[1] - y[i], 2);
    const double s = std::sqrt(squares / 3.0);
    const double sxx = 1000.0; // sum of (x - 320)^2
    std::vector<double> errors;
    ASSERT_TRUE(poly.GetCoefErrors(errors));
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NEAR(errors[0], s / std::sqrt(sxx), 1e-9);
    EXPECT_NEAR(errors[1], s * std::sqrt(1.0 / 5.0 + 320.0 * 320.0 / sxx), 1e-7);
    double half = 0.0;
    ASSERT_TRUE(poly.GetBand(320.0, half));
    EXPECT_NEAR(half, 3.182 * s / std::sqrt(5.0), 1e-9);
    double farther = 0.0;
    ASSERT_TRUE(poly.GetBand(340.0, farther));
    EXPECT_GT(farther, half);

    ASSERT_TRUE(poly.Fit(4, x, y)); // five points, five coefficients
    EXPECT_FALSE(poly.GetCoefErrors(errors));
    EXPECT_TRUE(errors.empty());
    EXPECT_FALSE(poly.GetBand(320.0, half));
}

// Degree 5 over hundreds of kelvin: the covariance comes out finite where the normal equations in
// x itself are nearly singular, and exact data give errors near zero.
TEST(CCalcPolinom, StandardErrorsOfDegreeFiveOverTemperatures) {
    std::vector<double> x, y;
    for (int i = 0; i < 19; ++i) {
        x.push_back(220.0 + 10.0 * i);
        y.push_back(1e-4 * (1.0 + 0.002 * (x.back() - 300.0)) + (i % 2 ? 1e-8 : -1e-8));
    }
    CCalcPolinom poly;
    ASSERT_TRUE(poly.Fit(5, x, y));
    std::vector<double> errors;
    ASSERT_TRUE(poly.GetCoefErrors(errors));
    for (double e : errors)
        EXPECT_TRUE(std::isfinite(e));
    std::vector<double> halves;
    ASSERT_TRUE(poly.GetBands(x, halves));
    for (double h : halves) {
        EXPECT_GT(h, 0.0);
        EXPECT_LT(h, 1e-7);
    }
}
