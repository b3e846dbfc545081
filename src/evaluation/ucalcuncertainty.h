#pragma once

#include "evaluation/ccalccore.h"
#include "model/cmeasuredata.h"

#include <functional>

namespace qm {

// One value computed from a point by the calculator (GetAlpha, a product of two, ...).
using TPointValue = std::function<double(const CCalcCore&)>;

// The standard uncertainty (k = 1) of value at point, to first order through the calculator's own
// formulas: each input is moved by its standard uncertainty both ways and the slopes are combined
// in quadrature. Inputs: the means of T1, T2, U and I of every mode with their standard errors (T1
// and T2 of one mode with the correlation their difference shows), and the sample's sizes with
// their tolerances. Readings are taken as exact where their spread is not known; false (u not
// written) when the point's spread is not known at all or the value cannot be computed near it.
bool PropagateUncertainty(const _sMeasurePoint& point, const TPointValue& value, double& u);

} // namespace qm
