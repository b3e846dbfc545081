#pragma once

// The evaluated properties of a sample and how the program shows them: the results page, the
// printed report, the CSV table, the command line's `fit` and `run`, and the settings all read this
// one table. A property added here is charted, printed, exported and given a degree setting; what
// it is computed from is the calculator's (CCalcCore::GetValue of its TCalcValue).

#include <array>
#include <cstddef>
#include <iterator>

namespace qm {

// Selector of a value the calculator computes from a point (CCalcCore::GetValue). The fixed
// underlying type lets any integer be passed through; values outside 0..CalcValueCount - 1 give 0.0.
enum TCalcValue : int { cvAlpha = 0, cvSigma = 1, cvKappa = 2, cvKappaCorr = 3, cvZ = 4, cvZCorr = 5 };

inline constexpr int CalcValueCount = 6;

// One column of the tables of values per reference temperature (report, CSV, `run`).
struct _sValueColumn {
    const char* Title = nullptr; // "Alpha", "KappaCorr"; null: the property has no such column
    const char* CsvName = "";    // "alpha_uV_per_K"; its uncertainty column is "u_" and this
    int RunWidth = 0;            // characters of the column in `run`'s printed table
};

struct _sPropertyInfo {
    const char* Name;   // "Alpha": the results page's choice of degree, formulas, `fit`
    const char* SiUnit; // of the fitted polynomial's coefficients (the formulas are in SI units)
    const char* Unit;   // the unit shown: tables, tool tips
    double Factor;      // from SiUnit to Unit
    // The results page's axis title ("Alpha, uV/K"), spelled as operators know it.
    const char* Title;
    // The printed report's chart title: the same spelled out, since a report leaves the lab.
    const char* PrintTitle;
    int Color;             // curve colour, red in the low byte as the settings file stores colours
    const char* DegreeKey; // the key of its polynomial degree in the settings' sDataConfig section
    TCalcValue Value;
    // The value with the lead wires' heat loss corrected; Value where the correction does not apply.
    TCalcValue CorrectedValue;
    int RunDecimals; // decimals in `run`'s printed table
    _sValueColumn Column;
    _sValueColumn CorrectedColumn = {}; // only where CorrectedValue differs from Value
    constexpr bool HasCorrection() const { return CorrectedValue != Value; }
};

// In the order of the charts, the degree array and the table columns.
inline constexpr _sPropertyInfo PropertyTable[] = {
    {.Name = "Alpha",
     .SiUnit = "V/K",
     .Unit = "uV/K",
     .Factor = 1000000.0,
     .Title = "Alpha, uV/K",
     .PrintTitle = "Alpha, uV/K",
     .Color = 16744448,
     .DegreeKey = "DegreeOfAlpha",
     .Value = cvAlpha,
     .CorrectedValue = cvAlpha,
     .RunDecimals = 2,
     .Column = {"Alpha", "alpha_uV_per_K", 12}},
    {.Name = "Sigma",
     .SiUnit = "S/m",
     .Unit = "1/Ohm cm",
     .Factor = 0.01,
     .Title = "Simga, 1/Ohmcm",
     .PrintTitle = "Sigma, 1/Ohm cm",
     .Color = 4227327,
     .DegreeKey = "DegreeOfSigma",
     .Value = cvSigma,
     .CorrectedValue = cvSigma,
     .RunDecimals = 2,
     .Column = {"Sigma", "sigma_S_per_cm", 18}},
    {.Name = "Kappa",
     .SiUnit = "W/(m K)",
     .Unit = "W/mK",
     .Factor = 1.0,
     .Title = "Kappa, W/mK",
     .PrintTitle = "Kappa, W/mK",
     .Color = 4259584,
     .DegreeKey = "DegreeOfKappa",
     .Value = cvKappa,
     .CorrectedValue = cvKappaCorr,
     .RunDecimals = 4,
     .Column = {"Kappa", "kappa_W_per_mK", 12},
     .CorrectedColumn = {"KappaCorr", "kappa_corr_W_per_mK", 16}},
    {.Name = "Z",
     .SiUnit = "1/K",
     .Unit = "10^-3 1/K",
     .Factor = 1000.0,
     .Title = "Z * 10^-3, 1/K",
     .PrintTitle = "Z, 10^-3 1/K",
     .Color = 8421631,
     .DegreeKey = "DegreeOfZ",
     .Value = cvZ,
     .CorrectedValue = cvZCorr,
     .RunDecimals = 4,
     .Column = {"Z", "z_1e-3_per_K", 14},
     .CorrectedColumn = {"ZCorr", "z_corr_1e-3_per_K", 18}}};

inline constexpr int PropertyCount = static_cast<int>(std::size(PropertyTable));

// Indices into the table (and the degree array) of the properties the program refers to by name.
enum TPropertyIndex { piAlpha = 0, piSigma = 1, piKappa = 2, piZ = 3 };

// The polynomial degree of every property, indexed as the table.
using TPropertyDegrees = std::array<int, PropertyCount>;

// Highest polynomial degree the program offers (settings, results page, command line).
inline constexpr int MaxPolynomialDegree = 5;

// Every property at the highest degree: the default of the settings and the report.
constexpr TPropertyDegrees HighestDegrees() {
    TPropertyDegrees degrees{};
    for (int& d : degrees)
        d = MaxPolynomialDegree;
    return degrees;
}

// Property k of the table; k must lie in 0..PropertyCount - 1.
constexpr const _sPropertyInfo& PropertyInfo(int property) {
    return PropertyTable[static_cast<std::size_t>(property)];
}

} // namespace qm
