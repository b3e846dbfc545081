#include "cli/clicommon.h"
#include "files/ucsvexport.h"
#include "files/uexportfile.h"
#include "files/ureportdata.h"
#include "files/usaveloadfile.h"
#include "model/uglobal.h"

#include <iostream>

// Loads a measurement file with the configured SampleCount and writes its results export, or with
// --csv the table for plotting tools.
int CmdExport(GlobalValue& g, CliArgs args) {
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
        std::string warning;
        if (const FileResult loaded = LoadMeasureFile(in, g, &warning); !loaded) {
            std::cerr << "qm4750-cli: " << loaded.Message << "\n";
            return ExitBadFile;
        }
        if (!warning.empty())
            std::cerr << "qm4750-cli: warning: " << warning << "\n";
        written = ExportCsvTable(out, g.MeasureData, g.Samples);
    } else {
        _sMeasureFile file;
        if (const FileResult read = ReadMeasureFile(in, file); !read) {
            std::cerr << "qm4750-cli: " << read.Message << "\n";
            return ExitBadFile;
        }
        ApplyFileSamples(file, g.Samples);
        written = ExportResultFile(out, file, g.Samples);
    }
    if (!written) {
        std::cerr << "qm4750-cli: " << written.Message << "\n";
        return ExitFailure;
    }
    return ExitOk;
}
