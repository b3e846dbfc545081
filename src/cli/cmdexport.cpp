#include "cli/clicommon.h"
#include "files/ucsvexport.h"
#include "files/uexportfile.h"
#include "files/ureportdata.h"
#include "files/usaveloadfile.h"
#include "model/uglobal.h"

#include <iostream>

namespace qm {

// Loads a measurement file with the configured SampleCount and writes its results export, or with
// --csv the table for plotting tools.
int CmdExport(const GlobalValue& g, CliArgs args) {
    static constexpr std::string_view flags[] = {"csv"};
    ParsedArgs parsed;
    if (const CResult options = ParseArgs(args, {}, flags, parsed); !options)
        return UsageError(options.Message);
    std::filesystem::path in;
    std::filesystem::path out;
    if (const CResult files = TakeInputAndOutput(parsed, "export", in, out); !files)
        return UsageError(files.Message);

    // The text export is made from the decoded file, as loading it would show it: memory stays that of
    // the file whatever SampleCount asks for. The table for plotting tools takes the loaded store.
    FileResult written = FileResult::Success();
    if (parsed.Has("csv")) {
        _sFileMeasurement measurement;
        if (const int loaded = LoadMeasurementToRead(g, in, measurement); loaded != ExitOk)
            return loaded;
        written = ExportCsvTable(out, measurement.Store, measurement.Samples);
    } else {
        _sMeasureFile file;
        if (const FileResult read = ReadMeasureFile(in, file); !read) {
            std::cerr << "qm4750-cli: " << read.Message << "\n";
            return ExitBadFile;
        }
        CSampleList samples = g.Samples.Copy();
        ApplyFileSamples(file, samples);
        written = ExportResultFile(out, file, samples);
    }
    if (!written) {
        std::cerr << "qm4750-cli: " << written.Message << "\n";
        return ExitFailure;
    }
    return ExitOk;
}

} // namespace qm
