/*
 * Judges stability by feeding readings through three cascaded averagers: a full stage passes its
 * mean to the next and empties, so blocks never overlap, and a full last stage decides the verdict
 * from its spread.
 */
#include "conditioning/cvaluestab.h"

#include <algorithm>
#include <cmath>

namespace qm {

namespace {
// Sizes below 1 become 1, so such a stage passes each value straight on.
std::uint32_t StageSize(int size) {
    return static_cast<std::uint32_t>(std::max(size, 1));
}
} // namespace

CValueStab::CValueStab(int size1, int size2, int size3, double threshold)
    : Threshold(threshold), Stage{CValueAvr<double>(StageSize(size1)), CValueAvr<double>(StageSize(size2)),
                                  CValueAvr<double>(StageSize(size3))} {}

// With sizes 4, 5 and 3, the last stage is judged after 4 * 5 * 3 = 60 readings.
void CValueStab::Add(double reading) {
    Stage[0].Add(reading);
    for (std::size_t k = 0; k < Stage.size(); ++k) {
        CValueAvr<double>& stage = Stage[k];
        if (stage.Count() < stage.Capacity())
            return;
        const double mean = stage.Mean();
        if (k + 1 < Stage.size()) {
            Stage[k + 1].Add(mean);
        } else if (!bStable) {
            bStable = true;
            for (std::uint32_t i = 0; i < stage.Count(); ++i) {
                if (std::fabs(mean - stage.At(i)) > Threshold) {
                    bStable = false;
                    break;
                }
            }
        }
        stage.Clear();
    }
}

void CValueStab::Reset() {
    for (auto& stage : Stage)
        stage.Clear();
    bStable = false;
}

} // namespace qm
