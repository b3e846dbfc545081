#pragma once

// What the measurement report (printed, PDF, pictures) and the CSV table show of a measurement,
// computed here once so that every output carries the same numbers: the samples table, and per
// sample the fitted series of every property and a table of values per reference temperature.
// Values are in the units of the property table (uV/K, 1/Ohm cm, W/mK, 10^-3 1/K); a value that
// cannot be computed carries the number of a footnote that says why.

#include "base/uatomicfile.h"
#include "evaluation/ccalccore.h"
#include "evaluation/upolinomtext.h"
#include "model/cmeasuredata.h"
#include "model/csample.h"
#include "model/csamplelist.h"
#include "model/uproperties.h"

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace qm {

// Columns of the values table, in the order they are printed: Tavr, the value of every property of
// the property table followed by its corrected value where it has one, and ZT (dimensionless: ZCorr
// x Tavr, or Z x Tavr when the report is not corrected).
inline constexpr int rcTavr = 0;
// The column of a property's value (or corrected value); for property PropertyCount, the ZT column.
constexpr int ReportValueColumn(int property, bool corrected) {
    int column = rcTavr + 1;
    for (int k = 0; k < property; ++k)
        column += PropertyInfo(k).HasCorrection() ? 2 : 1;
    return column + (corrected && PropertyInfo(property).HasCorrection() ? 1 : 0);
}
inline constexpr int rcAlpha = ReportValueColumn(piAlpha, false);
inline constexpr int rcSigma = ReportValueColumn(piSigma, false);
inline constexpr int rcKappa = ReportValueColumn(piKappa, false);
inline constexpr int rcKappaCorr = ReportValueColumn(piKappa, true);
inline constexpr int rcZ = ReportValueColumn(piZ, false);
inline constexpr int rcZCorr = ReportValueColumn(piZ, true);
inline constexpr int rcZT = ReportValueColumn(PropertyCount, false);
inline constexpr int ReportColumnCount = rcZT + 1;

struct _sReportColumnInfo {
    const char* Title;   // "Alpha"
    const char* Unit;    // "uV/K"; empty for ZT
    const char* CsvName; // "alpha_uV_per_K"
    int Property;        // of the property table; -1 for Tavr and ZT
    bool bCorrected;     // the property's corrected value
};
const _sReportColumnInfo& ReportColumnInfo(int column);
// The CSV name of a column's standard uncertainty ("u_alpha_uV_per_K"); those columns follow the
// values in the same order.
const char* UncertaintyCsvName(int column);

// The number as the report prints it: Tavr with two decimals, every other value with six
// significant digits, trailing zeros kept (printf's %#.6g); a point as decimal separator whatever
// the locale.
std::string ReportNumberText(int column, double value);
// A standard uncertainty as the report and the results page print it: one significant digit, two
// when the first is 1 or 2 ("0.03", "0.024", "12"); "" for a value that is not a positive number.
std::string UncertaintyText(double u);
// The value rounded to the last digit of UncertaintyText(u) ("200.02" for 200.0213 and 0.03).
std::string ValueAtUncertaintyText(double value, double u);
// The number as the CSV table holds it: the shortest text that reads back as the same double.
std::string CsvNumberText(double value);

struct _sReportValue {
    bool bValid = false;
    double dValue = 0.0; // units of the column
    int iNote = 0;       // when not valid: the footnote number (1-based) that says why
};

struct _sReportRow {
    std::size_t iTempIndex = 0;
    double dTref = 0.0;
    std::array<_sReportValue, ReportColumnCount> Values{};
    // Standard uncertainty (k = 1) of each value in the units of its column; not valid where not
    // known (no spread of the readings, or the value itself not computed).
    std::array<_sReportValue, ReportColumnCount> Uncertainty{};
};

struct _sReportXY {
    double X = 0.0; // kelvin
    double Y = 0.0; // units of the property
    double U = 0.0; // markers: standard uncertainty of Y when bU; curve: half-width of the 95 % band
    bool bU = false;
};

// One property of one sample as the results page charts it.
struct _sReportSeries {
    int iDegree = 0; // of the fit (with a fallback, lower than the one asked for)
    int iAskedDegree = 0;
    int iTemperatures = 0;            // distinct mean temperatures of the markers
    bool bCorrected = false;          // Kappa and Z: the lead-wire corrected series
    bool bFitted = false;             // a usable curve (and formula)
    std::string Formula;              // the formula text of the fit (SI units, as the results page shows it)
    std::vector<_sPolinomTerm> Terms; // the same formula as terms, to draw it from
    double dRms = 0.0;                // SI units
    std::vector<double> CoefErrors;   // standard errors of the coefficients, SI, highest power first;
                                      // empty when the points leave no degree of freedom
    std::vector<_sReportXY> Marks;
    std::vector<_sReportXY> Curve;
};

struct _sReportSample {
    std::size_t iIndex = 0; // position in the sample array
    CSample Sample;         // a copy of its description
};

struct _sReportSection {
    _sReportSample Sample;
    std::array<_sReportSeries, PropertyCount> Series; // in the order of the property table
    std::vector<_sReportRow> Rows;                    // one per reference temperature, in store order
};

struct _sReportOptions {
    std::vector<std::size_t> Samples; // sections to make; empty: every sample in use
    bool bEverySample = false;        // a section for every sample, used or not
    TPropertyDegrees Degree = HighestDegrees();
    bool bUseCorrection = true;
    bool bSeries = true; // compute the fitted series (the CSV table needs only the rows)
};

struct _sReport {
    std::vector<_sReportSample> AllSamples; // the samples table: every sample, used or not
    std::vector<_sReportSection> Sections;
    std::vector<std::string> Notes; // footnote n is Notes[n - 1]
    bool bUseCorrection = true;
    std::size_t iTemperatureCount = 0;
    double dTrefMin = 0.0;
    double dTrefMax = 0.0;
    std::vector<_sRunRecord> Runs; // the runs that made the measurement, oldest first
};

// The report of the store. The samples are those of the store's points (as in the results export);
// for a store without reference temperatures, those of the samples array. A sample index in
// options.Samples outside the samples is left out.
_sReport BuildReport(const CMeasrueData& store, const CSampleList& samples, const _sReportOptions& options);

// One property (an index of the property table) of sample as the results page charts it: the markers of every
// point that gives a value, and when the fit of the given degree is usable its formula and its curve over the
// measured temperatures (the span of its points) in steps of 0.1 K. A property with a correction is its
// corrected series when corrected. With fallBack, a degree the points cannot carry (too few temperatures)
// gives the fit of the highest degree they allow (iDegree below iAskedDegree) instead of no curve.
_sReportSeries BuildReportSeries(const CMeasrueData& store, std::size_t sample, int property, int degree,
                                 bool corrected, bool fallBack = false);

// Why value cannot be computed for point (a few words for a footnote), or "" when it can.
std::string ValueFailureReason(const _sMeasurePoint& point, TCalcValue value);

// Outputs (report, pictures, tables) never replace a measurement file: a failure naming the file
// when target exists and holds one (it starts with the measurement file's magic), success otherwise.
FileResult CheckNotMeasureFile(const std::filesystem::path& target);

} // namespace qm
