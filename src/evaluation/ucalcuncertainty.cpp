#include "evaluation/ucalcuncertainty.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace qm {

namespace {

struct TInput {
    double* pValue; // in the working copy
    double dU;      // its standard uncertainty
};

// The slope of value along one input, by central differences over the input's uncertainty; a step
// that leaves the domain of the formulas is made smaller before giving up.
bool Slope(const TPointValue& value, const CCalcCore& calc, const TInput& input, double& slope) {
    const double x = *input.pValue;
    for (double h = input.dU; h >= input.dU * 1e-6; h *= 1e-3) {
        try {
            *input.pValue = x + h;
            const double up = value(calc);
            *input.pValue = x - h;
            const double down = value(calc);
            *input.pValue = x;
            slope = (up - down) / (2.0 * h);
            if (std::isfinite(slope))
                return true;
        } catch (const ECalcError&) {
            *input.pValue = x;
        }
    }
    return false;
}

} // namespace

bool PropagateUncertainty(const _sMeasurePoint& point, const TPointValue& value, double& u) {
    if (!point.HasSpread() || point.pSample == nullptr)
        return false;
    // Working copies: the inputs are moved one by one and put back.
    CSample sample = *point.pSample;
    _sMeasurePoint work = point;
    work.pSample = &sample;
    const CCalcCore calc(&work);
    try {
        if (!std::isfinite(value(calc)))
            return false;
    } catch (const ECalcError&) {
        return false;
    }

    double variance = 0.0;
    for (int mode = 0; mode < MeasureModeCount; ++mode) {
        _sModeData& m = work.Mode[static_cast<std::size_t>(mode)];
        const _sModeSpread& s = point.Spread[static_cast<std::size_t>(mode)];
        const TInput inputs[] = {
            {&m.dT1, s.T1.dSem}, {&m.dT2, s.T2.dSem}, {&m.dU, s.U.dSem}, {&m.dI, s.I.dSem}};
        double slopes[4] = {0.0, 0.0, 0.0, 0.0};
        for (int i = 0; i < 4; ++i) {
            if (!(inputs[i].dU > 0.0))
                continue;
            if (!Slope(value, calc, inputs[i], slopes[i]))
                return false;
            variance += slopes[i] * slopes[i] * inputs[i].dU * inputs[i].dU;
        }
        // T1 and T2 of one mode move together with the stage: their covariance follows from the
        // spread of their difference, var(T1 - T2) = var(T1) + var(T2) - 2 cov (a difference that
        // does not scatter at all: they move as one).
        const double u1 = s.T1.dSem;
        const double u2 = s.T2.dSem;
        const double uD = s.DeltaT.dSem;
        if (u1 > 0.0 && u2 > 0.0) {
            const double cov = std::clamp((u1 * u1 + u2 * u2 - uD * uD) * 0.5, -u1 * u2, u1 * u2);
            variance += 2.0 * slopes[0] * slopes[1] * cov;
        }
    }
    std::array<TInput, SampleSizeCount> sizes{};
    for (int f = 0; f < SampleSizeCount; ++f)
        sizes[static_cast<std::size_t>(f)] = {&(sample.*SampleFields[f].Value),
                                              sample.*SampleFields[f].Uncertainty};
    for (const TInput& input : sizes) {
        if (!(input.dU > 0.0))
            continue;
        double slope = 0.0;
        if (!Slope(value, calc, input, slope))
            return false;
        variance += slope * slope * input.dU * input.dU;
    }
    if (!(variance >= 0.0) || !std::isfinite(variance))
        return false;
    u = std::sqrt(variance);
    return true;
}

} // namespace qm
