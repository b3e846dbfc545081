/*
 * Holds the command table of the command-line program and the helpers its commands share;
 * PrintUsage builds the usage text from the table, so each entry's Usage is that command's only
 * help. A command usually splits its arguments with ParseArgs and reads them through ParsedArgs,
 * checks its paths with TakeInputAndOutput, and loads the measurement with LoadMeasurementToRead.
 * Failures come back as CResult messages that the caller passes to UsageError or prints before
 * returning one of the Exit codes.
 */
#include "cli/clicommon.h"

#include "base/unumtext.h"
#include "files/ureportdata.h"
#include "files/usaveloadfile.h"
#include "model/uglobal.h"

#include <algorithm>
#include <fstream>
#include <iostream>

namespace qm {

namespace {
// These commands only read the settings record and the files they are given; run hands the record
// to the measurement session it drives, the one writer of the measurement, and settings lists the
// fields of the settings table, which points into the record.
template <int (*Command)(const GlobalValue&, CliArgs)> int ReadOnly(GlobalValue& g, CliArgs args) {
    // Adapts a command that takes const GlobalValue& to the signature of the table, so the
    // compiler keeps these commands from changing the settings record.
    return Command(g, args);
}

// The entries appear in this order in the usage text; "report" is listed only when QM_HAVE_REPORT
// is defined.
const CliCommand Commands[] = {
    {"settings", "settings                 every setting with the value in force", CmdSettings},
    {"ports", "ports                    the interfaces a run can use and the --link that names each",
     ReadOnly<CmdPorts>},
    {"info", "info FILE.q47            counts, samples, completeness per temperature", ReadOnly<CmdInfo>},
    {"export",
     "export FILE.q47 OUT.txt  the results export of a measurement file\n"
     "  export FILE.q47 OUT.csv --csv\n"
     "                           one row per sample and temperature, named columns with units",
     ReadOnly<CmdExport>},
    {"fit",
     "fit FILE.q47 --sample S [--degrees A,S,K,Z] [--no-correction]\n"
     "                           the four fitted polynomials (formula text, rms)",
     ReadOnly<CmdFit>},
#ifdef QM_HAVE_REPORT
    {"report",
     "report FILE.q47 OUT.pdf [--sample S ...] [--degrees A,S,K,Z] [--no-correction]\n"
     "       [--paper A4|Letter] [--landscape] [--png DIR]\n"
     "                           the measurement report as PDF, drawn without a display;\n"
     "                           --png writes one picture per sample and property",
     ReadOnly<CmdReport>},
#endif
    {"run",
     "run --plan PLAN [--out FILE.q47] [--export OUT.txt] [--sim FILE] [--seed N]\n"
     "                           a whole measurement against the built-in simulator;\n"
     "                           --out is rewritten after every stored mode\n"
     "  run --resume FILE.q47 [--out FILE.q47] [--export OUT.txt] [--sim FILE] [--seed N]\n"
     "                           continues an interrupted run from its file\n"
     "  run ... [--pace S] [--relay-delay S] [--current-delay S] [--ready-delay S]\n"
     "          [--control-offset K]\n"
     "                           the built-in simulator's pace: its commands act S seconds\n"
     "                           late, its control channel settles K kelvin off the set point\n"
     "  run ... --link ENDPOINT [--speed F] [--max-silence SEC]\n"
     "                           the same against an instrument on tcp://HOST:PORT or\n"
     "                           serial:/dev/DEVICE[?baud=N] (serial:COMn) or on interface N\n"
     "                           of the instrument's library (dll:N) in real time (times F)\n"
     "  run ... [--telemetry OUT.csv] [--log OUT.txt]\n"
     "                           every telemetry record as CSV, and the run log as text,\n"
     "                           written as the run goes",
     CmdRun},
};
} // namespace

std::span<const CliCommand> CliCommands() {
    return Commands;
}

void PrintUsage(std::ostream& out) {
    out << "Usage: qm4750-cli [--ini FILE] COMMAND [ARGUMENTS]\n"
           "       qm4750-cli --help | --version\n\nCommands:\n";
    for (const CliCommand& command : CliCommands())
        out << "  " << command.Usage << "\n";
    out << "\nWithout --ini the settings file is qm4750.INI beside the program when there is one,\n"
           "otherwise $XDG_CONFIG_HOME/qm4750/qm4750.INI ('settings' prints which).\n";
}

CResult CheckSettingsFile(const std::filesystem::path& path) {
    const std::string name = "settings file " + path.string() + ": ";
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    // not_found is tested before ec, so a missing file gets the hint about --ini rather than the
    // system's message.
    if (status.type() == std::filesystem::file_type::not_found)
        return CResult::Failure(name + "no such file; give the path of an existing settings file with --ini");
    if (ec)
        return CResult::Failure(name + ec.message());
    if (status.type() == std::filesystem::file_type::directory)
        return CResult::Failure(name +
                                "is a folder, not a file; give the settings file inside it with --ini");
    // A pipe or a device would be read once, or never end.
    if (status.type() != std::filesystem::file_type::regular)
        return CResult::Failure(
            name + "is not a regular file (a pipe or a device); give a settings file with --ini");
    // Opening a temporary stream that is closed at once catches a file that exists but cannot be
    // read.
    if (!std::ifstream(path, std::ios::binary).is_open())
        return CResult::Failure(name + "cannot be opened for reading (check its permissions)");
    return CResult::Success();
}

int UsageError(std::string_view message) {
    if (!message.empty())
        std::cerr << "qm4750-cli: " << message << "\n";
    PrintUsage(std::cerr);
    return ExitUsage;
}

bool ParsedArgs::Has(std::string_view name) const {
    return std::any_of(Options.begin(), Options.end(), [&](const auto& o) { return o.first == name; });
}

// Points into Options, or is nullptr when the option was not given; the pointer stays valid while
// this ParsedArgs lives and its Options is not changed.
const std::string* ParsedArgs::Value(std::string_view name) const {
    const std::string* found = nullptr;
    for (const auto& option : Options)
        if (option.first == name)
            found = &option.second; // the last one given wins
    return found;
}

CResult ParseArgs(CliArgs args, std::span<const std::string_view> withValue,
                  std::span<const std::string_view> flags, ParsedArgs& out) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Anything not starting with "--", and "--" itself, is positional, so "-x" and "-" reach
        // the command as positional arguments.
        if (arg.size() < 2 || arg.compare(0, 2, "--") != 0 || arg == "--") {
            out.Positional.push_back(arg);
            continue;
        }
        const std::string name = arg.substr(2);
        // Flags are looked up first, so a name in both lists takes no value.
        if (std::find(flags.begin(), flags.end(), name) != flags.end()) {
            out.Options.emplace_back(name, std::string{});
        } else if (std::find(withValue.begin(), withValue.end(), name) != withValue.end()) {
            if (i + 1 >= args.size())
                return CResult::Failure("option " + arg + " needs a value");
            // The next argument becomes the value whatever it is, so "--out --csv" gives out the
            // value "--csv"; results are appended to out, which is never cleared here.
            out.Options.emplace_back(name, args[++i]);
        } else {
            return CResult::Failure("unknown option " + arg);
        }
    }
    return CResult::Success();
}

CResult TakeInputAndOutput(const ParsedArgs& parsed, std::string_view command, std::filesystem::path& in,
                           std::filesystem::path& out) {
    if (parsed.Positional.size() != 2)
        return CResult::Failure(std::string(command) + " needs a measurement file and an output file");
    in = parsed.Positional[0];
    out = parsed.Positional[1];
    std::error_code ec;
    // When the output does not exist yet, equivalent sets ec and returns false, so the check goes
    // on; it only stops the same file named by another path.
    if (std::filesystem::equivalent(in, out, ec))
        return CResult::Failure("the " + std::string(command) + " would replace the measurement file " +
                                in.string());
    return CheckNotMeasureFile(out);
}

bool ParseDegrees(const std::string& text, TPropertyDegrees& degrees) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < degrees.size(); ++i) {
        // Every field but the last must end in a comma and the last must not: with four degrees
        // "3,3,2,2" passes, "3,3,2" fails at the third field and "3,3,2,2,1" fails at the fourth;
        // a failure leaves degrees partly overwritten.
        const std::size_t comma = text.find(',', start);
        const bool last = i + 1 == degrees.size();
        if (last != (comma == std::string::npos))
            return false;
        // For the last field comma is npos and substr takes the rest of the text; ParseInt32
        // allows blanks and a '+' around a field but refuses an empty one, as in "3,,2,2".
        const auto value = ParseInt32(std::string_view(text).substr(start, comma - start));
        if (!value || *value < 0 || *value > MaxPolynomialDegree)
            return false;
        degrees[i] = *value;
        start = comma + 1;
    }
    return true;
}

std::string DegreesUsage() {
    static constexpr const char* counts[] = {"no",   "one", "two",   "three", "four",
                                             "five", "six", "seven", "eight"};
    std::string names;
    std::string example;
    for (int k = 0; k < PropertyCount; ++k) {
        // Names are joined as "a, b and c"; the example gives degree 3 to the first half of the
        // properties, rounded up, and 2 to the rest, so four properties give "3,3,2,2" and five
        // give "3,3,3,2,2".
        names += (k == 0 ? "" : k + 1 == PropertyCount ? " and " : ", ") + std::string(PropertyInfo(k).Name);
        example += (k == 0 ? "" : ",") + std::string(k < (PropertyCount + 1) / 2 ? "3" : "2");
    }
    // counts has words for 0 to 8 properties; a larger count is written in digits.
    const std::string count = PropertyCount < static_cast<int>(std::size(counts))
                                  ? counts[PropertyCount]
                                  : std::to_string(PropertyCount);
    return "--degrees must be " + count + " degrees of 0 to " + std::to_string(MaxPolynomialDegree) +
           " for " + names + ", such as " + example;
}

int LoadMeasurementToRead(const GlobalValue& g, const std::filesystem::path& path,
                          _sFileMeasurement& measurement) {
    // The samples are copied first, so the file's descriptions land in the copy and not in the
    // settings.
    measurement.Samples = g.Samples.Copy();
    std::string warning;
    if (const FileResult loaded = LoadMeasureFile(path, measurement.Store, measurement.Samples, &warning);
        !loaded) {
        std::cerr << "qm4750-cli: " << loaded.Message << "\n";
        return ExitBadFile;
    }
    if (!warning.empty())
        std::cerr << "qm4750-cli: warning: " << warning << "\n";
    return ExitOk;
}

} // namespace qm
