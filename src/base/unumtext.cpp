/*
 * Turns numbers into text and back without depending on the locale, and formats a UTC time; each
 * parser trims blanks, drops one leading '+', and then accepts only text that std::from_chars
 * consumes to its very end.
 */
#include "base/unumtext.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace qm {

// An empty or all-blank text gives an empty view; otherwise the view runs from the first to the
// last non-blank character, so " 12 \n" gives "12".
std::string_view TrimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::string ShortestDouble(double value) {
    char buffer[64];
    // to_chars with no format or precision writes the shortest form that reads back as the same
    // value, which fits well within 64 bytes.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

namespace {
// from_chars takes a '-' but no '+': drop one '+', and leave "+-5" for it to refuse.
std::string_view WithoutPlus(std::string_view text) {
    // A lone "+" is kept as it is, and from_chars then refuses it.
    if (text.size() >= 2 && text.front() == '+' && text[1] != '-')
        text.remove_prefix(1);
    return text;
}
} // namespace

std::optional<int> ParseInt32(std::string_view text) {
    text = WithoutPlus(TrimBlanks(text));
    int value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // A value outside int's range makes from_chars report an error, and trailing text such as
    // "12x" leaves ptr short of the end; both give nothing.
    if (text.empty() || result.ec != std::errc{} || result.ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<double> ParseDouble(std::string_view text) {
    text = WithoutPlus(TrimBlanks(text));
    double value = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reads "inf" and "nan", so isfinite refuses them here.
    if (text.empty() || result.ec != std::errc{} || result.ptr != text.data() + text.size() ||
        !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string UtcTimeText(double seconds) {
    // Far beyond any date a run can have, and small enough for every cast below.
    if (!(seconds > 0.0 && seconds < 253402300800.0))
        return "(not known)";
    // NaN fails the range test above, so the cast only sees positive finite values; 86400.5 gives
    // days 1 and inDay 0, which prints as "1970-01-02 00:00:00 UTC".
    const auto whole = static_cast<long long>(seconds);
    const long long days = whole / 86400;
    const long long inDay = whole % 86400;
    // Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
    const long long z = days + 719468;
    const long long era = z / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long day = doy - (153 * mp + 2) / 5 + 1;
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    char text[128];
    std::snprintf(text, sizeof(text), "%04lld-%02lld-%02lld %02lld:%02lld:%02lld UTC", year, month, day,
                  inDay / 3600, inDay / 60 % 60, inDay % 60);
    return text;
}

} // namespace qm
