/*
 * Runs a program through the shell with each argument single-quoted, stdin from /dev/null, and
 * stdout and stderr sent to files in a temporary folder, then reads those files into a CliResult.
 * RunCli takes the program's path from QM_CLI and throws when that variable is unset.
 */
#include "cli/clirunner.h"

#include "support/tempdir.h"

#include <cstdlib>
#include <stdexcept>
#include <sys/wait.h>

using namespace qm;

namespace {
// Inside single quotes the shell expands nothing; an embedded quote closes the run, adds an
// escaped quote and reopens it, so it's becomes 'it'\''s'.
std::string Quote(const std::string& arg) {
    std::string quoted = "'";
    for (char c : arg) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}
} // namespace

CliResult RunCli(const std::vector<std::string>& args) {
    const char* cli = std::getenv("QM_CLI");
    if (cli == nullptr)
        throw std::runtime_error("QM_CLI is not set; run the tests through ctest");
    return RunProgram(cli, args);
}

CliResult RunProgram(const std::string& program, const std::vector<std::string>& args) {
    TempDir dir;
    std::string command = Quote(program);
    for (const auto& arg : args)
        command += " " + Quote(arg);
    command += " >" + Quote((dir / "out").string()) + " 2>" + Quote((dir / "err").string()) + " </dev/null";
    const int status = std::system(command.c_str());
    CliResult result;
    // A program ended by a signal has no exit status and gives -1 here.
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.Out = TempDir::Read(dir / "out");
    result.Err = TempDir::Read(dir / "err");
    return result;
}
