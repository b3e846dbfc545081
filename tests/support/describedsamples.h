#pragma once

#include "model/uglobal.h"

namespace qm {

// The program starts with samples that have a current but no size; a run measures them, but their
// values wait for the size. Tests that evaluate what they run give them a size and a lead wire first.
inline void DescribeSamples(GlobalValue& g) {
    for (auto* sample : g.Samples) {
        sample->SetA(1.5, usMilli);
        sample->SetB(1.5, usMilli);
        sample->SetL(4.0, usMilli);
        sample->SetWireL(20.0, usMilli);
        sample->SetWireD(0.05, usMilli);
    }
}

} // namespace qm
