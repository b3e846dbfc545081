#include "evalfixture.h"
#include "evaluation/ucalcuncertainty.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qm;

namespace {
// Every mode of the worked point with the same standard errors; dT: that of T1 - T2.
void GiveSpread(_sMeasurePoint& p, double uT, double uDeltaT, double uU, double uI) {
    for (_sModeSpread& s : p.Spread) {
        s.bKnown = true;
        s.iCount = 50;
        s.T1.dSem = s.T2.dSem = uT;
        s.DeltaT.dSem = uDeltaT;
        s.U.dSem = uU;
        s.I.dSem = uI;
    }
}
double Of(const _sMeasurePoint& p, const TPointValue& f) {
    double u = -1.0;
    EXPECT_TRUE(PropagateUncertainty(p, f, u));
    return u;
}
} // namespace

TEST(Uncertainty, NotKnownWithoutTheSpreadOfEveryMode) {
    CSample sample = WorkedSample();
    _sMeasurePoint p = WorkedPoint(&sample);
    double u = -1.0;
    EXPECT_FALSE(PropagateUncertainty(
        p, [](const CCalcCore& c) { return c.GetAlpha(); }, u));
    GiveSpread(p, 0.001, 0.001, 0.1, 0.001);
    p.Spread[mmAc].bKnown = false;
    EXPECT_FALSE(PropagateUncertainty(
        p, [](const CCalcCore& c) { return c.GetAlpha(); }, u));
    EXPECT_EQ(u, -1.0);
    // A value the point cannot give has no uncertainty either.
    GiveSpread(p, 0.001, 0.001, 0.1, 0.001);
    sample.SetWireL(0.0, usMilli);
    EXPECT_FALSE(PropagateUncertainty(
        p, [](const CCalcCore& c) { return c.GetKappaCorr(); }, u));
}

// Against the first-order formulas worked out by hand for the worked point.
TEST(Uncertainty, MatchesTheFormulasByHand) {
    CSample sample = WorkedSample();
    _sMeasurePoint p = WorkedPoint(&sample);
    const double uU = 0.2, uI = 0.004, uT = 0.002;
    sample.SetUA(0.01, usMilli);
    sample.SetUL(0.02, usMilli);

    // Sigma = L / (A B U/I): relative errors of U(AC), I(AC), L and A add in quadrature.
    GiveSpread(p, uT, uT * std::sqrt(2.0), uU, uI);
    const double sigma = CCalcCore(&p).GetSigma();
    const double relSigma = std::sqrt(std::pow(uU / 1000.0, 2) + std::pow(uI / 40.0, 2) +
                                      std::pow(0.02 / 4.0, 2) + std::pow(0.01 / 1.5, 2));
    EXPECT_NEAR(Of(p, [](const CCalcCore& c) { return c.GetSigma(); }), sigma * relSigma,
                sigma * relSigma * 1e-4);

    // Tavr = (T1 + T2) / 2 of OFF: independent T1 and T2 give uT / sqrt(2); T1 and T2 that move
    // together (their difference does not scatter) give uT.
    EXPECT_NEAR(Of(p, [](const CCalcCore& c) { return c.GetTavr(); }), uT / std::sqrt(2.0), 1e-12);
    GiveSpread(p, uT, 0.0, uU, uI);
    EXPECT_NEAR(Of(p, [](const CCalcCore& c) { return c.GetTavr(); }), uT, 1e-12);

    // Alpha = mean of |U(DC) - U(AC)| / dT: with T1 and T2 moving together dT does not scatter and
    // only the voltages count: a(m) = 200 uV / 1 K, d a / d U(DC) = 1e-6 / 1 K, d/dU(AC) cancels
    // between the two modes (+ and - signs).
    const double alphaOnlyU = 0.5 * std::sqrt(2.0) * uU * 1e-6;
    EXPECT_NEAR(Of(p, [](const CCalcCore& c) { return c.GetAlpha(); }), alphaOnlyU, alphaOnlyU * 1e-6);
    // Independent T1 and T2: each dT(m) = dT1(m) - dT1(OFF) - (dT2(m) - dT2(OFF)) scatters, and the
    // OFF readings are shared by both modes (they cancel, the DC modes pull in opposite directions).
    GiveSpread(p, uT, uT * std::sqrt(2.0), uU, uI);
    const double alpha = 200e-6;
    const double alphaAll = std::sqrt(alphaOnlyU * alphaOnlyU + 2.0 * std::pow(0.5 * alpha * uT, 2) * 2.0);
    EXPECT_NEAR(Of(p, [](const CCalcCore& c) { return c.GetAlpha(); }), alphaAll, alphaAll * 1e-5);

    // Values of values (ZT) go through the same way, and all are finite and positive.
    const double zt = Of(p, [](const CCalcCore& c) { return c.GetZCorr() * c.GetTavr(); });
    EXPECT_GT(zt, 0.0);
    EXPECT_GT(Of(p, [](const CCalcCore& c) { return c.GetKappaCorr(); }), 0.0);
}
