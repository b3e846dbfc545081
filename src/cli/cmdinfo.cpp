/*
 * Prints what a measurement file holds on disk: each sample's dimensions and current, each
 * reference temperature with its count of complete points, and each recorded run with its settings
 * and notices. The file is read directly with ReadMeasureFile, not through the settings, so every
 * count shown is the file's own.
 */
#include "base/unumtext.h"
#include "cli/clicommon.h"
#include "files/usaveloadfile.h"
#include "model/uglobal.h"

#include <iostream>

namespace qm {

// Describes a measurement file as it is on disk, whatever SampleCount the settings give.
int CmdInfo(const GlobalValue& /*g*/, CliArgs args) {
    ParsedArgs parsed;
    // The option lists are empty, so any option is a usage error and only the file name is
    // accepted.
    if (const CResult options = ParseArgs(args, {}, {}, parsed); !options)
        return UsageError(options.Message);
    if (parsed.Positional.size() != 1)
        return UsageError("info needs one measurement file");

    _sMeasureFile file;
    if (const FileResult read = ReadMeasureFile(parsed.Positional[0], file); !read) {
        std::cerr << "qm4750-cli: " << read.Message << "\n";
        return ExitBadFile;
    }
    if (!file.Warning.empty())
        std::cerr << "qm4750-cli: warning: " << parsed.Positional[0] << ": " << file.Warning << "\n";
    const std::size_t p = file.Tref.size();
    const std::size_t n = file.Samples.size();
    std::cout << "Reference temperatures: " << p << "\nSamples: " << n << "\n";
    for (std::size_t j = 0; j < n; ++j) {
        const _sMeasureFileSample& s = file.Samples[j];
        std::cout << "Sample " << j << ": DevId=" << s.iDevId << " A=" << ShortestDouble(s.dA)
                  << " B=" << ShortestDouble(s.dB) << " L=" << ShortestDouble(s.dL)
                  << " WireL=" << ShortestDouble(s.dWireL) << " WireD=" << ShortestDouble(s.dWireD)
                  << " mm, I=" << ShortestDouble(s.dCurrent) << " mA\n";
        // The tolerance line appears only when at least one tolerance is nonzero.
        if (s.dUA != 0.0 || s.dUB != 0.0 || s.dUL != 0.0 || s.dUWireL != 0.0 || s.dUWireD != 0.0)
            std::cout << "  tolerances: uA=" << ShortestDouble(s.dUA) << " uB=" << ShortestDouble(s.dUB)
                      << " uL=" << ShortestDouble(s.dUL) << " uWireL=" << ShortestDouble(s.dUWireL)
                      << " uWireD=" << ShortestDouble(s.dUWireD) << " mm\n";
    }
    for (std::size_t k = 0; k < p; ++k) {
        std::size_t complete = 0;
        // A point counts when IsComplete holds for sample j at temperature k, and the total is
        // shown against the sample count n.
        for (std::size_t j = 0; j < n; ++j)
            complete += file.Point(j, k).IsComplete() ? 1 : 0;
        std::cout << "Tref " << k << ": " << ShortestDouble(file.Tref[k]) << " K, complete points "
                  << complete << " of " << n << "\n";
    }
    for (std::size_t r = 0; r < file.Runs.size(); ++r) {
        const _sRunRecord& run = file.Runs[r];
        // An empty endpoint and an end time of 0 or less are printed as placeholders instead of
        // values.
        std::cout << "Run " << r << ": version " << run.Version << ", endpoint "
                  << (run.Endpoint.empty() ? "(not recorded)" : run.Endpoint) << ", start "
                  << UtcTimeText(run.dStart) << ", end "
                  << (run.dEnd > 0.0 ? UtcTimeText(run.dEnd) : "(none)") << "\n";
        // Joins the settings lines with ", " and drops a final newline. "a=1\nb=2\n" becomes "a=1,
        // b=2\n" in the loop, which stops at the last newline because nothing follows it, and
        // pop_back then leaves "a=1, b=2". Adding 2 skips the separator just inserted.
        std::string settings = run.Settings;
        for (std::size_t at = 0;
             (at = settings.find('\n', at)) != std::string::npos && at + 1 < settings.size();)
            settings.replace(at, 1, ", "), at += 2;
        if (!settings.empty() && settings.back() == '\n')
            settings.pop_back();
        std::cout << "  settings: " << settings << "\n";
        for (const _sRunNotice& notice : run.Notices)
            std::cout << "  " << UtcTimeText(notice.dTime) << " " << notice.Text << "\n";
    }
    return ExitOk;
}

} // namespace qm
