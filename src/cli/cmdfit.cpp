/*
 * Prints, for one sample of a measurement file, a fitted polynomial for each property in turn. The
 * arguments are checked first, then the file is loaded. A CCalcData over the loaded store then
 * fits each property's raw or lead-wire-corrected value into a CCalcPolinom of the chosen degree.
 * Each property gets one line saying whether no point gave a value, the fit failed, or the fit
 * succeeded. A success also prints the polynomial and, when available, its coefficient standard
 * errors.
 */
#include "base/unumtext.h"
#include "cli/clicommon.h"
#include "evaluation/ccalcdata.h"
#include "evaluation/upolinomtext.h"
#include "model/uglobal.h"

#include <charconv>
#include <iostream>
#include <vector>

namespace qm {

namespace {
// Formats a value with six significant digits in general notation, as printf's %g does; in this
// form any double fits the 64-byte buffer.
std::string General6(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general, 6);
    return std::string(buffer, result.ptr);
}
} // namespace

// The fitted polynomial of every property of one sample of a measurement file, as the results page
// fits them.
int CmdFit(const GlobalValue& g, CliArgs args) {
    static constexpr std::string_view withValue[] = {"sample", "degrees"};
    static constexpr std::string_view flags[] = {"no-correction"};
    ParsedArgs parsed;
    if (const CResult options = ParseArgs(args, withValue, flags, parsed); !options)
        return UsageError(options.Message);
    if (parsed.Positional.size() != 1)
        return UsageError("fit needs one measurement file");
    const std::string* sampleText = parsed.Value("sample");
    if (sampleText == nullptr)
        return UsageError("fit needs --sample S");
    const auto sample = ParseInt32(*sampleText);
    // The index is checked against the sample count of the settings in g, not of the file; a
    // missing, negative or too large index is a usage error.
    if (!sample || *sample < 0 || static_cast<std::size_t>(*sample) >= g.Samples.size())
        return UsageError("--sample must be a sample index from 0 to " +
                          std::to_string(g.Samples.size() - 1));
    // Degrees start from the settings, and --degrees replaces them when given; the array is
    // indexed by property number in the loop below.
    TPropertyDegrees degrees = g.sDataConfig.Degree;
    if (const std::string* text = parsed.Value("degrees"); text != nullptr && !ParseDegrees(*text, degrees))
        return UsageError(DegreesUsage());
    // Correction applies only when the settings enable it and --no-correction is absent.
    const bool corrected = g.sDataConfig.bUseCorrection && !parsed.Has("no-correction");

    _sFileMeasurement measurement;
    if (const int loaded = LoadMeasurementToRead(g, parsed.Positional[0], measurement); loaded != ExitOk)
        return loaded;

    const auto s = static_cast<std::size_t>(*sample);
    std::cout << "Sample " << s << " (DevId " << measurement.Samples[s]->GetDevId() << "), "
              << measurement.Store.GetTemperatureCount() << " reference temperatures, "
              << (corrected ? "Kappa and Z corrected for the lead wires" : "no correction") << "\n";
    const CCalcData data(&measurement.Store);
    for (int k = 0; k < PropertyCount; ++k) {
        const _sPropertyInfo& property = PropertyInfo(k);
        CCalcPolinom poly;
        const int degree = degrees[static_cast<std::size_t>(k)];
        poly.SetDegree(degree);
        const bool built = data.FitValue(corrected ? property.CorrectedValue : property.Value, s, poly);
        std::cout << property.Name << ", " << property.SiUnit << ": ";
        // There are three outcomes: no point gave a value, a fit of this degree was impossible, or
        // a fit with its point count and rms.
        if (!built)
            std::cout << "no fit, no point of this sample gives a value\n";
        else if (!poly.IsFitted())
            std::cout << poly.GetCount() << " points, no fit of degree " << degree
                      << " (too few distinct temperatures)\n";
        else {
            std::cout << poly.GetCount() << " points, degree " << degree << ", rms "
                      << General6(poly.GetRms()) << "\n  " << PolinomText(poly) << "\n";
            // Standard errors from the scatter about the curve, once there is a degree of freedom.
            std::vector<double> errors;
            if (poly.GetCoefErrors(errors)) {
                // The errors are printed highest power first, the order the header states.
                std::cout << "  standard errors (x^" << degree << " first):";
                for (double e : errors)
                    std::cout << " " << General6(e);
                std::cout << "\n";
            }
        }
    }
    return ExitOk;
}

} // namespace qm
