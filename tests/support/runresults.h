#pragma once

#include "evaluation/ccalcdata.h"
#include "files/usaveloadfile.h"
#include "model/uglobal.h"

#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <vector>

namespace qm {

// Alpha, Sigma, KappaCorr and ZCorr of the first sampleCount samples at every temperature of a
// measurement file, four values a point, temperature by temperature; loaded with the settings of
// ini (the run's, for its sample count).
inline std::vector<double> EvaluatedProperties(const std::filesystem::path& file, std::size_t sampleCount,
                                               const std::filesystem::path& ini) {
    GlobalValue g(ini);
    g.bWriteBackAtExit = false;
    const FileResult loaded = LoadMeasureFile(file, g);
    EXPECT_TRUE(loaded) << loaded.Message;
    const CCalcData calc(&g.MeasureData);
    std::vector<double> out;
    for (std::size_t t = 0; t < g.MeasureData.GetTemperatureCount(); ++t)
        for (std::size_t s = 0; s < sampleCount; ++s) {
            double v[4] = {};
            EXPECT_TRUE(calc.PointAlpha(s, t, v[0]) && calc.PointSigma(s, t, v[1]) &&
                        calc.PointKappaCorr(s, t, v[2]) && calc.PointZCorr(s, t, v[3]))
                << "point " << t << "/" << s << " not evaluated";
            out.insert(out.end(), std::begin(v), std::end(v));
        }
    return out;
}

// Two runs agree: Alpha and Sigma within 1 %, KappaCorr and ZCorr within 3 %.
inline void ExpectSameProperties(const std::vector<double>& measured, const std::vector<double>& expected) {
    ASSERT_EQ(measured.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k)
        EXPECT_NEAR(measured[k], expected[k], std::abs(expected[k]) * (k % 4 < 2 ? 0.01 : 0.03))
            << "point " << k / 4 << ", quantity " << k % 4;
}

} // namespace qm
