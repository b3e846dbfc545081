/*
 * Checks the text form of polynomials: each coefficient gets a sign, a mantissa with seven
 * decimals and a signed exponent, and terms run from the highest power down to the constant, each
 * non-constant one followed by "*X^n". An unfitted or failed fit gives empty text and no terms.
 * PolinomTerms is checked to split the same formatting into sign, mantissa, exponent and power.
 * The last test confirms that the text does not follow the C locale's decimal point.
 */
#include "evaluation/upolinomtext.h"

#include "support/envvar.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

using namespace qm;

// Negative zero is written with a plus sign and infinity as a bare signed word. Rounding to seven
// decimals can carry into the next power of ten, so 0.999999999 becomes +1.0000000E+00. The
// exponent takes a third digit only when it needs one.
TEST(PolinomText, NumberFormat) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {123.45, "+1.2345000E+02"},       {-0.000123, "-1.2300000E-04"},
        {0.0, "+0.0000000E+00"},          {-0.0, "+0.0000000E+00"},
        {1.0, "+1.0000000E+00"},          {0.999999999, "+1.0000000E+00"}, // rounds up into the next decade
        {-123456789.0, "-1.2345679E+08"}, {1e100, "+1.0000000E+100"},
        {-2.5e-300, "-2.5000000E-300"},   {std::numeric_limits<double>::infinity(), "+INF"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PolinomNumberText(c.value), c.text) << c.value;
}

// Coefficients run from the highest power down, so coefs[0] multiplies X^degree and the last one
// is the constant. Zero terms are still written, and each term's own sign joins it to the one
// before, with no separate operator.
TEST(PolinomText, Formulas) {
    struct Case {
        int degree;
        std::vector<double> coefs;
        const char* text;
    };
    const Case cases[] = {
        {0, {5.0}, "+5.0000000E+00"},
        {1, {2.0, -1.0}, "+2.0000000E+00*X^1-1.0000000E+00"},
        {2, {1.5, -0.25, 300.0}, "+1.5000000E+00*X^2-2.5000000E-01*X^1+3.0000000E+02"},
        {5,
         {1.0, -2.0, 0.0, -0.0, 5e-7, -6e12},
         "+1.0000000E+00*X^5-2.0000000E+00*X^4+0.0000000E+00*X^3+0.0000000E+00*X^2+5.0000000E-07*X^1"
         "-6.0000000E+12"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PolinomText(c.degree, c.coefs.data()), c.text);
}

TEST(PolinomText, FittedPolynomialOrNone) {
    CCalcPolinom poly;
    EXPECT_EQ(PolinomText(poly), "");
    const std::vector<double> x = {1.0, 2.0, 4.0};
    const std::vector<double> y = {1.0, 3.0, 7.0};
    // The points (1,1), (2,3) and (4,7) lie exactly on y = 2x - 1, which gives the text checked
    // next.
    ASSERT_TRUE(poly.Fit(1, x, y));
    EXPECT_EQ(PolinomText(poly), "+2.0000000E+00*X^1-1.0000000E+00");
    // The terms the formula drawing takes are the parts of the same text.
    const std::vector<_sPolinomTerm> terms = PolinomTerms(poly);
    ASSERT_EQ(terms.size(), 2u);
    EXPECT_EQ(terms[0].Power, 1);
    EXPECT_FALSE(terms[0].Coef.bNegative);
    EXPECT_EQ(terms[0].Coef.Mantissa, "2.0000000");
    EXPECT_EQ(terms[0].Coef.Exponent, 0);
    EXPECT_EQ(terms[1].Power, 0);
    EXPECT_TRUE(terms[1].Coef.bNegative);
    // Exponents are kept as integers, so a three-digit negative power comes through whole.
    EXPECT_EQ(PolinomNumberParts(-1.25e-120).Exponent, -120);
    // A fit with no usable curve has no formula either.
    const std::vector<double> one = {300.0};
    // The result of Fit is not checked here; only that text and terms come out empty after it.
    poly.Fit(5, one, one);
    EXPECT_EQ(PolinomText(poly), "");
    EXPECT_TRUE(PolinomTerms(poly).empty());
}

namespace {

// Switches the C locale to one with a decimal comma: an installed one if there is, otherwise a
// minimal one compiled into a temporary folder. Empty when neither works.
std::string UseDecimalCommaLocale(const TempDir& dir) {
    // Installed locales are tried first; setlocale returns null for a name the system lacks and
    // leaves the current locale unchanged.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"}) {
        if (std::setlocale(LC_ALL, name) != nullptr)
            return name;
    }
    // The locale source copies the POSIX character classes and defines only the numeric category,
    // with a comma as decimal point, which is all the test needs.
    TempDir::Write(dir / "decimal-comma", "LC_CTYPE\ncopy \"POSIX\"\nEND LC_CTYPE\n"
                                          "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"<U002E>\"\n"
                                          "grouping 3;3\nEND LC_NUMERIC\n");
    // -c: the other categories are left out on purpose, which localedef only warns about.
    const std::string command = "localedef -c -i '" + (dir / "decimal-comma").string() +
                                "' -f ANSI_X3.4-1968 '" + (dir / "xx_DC").string() + "' >/dev/null 2>&1";
    // The exit status is ignored, because success is judged by whether setlocale can load the
    // result below.
    [[maybe_unused]] const int rc = std::system(command.c_str());
    // LOCPATH points the C library at the temporary folder just for this setlocale call, and is
    // cleared afterwards so later code sees the usual search path.
    SetEnvVar("LOCPATH", dir.Path().string().c_str());
    const char* name = std::setlocale(LC_ALL, "xx_DC");
    SetEnvVar("LOCPATH", nullptr);
    return name != nullptr ? name : "";
}

} // namespace

TEST(PolinomText, SameUnderADecimalCommaLocale) {
    const double coefs[] = {1.5, -0.25, 300.0};
    // The expected text is made before the switch, under the default C locale.
    const std::string expected = PolinomText(2, coefs);

    TempDir dir;
    const std::string locale = UseDecimalCommaLocale(dir);
    if (locale.empty())
        GTEST_SKIP() << "no locale with a decimal comma can be used here";
    // The probe proves the locale really prints a comma; otherwise a locale that loads but keeps a
    // point would let the test pass without checking anything.
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    const std::string shown = probe;
    const std::string text = PolinomText(2, coefs);
    // The C locale is restored before any assertion, so a failure cannot leave later tests in the
    // switched locale.
    std::setlocale(LC_ALL, "C");
    ASSERT_EQ(shown, "1,5") << "locale " << locale << " does not use a decimal comma";
    EXPECT_EQ(text, expected);
}
