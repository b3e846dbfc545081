/*
 * Runs the command-line program through RunCli with an argument list and checks its exit status,
 * standard output and standard error. Each settings test writes a settings file into a fresh
 * temporary folder and names it with --ini before the settings command. The tests cover the
 * printed report, values clamped on load, malformed command lines, and settings files that cannot
 * be read.
 */
#include "cli/clirunner.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

using namespace qm;

TEST(CliSettings, PrintsEverySettingInFileOrderThenTheSamples) {
    TempDir dir;
    const auto ini = dir / "lab.INI";
    // The file sets only Tmin and SampleCount, so every other printed value, such as
    // Timer1000TimeOut and Tmax, has to come from the defaults.
    TempDir::Write(ini, "[TRange]\nTmin=22050\n[Samples]\nSampleCount=2\n");
    // The raw text is kept so the last check can prove the run left the file byte for byte as it
    // was.
    const std::string before = TempDir::Read(ini);

    const CliResult r = RunCli({"--ini", ini.string(), "settings"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    // rfind with position 0 only matches at the very start, so this is a starts-with test. Timers
    // and Samples are expected before TRange although the INI text has TRange first, so the
    // printed order does not follow the input. The stored 22050 is expected back as 220.5.
    EXPECT_EQ(
        r.Out.rfind("Settings file: " + ini.string() +
                        "\nTimers.Timer1000TimeOut = 1000\nSamples.SampleCount = 2\nTRange.Tmin = 220.5\n"
                        "TRange.Tmax = 400\n",
                    0),
        0u)
        << r.Out;
    // The leading newline anchors the match at a line start, so a longer key ending in the same
    // text cannot satisfy it.
    EXPECT_NE(r.Out.find("\nsDataConfig.sAvrData_dStabVal = 0.3\n"), std::string::npos);
    EXPECT_NE(r.Out.find("\nsDataConfig.bUseCorrection = 1\n"), std::string::npos);
    // The sample lines must follow the last setting directly, and SampleCount=2 must give exactly
    // Sample 0 and Sample 1.
    EXPECT_NE(r.Out.find("\nsPID.ColorIdle = 12632256\nSample 0: DevId=0 Use=1 Current=40 mA\n"
                         "Sample 1: DevId=1 Use=1 Current=40 mA\n"),
              std::string::npos)
        << r.Out;
    EXPECT_EQ(TempDir::Read(ini), before) << "the command-line program never writes the settings";
}

TEST(CliSettings, ClampedValuesAreReportedOnStderr) {
    TempDir dir;
    const auto ini = dir / "lab.INI";
    // SampleCount=0 is expected to be raised to 1. The original value is reported on stderr, yet
    // the exit status stays 0.
    TempDir::Write(ini, "[Samples]\nSampleCount=0\n");
    const CliResult r = RunCli({"--ini", ini.string(), "settings"});
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_NE(r.Err.find("Samples.SampleCount = 0"), std::string::npos) << r.Err;
    EXPECT_NE(r.Out.find("Samples.SampleCount = 1\n"), std::string::npos);
}

TEST(CliSettings, BadCommandLinesGiveUsageAndStatus2) {
    // In turn: no command, an unknown command, --ini without its path, an extra argument after the
    // command, and an unknown option.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {"frobnicate"}, {"--ini"}, {"settings", "extra"}, {"--verbose", "settings"}}) {
        const CliResult r = RunCli(args);
        // Names the first argument, or "(none)" for the empty list, so a failing case can be
        // identified.
        EXPECT_EQ(r.ExitCode, 2) << (args.empty() ? "(none)" : args[0]);
        EXPECT_NE(r.Err.find("Usage: qm4750-cli"), std::string::npos);
        EXPECT_EQ(r.Out, "");
    }
}

// A settings file named with --ini that cannot be read is refused with the reason and status 2,
// instead of a run on the defaults.
TEST(CliSettings, UnreadableIniFileIsRefused) {
    TempDir dir;
    struct TCase {
        std::filesystem::path Path;
        const char* Reason;
    };
    // A missing path and the temporary folder itself are tested everywhere. Each reason is matched
    // as text after "settings file <path>: ".
    std::vector<TCase> cases = {{dir / "mistyped.INI", "no such file"}, {dir.Path(), "is a folder"}};
#ifndef _WIN32
    const auto fifo = dir / "pipe.INI";
    // The path is single-quoted for the shell. Opening a named pipe for reading blocks until a
    // writer appears, so the program has to refuse it without reading it, or the test hangs.
    ASSERT_EQ(std::system(("mkfifo '" + fifo.string() + "'").c_str()), 0);
    cases.push_back({fifo, "is not a regular file"});
#endif
    for (const auto& c : cases) {
        const CliResult r = RunCli({"--ini", c.Path.string(), "settings"});
        EXPECT_EQ(r.ExitCode, 2) << c.Path;
        EXPECT_NE(r.Err.find("settings file " + c.Path.string() + ": " + c.Reason), std::string::npos)
            << r.Err;
        EXPECT_EQ(r.Out, "");
    }
}
