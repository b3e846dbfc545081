#pragma once

#include "evaluation/ccalcpolinom.h"

#include <string>
#include <vector>

namespace qm {

// The formula text of a polynomial, e.g. "+1.5000000E+00*X^2-2.5000000E-01*X^1+3.0000000E+02":
// every coefficient highest power first, each followed by "*X^" and its power except the constant.
// Independent of the process locale: the decimal separator is always ".".

// One coefficient in its parts, as the formula shows it: the sign, the mantissa with one digit, ".",
// seven digits, and the decimal exponent. A non-finite value has the mantissa "INF" or "NAN".
struct _sPolinomNumber {
    bool bNegative = false;
    std::string Mantissa;
    int Exponent = 0;
    bool bFinite = true;
};
_sPolinomNumber PolinomNumberParts(double value);

// One term of a formula: coefficient times X to the power (0: the constant).
struct _sPolinomTerm {
    _sPolinomNumber Coef;
    int Power = 0;
};
// The terms of a fitted polynomial, highest power first; empty when it has no usable fit.
std::vector<_sPolinomTerm> PolinomTerms(const CCalcPolinom& poly);

// One coefficient: sign always written ("+" also for 0 and -0), one digit, ".", seven digits, "E",
// exponent sign and at least two digits. Non-finite values give "+INF", "-INF" or "+NAN".
std::string PolinomNumberText(double value);

// The text of the polynomial of the given degree (>= 0) with degree + 1 coefficients.
std::string PolinomText(int degree, const double* coefs);

// The text of a fitted polynomial; empty when it has no usable fit (IsFitted() false).
std::string PolinomText(const CCalcPolinom& poly);

} // namespace qm
