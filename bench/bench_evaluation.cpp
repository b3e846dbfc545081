#include "conditioning/cvalueavr.h"
#include "conditioning/ureadingspread.h"
#include "evaluation/ccalccore.h"
#include "evaluation/ccalcdata.h"
#include "evaluation/ccalcpolinom.h"
#include "evaluation/ucalcuncertainty.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <vector>

using namespace qm;

namespace {

CSample MakeSample() {
    CSample s;
    s.bUse = true;
    s.SetA(1.5, usMilli);
    s.SetB(1.5, usMilli);
    s.SetL(4.0, usMilli);
    s.SetWireL(20.0, usMilli);
    s.SetWireD(0.05, usMilli);
    s.SetCurrent(40.0, usMilli);
    return s;
}

// A plausible point near `t` kelvin whose properties drift smoothly with temperature.
_sMeasurePoint MakePoint(CSample* sample, double t) {
    const double u = (t - 300.0) / 100.0;
    _sMeasurePoint p;
    p.pSample = sample;
    p.Mode[mmOff] = {true, t, t, 0.0, 0.0};
    p.Mode[mmDcPlus] = {true, t + 0.5, t - 0.5, 1200.0 + 40.0 * u + 5.0 * u * u, 40.0};
    p.Mode[mmDcMinus] = {true, t - 0.5, t + 0.5, 800.0 - 40.0 * u - 5.0 * u * u, -40.0};
    p.Mode[mmAc] = {true, t, t, 1000.0 + 100.0 * u, 40.0};
    return p;
}

// All six properties of one point, each with its own calculator as the result series do it.
void BM_PointSixProperties(benchmark::State& state) {
    CSample sample = MakeSample();
    const _sMeasurePoint point = MakePoint(&sample, 300.0);
    for (auto _ : state) {
        for (int v = cvAlpha; v <= cvZCorr; ++v) {
            const CCalcCore core(&point);
            benchmark::DoNotOptimize(core.GetValue(static_cast<TCalcValue>(v)));
        }
    }
}
BENCHMARK(BM_PointSixProperties);

// What storing a mode adds: the spread of the five averagers' 50 readings (T1, T2, U, I and T1 - T2),
// worked out once per mode when it is stored. Nothing is added to a record's step; the counter
// per_record spreads the cost over the 50 records of the mode.
void BM_ModeSpreadAtStore(benchmark::State& state) {
    std::array<CValueAvr<double>, 4> avr{CValueAvr<double>(50), CValueAvr<double>(50), CValueAvr<double>(50),
                                         CValueAvr<double>(50)};
    for (int i = 0; i < 50; ++i)
        for (std::size_t q = 0; q < avr.size(); ++q)
            avr[q].Add(300.0 + 0.001 * std::sin(i * 1.3 + static_cast<double>(q)));
    for (auto _ : state) {
        for (const auto& a : avr)
            benchmark::DoNotOptimize(ReadingSpread(a.Values()));
        std::vector<double> difference(50);
        for (std::size_t i = 0; i < difference.size(); ++i)
            difference[i] = avr[0].Values()[i] - avr[1].Values()[i];
        benchmark::DoNotOptimize(ReadingSpread(difference));
    }
    state.counters["per_record"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 50.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ModeSpreadAtStore);

// The uncertainty of the eight values of one point (what a row of the report and the CSV adds).
void BM_PointEightUncertainties(benchmark::State& state) {
    CSample sample = MakeSample();
    sample.SetUA(0.01, usMilli);
    _sMeasurePoint point = MakePoint(&sample, 300.0);
    for (_sModeSpread& m : point.Spread) {
        m.bKnown = true;
        m.T1 = m.T2 = {0.002, 0.0003};
        m.DeltaT = {0.0028, 0.0004};
        m.U = {0.2, 0.03};
        m.I = {0.001, 0.00015};
    }
    // Tavr, the six properties and ZT.
    std::vector<TPointValue> values{[](const CCalcCore& c) { return c.GetTavr(); }};
    for (int v = cvAlpha; v <= cvZCorr; ++v)
        values.push_back([v](const CCalcCore& c) { return c.GetValue(static_cast<TCalcValue>(v)); });
    values.push_back([](const CCalcCore& c) { return c.GetZCorr() * c.GetTavr(); });
    for (auto _ : state) {
        for (const TPointValue& f : values) {
            double u = 0.0;
            benchmark::DoNotOptimize(PropagateUncertainty(point, f, u));
            benchmark::DoNotOptimize(u);
        }
    }
}
BENCHMARK(BM_PointEightUncertainties);

void BM_Fit100PointsDegree5(benchmark::State& state) {
    std::vector<double> x, y;
    for (int k = 0; k < 100; ++k) {
        const double t = 220.0 + 1.8 * k;
        x.push_back(t);
        y.push_back(2e-4 + 1e-6 * std::sin(t / 20.0));
    }
    CCalcPolinom poly;
    for (auto _ : state) {
        benchmark::DoNotOptimize(poly.Fit(5, x, y));
        benchmark::DoNotOptimize(poly.GetRms());
    }
}
BENCHMARK(BM_Fit100PointsDegree5);

// What the results page does on every click: the four series of one sample at degree 5,
// Kappa and Z with correction (the dearer case).
void BM_FitFourSeries1000Temperatures(benchmark::State& state) {
    CSample sample = MakeSample();
    CMeasrueData store;
    for (int t = 0; t < 1000; ++t) {
        const double tref = 220.0 + 0.18 * t;
        store.AddTemperature(tref);
        store.AddPoint(&sample);
        store.GetPoint(static_cast<std::size_t>(t), 0) = MakePoint(&sample, tref);
    }
    const CCalcData data(&store);
    for (auto _ : state) {
        CCalcPolinom alpha, sigma, kappa, z;
        for (CCalcPolinom* p : {&alpha, &sigma, &kappa, &z})
            p->SetDegree(5);
        benchmark::DoNotOptimize(data.FitAlpha(0, alpha));
        benchmark::DoNotOptimize(data.FitSigma(0, sigma));
        benchmark::DoNotOptimize(data.FitKappa(0, kappa, true));
        benchmark::DoNotOptimize(data.FitZ(0, z, true));
    }
}
BENCHMARK(BM_FitFourSeries1000Temperatures)->Unit(benchmark::kMillisecond);

} // namespace
