/*
 * Formats doubles by sectioned display patterns and reads numbers back whatever their separators
 * are. FormatNumber splits the pattern into sections and parses the chosen one into a TSection of
 * prefix, suffix, grouping and digit counts. It rounds the decimal text of the value to that
 * section's maximum decimals with RoundedDigits, then lays out the digits with ApplySection.
 * Reading works the other way round: ParseLooseNumbers splits an entry into words and takes one
 * decimal separator for all of them from the first word that shows it. It hands each word with
 * that hint to ParseLooseNumber, which uses IsGrouped to decide between grouping and decimal
 * before converting.
 */
#include "ui/unumberformat.h"

#include "base/unumtext.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace qm {

namespace {
// One parsed pattern section. iMinInt counts the integer digits always shown, iMinDec and iMaxDec
// the decimals always shown and at most shown; for "#,##0.00" they are 1, 2 and 2, with bGroup
// set.
struct TSection {
    std::string Prefix;
    std::string Suffix;
    bool bGroup = false;
    bool bHasPoint = false;
    int iMinInt = 0;
    int iMinDec = 0;
    int iMaxDec = 0;
};

// Splits at each ';' outside quotes, so "'a;b'" stays one section; the quote characters stay in
// the section text for ParseSection to read. An empty pattern still gives one empty section, so
// texts[0] always exists.
std::vector<std::string> SplitSections(std::string_view pattern) {
    std::vector<std::string> sections(1);
    char quote = 0;
    for (char c : pattern) {
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ';') {
            sections.emplace_back();
            continue;
        }
        sections.back() += c;
    }
    return sections;
}

// Text before the first placeholder becomes the prefix and text after the number the suffix; once
// the number has ended, placeholders are copied as literal suffix text, so "(0)" gives prefix "("
// and suffix ")". A '#' in the integer part before any '0' adds nothing, since ApplySection drops
// leading zeros anyway. A second '.' is ignored. Quote characters are dropped and their contents
// copied, and an opening quote inside the number ends it.
TSection ParseSection(std::string_view text) {
    TSection s;
    bool inNumber = false;
    bool afterNumber = false;
    bool afterPoint = false;
    bool seenZero = false;
    char quote = 0;
    for (char c : text) {
        if (quote) {
            if (c == quote)
                quote = 0;
            else
                (inNumber || afterNumber ? s.Suffix : s.Prefix) += c;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            if (inNumber) {
                inNumber = false;
                afterNumber = true;
            }
            continue;
        }
        const bool special = c == '0' || c == '#' || c == '.' || c == ',';
        if (special && !afterNumber) {
            inNumber = true;
            if (c == ',') {
                s.bGroup = true;
            } else if (c == '.') {
                if (!s.bHasPoint)
                    s.bHasPoint = afterPoint = true;
            } else if (afterPoint) {
                ++s.iMaxDec;
                if (c == '0')
                    s.iMinDec = s.iMaxDec;
            } else if (c == '0' || seenZero) {
                // Every placeholder from the first '0' on is a digit that is always shown.
                seenZero = true;
                ++s.iMinInt;
            }
            continue;
        }
        if (inNumber) {
            inNumber = false;
            afterNumber = true;
        }
        (afterNumber ? s.Suffix : s.Prefix) += c;
    }
    return s;
}

// The digits of |value| rounded to maxDec decimals: integer part and fraction part.
void RoundedDigits(double value, int maxDec, std::string& intPart, std::string& fracPart) {
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::fixed);
    const std::string digits(buffer, result.ptr);
    const auto point = digits.find('.');
    intPart = digits.substr(0, point);
    fracPart = point == std::string::npos ? std::string() : digits.substr(point + 1);
    // Nothing to round when the fraction is no longer than allowed; padding the fraction is left
    // to ApplySection.
    if (static_cast<int>(fracPart.size()) <= maxDec)
        return;
    const bool roundUp = fracPart[maxDec] >= '5';
    fracPart.resize(maxDec);
    if (!roundUp)
        return;
    // Carries as in written addition over integer and fraction digits together: 9.995 to two
    // decimals gives "999", every digit wraps to '0', i falls below zero and a '1' is prepended,
    // so the split by maxDec yields "10" and "00".
    std::string all = intPart + fracPart;
    int i = static_cast<int>(all.size()) - 1;
    for (; i >= 0; --i) {
        if (all[i] == '9') {
            all[i] = '0';
        } else {
            ++all[i];
            break;
        }
    }
    if (i < 0)
        all.insert(all.begin(), '1');
    intPart = all.substr(0, all.size() - maxDec);
    fracPart = all.substr(all.size() - maxDec);
}

bool AllZero(const std::string& a, const std::string& b) {
    return a.find_first_not_of('0') == std::string::npos && b.find_first_not_of('0') == std::string::npos;
}

// Trailing zeros are dropped down to iMinDec and the fraction is padded back to it; leading zeros
// are dropped and padded up to iMinInt, so "#.##" shows 0.5 as ".5". A group separator goes before
// each digit that has a multiple of three digits to its right, so "1234567" becomes "1,234,567".
// The minus sign sits between the prefix and the digits.
std::string ApplySection(const TSection& s, const std::string& intDigits, const std::string& fracDigits,
                         bool minus, const TNumberSeparators& sep) {
    std::string frac = fracDigits;
    while (static_cast<int>(frac.size()) > s.iMinDec && frac.back() == '0')
        frac.pop_back();
    frac.resize(std::max(frac.size(), static_cast<std::size_t>(s.iMinDec)), '0');
    std::string digits = intDigits;
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    while (static_cast<int>(digits.size()) < s.iMinInt)
        digits.insert(digits.begin(), '0');
    std::string integer;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (s.bGroup && i > 0 && (digits.size() - i) % 3 == 0)
            integer += sep.Group;
        integer += digits[i];
    }
    std::string out = s.Prefix;
    if (minus)
        out += '-';
    out += integer;
    if (!frac.empty())
        out += sep.Decimal + frac;
    return out + s.Suffix;
}

// False on empty text, so an empty group between two separators fails IsGrouped.
bool IsDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// "1,234" or "12.345.678": a first group of one to three digits (not a lone leading zero) and
// groups of exactly three after every separator.
bool IsGrouped(std::string_view text, char groupChar) {
    // "1234,567" fails because the first separator lies past position 3, "0,123" because of the
    // leading zero and "12,34" because a group is short.
    std::size_t pos = text.find(groupChar);
    if (pos == std::string_view::npos || pos == 0 || pos > 3 || text[0] == '0' ||
        !IsDigits(text.substr(0, pos)))
        return false;
    while (pos != std::string_view::npos) {
        const std::size_t next = text.find(groupChar, pos + 1);
        const std::string_view group =
            text.substr(pos + 1, (next == std::string_view::npos ? text.size() : next) - pos - 1);
        if (group.size() != 3 || !IsDigits(group))
            return false;
        pos = next;
    }
    return true;
}

void EraseAll(std::string& text, std::string_view what) {
    for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what))
        text.erase(pos, what.size());
}

// The decimal separator a word shows beyond doubt, or 0.
char DecimalOf(std::string_view word) {
    // With both separators the later one is the decimal, so "1.234,5" gives ','. A single "2,5" is
    // a decimal comma, while a single "1,000" could be either and gives 0. bare starts at the
    // first digit, so signs and parentheses are skipped, and it is cut at the first character that
    // is neither a digit nor a separator, such as an exponent or ')'. The caller has checked that
    // a digit is there.
    const auto comma = word.rfind(',');
    const auto point = word.rfind('.');
    if (comma != std::string_view::npos && point != std::string_view::npos)
        return comma > point ? ',' : '.';
    const char only = comma != std::string_view::npos ? ',' : point != std::string_view::npos ? '.' : 0;
    if (!only)
        return 0;
    const auto first = word.find(only);
    const std::string_view bare = word.substr(word.find_first_of("0123456789"));
    if (first != word.rfind(only))
        return only == ',' ? '.' : ','; // repeated: grouping, so the other one is decimal
    return IsGrouped(bare.substr(0, bare.find_first_not_of("0123456789,.")), only) ? 0 : only;
}
} // namespace

// NaN and the infinities bypass the pattern. The negative section is used only when it is
// non-empty; otherwise the positive section gets a minus in front of the digits. Rounding comes
// before the zero test, so -0.001 with "0.00" counts as zero.
std::string FormatNumber(double value, std::string_view pattern, const TNumberSeparators& sep) {
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value > 0 ? "INF" : "-INF";
    const std::vector<std::string> texts = SplitSections(pattern);
    const TSection positive = ParseSection(texts[0]);
    const bool hasNegative = texts.size() > 1 && !texts[1].empty();
    const bool hasZero = texts.size() > 2 && !texts[2].empty();

    const TSection section = value < 0 && hasNegative ? ParseSection(texts[1]) : positive;
    std::string intDigits, fracDigits;
    RoundedDigits(value, section.iMaxDec, intDigits, fracDigits);
    if (AllZero(intDigits, fracDigits)) {
        // A value that rounds to zero shows as zero, never as "-0.00" or "(0)".
        if (hasZero)
            return ApplySection(ParseSection(texts[2]), "0", "", false, sep);
        // Without a zero section, zero is laid out by the positive section with no sign, so "0.00"
        // shows 0.00.
        RoundedDigits(0.0, positive.iMaxDec, intDigits, fracDigits);
        return ApplySection(positive, intDigits, fracDigits, false, sep);
    }
    return ApplySection(section, intDigits, fracDigits, value < 0 && !hasNegative, sep);
}

// Only the first section counts; the negative and zero sections may show other decimals.
int PatternMaxDecimals(std::string_view pattern) {
    return ParseSection(SplitSections(pattern)[0]).iMaxDec;
}

std::optional<double> ParseLooseNumber(std::string_view text, char decimalHint) {
    std::string word(text);
    // The blanks and apostrophes that may group digits are removed first, wherever they stand.
    for (std::string_view blank : {"\xC2\xA0", "\xE2\x80\xAF", "\xE2\x80\x89", " ", "\t", "'", "\xA0"})
        EraseAll(word, blank);
    bool negative = false;
    // Parentheses mean negative; a sign inside them, as in "(-5)", is refused, and so is a doubled
    // sign such as "--5".
    if (word.size() >= 2 && word.front() == '(' && word.back() == ')') {
        negative = true;
        word = word.substr(1, word.size() - 2);
    }
    if (!word.empty() && (word.front() == '-' || word.front() == '+')) {
        if (negative)
            return std::nullopt;
        negative = word.front() == '-';
        word.erase(0, 1);
    }
    if (word.empty() || word.front() == '-' || word.front() == '+')
        return std::nullopt;

    const auto commas = static_cast<int>(std::count(word.begin(), word.end(), ','));
    const auto points = static_cast<int>(std::count(word.begin(), word.end(), '.'));
    char decimal = 0;
    char group = 0;
    // With both kinds, the last separator is the decimal, so "1.234,56" reads as 1234.56; several
    // of one kind only are grouping, as in "1,234,567".
    if (commas && points) {
        decimal = word.rfind(',') > word.rfind('.') ? ',' : '.';
        group = decimal == ',' ? '.' : ',';
    } else if (commas + points > 1) {
        group = commas ? ',' : '.';
    } else if (commas + points == 1) {
        // A single separator follows the hint: "1,000" is 1.0 with hint ',' and 1000 with hint
        // '.'. A separator that does not form valid grouping is always the decimal. Without a
        // hint, "1,000" and "1.000" give 1000 while "1.125" gives 1.125.
        const char only = commas ? ',' : '.';
        const std::string_view bare = std::string_view(word).substr(0, word.find_first_of("eE"));
        const bool grouped = IsGrouped(bare, only);
        if (decimalHint == only || !grouped)
            decimal = only;
        else if (decimalHint != 0)
            group = only;
        else // unknown: a comma groups, a point groups only where no decimal could end in zero
            (only == ',' || bare.back() == '0' ? group : decimal) = only;
    }
    // The part before the decimal or an 'e' must be well grouped, so "1,23.5" is refused; then
    // every group character is removed.
    if (group) {
        const std::string_view mantissa =
            std::string_view(word).substr(0, word.find_first_of(decimal ? decimal : 'e'));
        if (!IsGrouped(mantissa, group))
            return std::nullopt;
        EraseAll(word, std::string(1, group));
    }
    // Only the first comma is replaced; any further comma fails the character check below.
    if (decimal == ',')
        word[word.find(',')] = '.';
    // Anything left besides digits, point, exponent letters and signs is refused, and so is a word
    // with no digit at all.
    if (word.find_first_not_of("0123456789.eE+-") != std::string::npos ||
        word.find_first_of("0123456789") == std::string::npos)
        return std::nullopt;
    const std::optional<double> value = ParseDouble(word);
    if (!value)
        return std::nullopt;
    return negative ? -*value : *value;
}

// Words are split on blanks, tabs and line ends, and empty text gives an empty list rather than
// nothing. Every word is checked for a digit before any is parsed. The first word with an
// unambiguous separator sets the hint for all, so in "1,000 2,5" the second word makes ',' the
// decimal and the first reads as 1.0.
std::optional<std::vector<double>> ParseLooseNumbers(std::string_view text) {
    std::vector<std::string_view> words;
    for (std::size_t pos = 0; pos < text.size();) {
        pos = text.find_first_not_of(" \t\r\n", pos);
        if (pos == std::string_view::npos)
            break;
        const std::size_t end = std::min(text.find_first_of(" \t\r\n", pos), text.size());
        words.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    char hint = 0;
    for (std::string_view word : words) {
        if (word.find_first_of("0123456789") == std::string_view::npos)
            return std::nullopt;
        if (!hint)
            hint = DecimalOf(word);
    }
    std::vector<double> values;
    for (std::string_view word : words) {
        const std::optional<double> value = ParseLooseNumber(word, hint);
        if (!value)
            return std::nullopt;
        values.push_back(*value);
    }
    return values;
}

} // namespace qm
