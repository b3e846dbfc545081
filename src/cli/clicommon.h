#pragma once

#include "base/uresult.h"
#include "model/cmeasuredata.h"
#include "model/csamplelist.h"
#include "model/uproperties.h"

#include <array>
#include <filesystem>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm {

class GlobalValue;

// Exit statuses of the command-line program.
inline constexpr int ExitOk = 0;
inline constexpr int ExitFailure = 1; // the work itself failed (a file could not be written, ...)
inline constexpr int ExitUsage = 2;   // the command line is wrong
inline constexpr int ExitBadFile = 3; // an input file is damaged or not what it should be

using CliArgs = std::span<const std::string>;

// One command: its name, its line of the usage text and the function that runs it with the
// arguments after the command name. Results go to stdout, errors to stderr.
struct CliCommand {
    std::string_view Name;
    std::string_view Usage;
    int (*Run)(GlobalValue& g, CliArgs args);
};

std::span<const CliCommand> CliCommands();

// The usage text.
void PrintUsage(std::ostream& out);
// Prints the usage text to stderr (after the message, if any) and returns ExitUsage.
int UsageError(std::string_view message = {});

// Splits "--name value" options from positional arguments. Every option named in withValue takes
// the next argument as its value; every option in flags takes none. Anything else starting with
// "--" is an error (the failure names it).
struct ParsedArgs {
    std::vector<std::string> Positional;
    std::vector<std::pair<std::string, std::string>> Options; // name (without "--"), value
    bool Has(std::string_view name) const;
    const std::string* Value(std::string_view name) const;
};
CResult ParseArgs(CliArgs args, std::span<const std::string_view> withValue,
                  std::span<const std::string_view> flags, ParsedArgs& out);

// The two positional arguments of a command that turns a measurement file into another file
// (export, report): the measurement file and the output, which must be neither that measurement
// file nor another one. The failure is the usage error to show.
CResult TakeInputAndOutput(const ParsedArgs& parsed, std::string_view command, std::filesystem::path& in,
                           std::filesystem::path& out);

// A measurement file read by a command that only reads it (export, fit, report): its own store, and
// copies of the settings' samples that take the file's descriptions. The settings stay as they are.
struct _sFileMeasurement {
    CMeasrueData Store;
    CSampleList Samples;
};
// Loads path into measurement. A damaged or unreadable file is reported on stderr and gives
// ExitBadFile; a warning about data left out is printed and the load goes on (ExitOk).
int LoadMeasurementToRead(const GlobalValue& g, const std::filesystem::path& path,
                          _sFileMeasurement& measurement);

// Why path cannot serve as the settings file named by --ini (it does not exist, is a folder, a pipe
// or a device, or cannot be opened), in words for the operator.
CResult CheckSettingsFile(const std::filesystem::path& path);

// "A,S,K,Z": a polynomial degree of 0 to MaxPolynomialDegree for every property of the property
// table, in its order.
bool ParseDegrees(const std::string& text, TPropertyDegrees& degrees);
// What --degrees takes, as the usage error says it.
std::string DegreesUsage();

// Commands, one file each.
int CmdSettings(GlobalValue& g, CliArgs args);
int CmdPorts(const GlobalValue& g, CliArgs args);
int CmdInfo(const GlobalValue& g, CliArgs args);
int CmdExport(const GlobalValue& g, CliArgs args);
int CmdFit(const GlobalValue& g, CliArgs args);
int CmdRun(GlobalValue& g, CliArgs args);
int CmdReport(const GlobalValue& g, CliArgs args); // only with the GUI libraries (QM_HAVE_REPORT)

} // namespace qm
