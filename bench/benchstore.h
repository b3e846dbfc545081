#pragma once

#include "model/cmeasuredata.h"
#include "model/csamplelist.h"

#include <memory>
#include <random>
#include <vector>

namespace qm {

// Fills an empty store with `count` reference temperatures from 220 K in steps of `step` kelvin,
// one complete point per sample with slightly scattered readings (seeded, so every run measures
// the same bytes): the measurement the file and recovery benchmarks write and read.
inline void FillBenchStore(CMeasrueData& store, const CSampleList& samples, std::size_t count, double step) {
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 0.01);
    for (std::size_t k = 0; k < count; ++k) {
        const double t = 220.0 + step * static_cast<double>(k);
        store.AddTemperature(t);
        for (const auto* s : samples)
            store.AddPoint(s);
        for (std::size_t j = 0; j < samples.size(); ++j) {
            store.SetTamb(k, j, 295.0 + noise(rng));
            store.SetModeData(k, j, mmOff, t + noise(rng), t + noise(rng), noise(rng), 0.0, true);
            store.SetModeData(k, j, mmDcPlus, t + 0.5, t - 0.5, 1200.0 + noise(rng), 40.0, true);
            store.SetModeData(k, j, mmDcMinus, t - 0.5, t + 0.5, 800.0 + noise(rng), -40.0, true);
            store.SetModeData(k, j, mmAc, t, t, 1000.0 + noise(rng), 40.0, true);
        }
    }
}

// Three Bi2Te3-sized samples in use (DevId 0..2) and a store filled as above.
struct TBenchMeasurement {
    CSampleList Samples;
    CMeasrueData Store;

    TBenchMeasurement(std::size_t count, double step) {
        for (int j = 0; j < 3; ++j) {
            auto s = std::make_unique<CSample>();
            s->SetUse(true);
            s->SetDevId(j);
            s->SetA(1.5, usMilli);
            s->SetB(1.5, usMilli);
            s->SetL(4.0, usMilli);
            s->SetWireL(20.0, usMilli);
            s->SetWireD(0.05, usMilli);
            s->SetCurrent(40.0, usMilli);
            Samples.push_back(std::move(s));
        }
        FillBenchStore(Store, Samples, count, step);
    }
};

} // namespace qm
