// qm4750-cli: the measurement program without a window. It reads the same settings file as the GUI
// and never writes it.

#include "cli/clicommon.h"
#include "model/uglobal.h"

#include <iostream>
#include <string>
#include <vector>

using namespace qm;

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::filesystem::path iniPath = GlobalValue::DefaultIniPath();

    bool iniGiven = false;
    std::size_t next = 0;
    if (next < args.size() && args[next] == "--ini") {
        if (next + 1 >= args.size())
            return UsageError("option --ini needs a file name");
        iniPath = args[next + 1];
        iniGiven = true;
        next += 2;
    }
    if (next >= args.size())
        return UsageError();
    if (args[next] == "--help" || args[next] == "-h") {
        PrintUsage(std::cout);
        return ExitOk;
    }
    if (args[next] == "--version") {
        std::cout << "qm4750-cli " << QM4750_VERSION << "\n";
        return ExitOk;
    }

    // A settings file named on the command line must be one: a mistyped name would otherwise
    // measure on the defaults without a word.
    if (iniGiven)
        if (const CResult readable = CheckSettingsFile(iniPath); !readable) {
            std::cerr << "qm4750-cli: " << readable.Message << "\n";
            return ExitUsage;
        }

    const std::string& name = args[next];
    for (const CliCommand& command : CliCommands()) {
        if (command.Name != name)
            continue;
        GlobalValue g(iniPath);
        g.bWriteBackAtExit = false;
        for (const std::string& warning : g.Warnings)
            std::cerr << "qm4750-cli: settings: " << warning << "\n";
        try {
            return command.Run(g, CliArgs(args).subspan(next + 1));
        } catch (const std::exception& e) {
            std::cerr << "qm4750-cli: " << e.what() << "\n";
            return ExitFailure;
        }
    }
    return UsageError("unknown command '" + name + "'");
}
