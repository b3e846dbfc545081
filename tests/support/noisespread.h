#pragma once

#include "model/cmeasuredata.h"

namespace qm {

// The spread of one mode's 50 readings as the built-in simulator's noise gives it: standard
// deviation and standard error of T1, T2, their difference, U and I.
inline _sModeSpread SimulatorNoiseSpread() {
    _sModeSpread spread;
    spread.bKnown = true;
    spread.iCount = 50;
    spread.T1 = spread.T2 = {0.002, 0.0003};
    spread.DeltaT = {0.0028, 0.0004};
    spread.U = {0.2, 0.03};
    spread.I = {0.001, 0.0002};
    return spread;
}

} // namespace qm
