#pragma once

#include "model/uglobal.h"

namespace qm {

// What the tests of the layers below the measurement session set by hand: in the programs only the
// session changes the saved state.
struct TestAccess {
    static void SetMeasureSaved(GlobalValue& g, bool bSaved) { g.m_bMeasureSaved = bSaved; }
};

} // namespace qm
