#pragma once

#include <QString>

// Round tick steps for chart axes.

// A tick interval of 1, 2 or 5 times a power of ten, about span / ticks.
double NiceInterval(double span, int ticks);

// A printf format for labels of ticks interval apart between lo and hi: as many decimals as the
// interval needs, "%.3g" for very large or very small values.
QString LabelFormat(double lo, double hi, double interval);
