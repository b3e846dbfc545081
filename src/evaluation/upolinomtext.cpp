/*
 * Turns coefficients into locale-independent formula text. PolinomNumberParts splits one double
 * into a sign, a mantissa with seven decimals and an exponent, and PolinomNumberText joins these
 * parts. PolinomTerms and PolinomText walk the coefficients highest power first and yield nothing
 * for a polynomial that is not fitted.
 */
#include "evaluation/upolinomtext.h"

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace qm {

_sPolinomNumber PolinomNumberParts(double value) {
    _sPolinomNumber number;
    if (std::isnan(value)) {
        number.Mantissa = "NAN";
        number.bFinite = false;
        return number;
    }
    // The sign is set before the infinity check so that -inf keeps it; NaN returns earlier and
    // stays positive.
    number.bNegative = std::signbit(value) && value != 0.0; // a negative zero is a zero
    if (std::isinf(value)) {
        number.Mantissa = "INF";
        number.bFinite = false;
        return number;
    }
    if (value == 0.0) {
        number.Mantissa = "0.0000000";
        return number;
    }
    // to_chars never looks at the locale, so the separator is always ".".
    char buf[32];
    // Precision 7 gives one digit, ".", seven digits and the exponent. For example, 1.5 becomes
    // "1.5000000e+00".
    const auto result =
        std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 7);
    const std::string_view text(buf, static_cast<std::size_t>(result.ptr - buf));
    const std::size_t e = text.find('e');
    number.Mantissa = std::string(text.substr(0, e));
    std::string_view exponent = text.substr(e + 1);
    // from_chars does not accept a leading '+', so it is stripped first.
    if (!exponent.empty() && exponent.front() == '+')
        exponent.remove_prefix(1);
    std::from_chars(exponent.data(), exponent.data() + exponent.size(), number.Exponent);
    return number;
}

std::string PolinomNumberText(double value) {
    const _sPolinomNumber number = PolinomNumberParts(value);
    std::string text(1, number.bNegative ? '-' : '+');
    text += number.Mantissa;
    if (!number.bFinite)
        return text;
    const int magnitude = number.Exponent < 0 ? -number.Exponent : number.Exponent;
    text += number.Exponent < 0 ? "E-" : "E+";
    // Pads to at least two digits: exponent -5 gives "E-05", while 123 stays "E+123".
    if (magnitude < 10)
        text += '0';
    text += std::to_string(magnitude);
    return text;
}

std::vector<_sPolinomTerm> PolinomTerms(const CCalcPolinom& poly) {
    std::vector<_sPolinomTerm> terms;
    if (!poly.IsFitted())
        return terms;
    const int degree = poly.GetDegree();
    for (int p = 0; p <= degree; ++p)
        terms.push_back({PolinomNumberParts(poly.Coefs()[static_cast<std::size_t>(p)]), degree - p});
    return terms;
}

std::string PolinomText(int degree, const double* coefs) {
    std::string text;
    if (degree < 0 || coefs == nullptr)
        return text;
    for (int p = 0; p < degree; ++p) {
        text += PolinomNumberText(coefs[p]);
        text += "*X^";
        text += std::to_string(degree - p);
    }
    // The constant term is written without "*X^0".
    text += PolinomNumberText(coefs[degree]);
    return text;
}

std::string PolinomText(const CCalcPolinom& poly) {
    if (!poly.IsFitted())
        return {};
    return PolinomText(poly.GetDegree(), poly.Coefs().data());
}

} // namespace qm
