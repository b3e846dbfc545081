#include "cli/clirunner.h"
#include "evaluation/ccalcdata.h"
#include "files/usaveloadfile.h"
#include "model/csamplelist.h"
#include "model/uproperties.h"
#include "simulator/csimconfig.h"
#include "support/runresults.h"
#include "support/tempdir.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace qm;

namespace {

// An empty settings file: every setting at its default.
std::string DefaultsIni(const TempDir& dir) {
    TempDir::Write(dir / "defaults.INI", "");
    return (dir / "defaults.INI").string();
}

double RelativeError(double measured, double model) {
    return std::fabs(measured - model) / std::fabs(model);
}

// The whole road with the default settings: plan, simulator, sequencer, file, evaluation. The
// properties evaluated from the saved file must be those of the simulated materials at the
// measured mean temperature.
TEST(CliRun, RecoversTheSimulatedMaterialsAndWritesBothFiles) {
    TempDir dir;
    const auto q47 = dir / "run.q47";
    const auto txt = dir / "run.txt";
    const CliResult r = RunCli(
        {"--ini", DefaultsIni(dir), "run", "--plan", "300", "--out", q47.string(), "--export", txt.string()});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // Not a terminal: whole progress lines, the last one when every point is done.
    EXPECT_NE(r.Err.find("run: 3/3 points"), std::string::npos) << r.Err;
    EXPECT_NE(r.Out.find("Sample 2: SiGe-like"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("KappaCorr, W/mK"), std::string::npos);
    // The printed table has Tavr and a column per value of the property table, in its order.
    std::string head = "Tavr, K";
    for (const _sPropertyInfo& p : PropertyTable) {
        head += std::string(" ") + p.Column.Title + ", " + p.Unit;
        if (p.HasCorrection())
            head += std::string(" ") + p.CorrectedColumn.Title + ", " + p.Unit;
    }
    std::istringstream printed(r.Out);
    std::string line;
    std::size_t tables = 0;
    while (std::getline(printed, line)) {
        std::string words; // the line with every run of spaces as one, as the head is written
        for (char c : line)
            if (c != ' ' || (!words.empty() && words.back() != ' '))
                words += c;
        tables += words == head;
    }
    EXPECT_EQ(tables, 3u) << r.Out;
    EXPECT_TRUE(std::filesystem::exists(txt));

    _sMeasureFile file;
    ASSERT_TRUE(ReadMeasureFile(q47, file)) << "the measurement file reads back";
    CSampleList samples;
    for (int s = 0; s < 3; ++s)
        samples.push_back(std::make_unique<CSample>());
    CMeasrueData store;
    ApplyMeasureFile(file, store, samples);
    ASSERT_EQ(store.GetTemperatureCount(), 1u);

    const _sSimConfig model = _sSimConfig::Defaults();
    const CCalcData calc(&store);
    for (std::size_t s = 0; s < 3; ++s) {
        SCOPED_TRACE(model.Samples[s].Name);
        double tavr = 0, alpha = 0, sigma = 0, kappaCorr = 0, zCorr = 0;
        ASSERT_TRUE(calc.PointTavr(s, 0, tavr));
        EXPECT_NEAR(tavr, 300.0, 0.1);
        ASSERT_TRUE(calc.PointAlpha(s, 0, alpha));
        ASSERT_TRUE(calc.PointSigma(s, 0, sigma));
        ASSERT_TRUE(calc.PointKappaCorr(s, 0, kappaCorr));
        ASSERT_TRUE(calc.PointZCorr(s, 0, zCorr));
        const _sSimSample& m = model.Samples[s];
        const double a = m.Alpha.At(tavr), sg = m.Sigma.At(tavr), k = m.Kappa.At(tavr);
        EXPECT_LT(RelativeError(alpha, a), 0.01) << alpha;
        EXPECT_LT(RelativeError(sigma, sg), 0.01) << sigma;
        EXPECT_LT(RelativeError(kappaCorr, k), 0.03) << kappaCorr;
        EXPECT_LT(RelativeError(zCorr, a * a * sg / k), 0.03) << zCorr;
    }
}

// A run keeps its history (info prints it) and the spread of its readings: the CSV's uncertainties
// are known, and the values of a noisy run lie within a few of them of the same run without noise.
TEST(CliRun, KeepsItsHistoryAndTheUncertaintiesHoldTheNoiseFreeValues) {
    TempDir dir;
    const std::string ini = DefaultsIni(dir);
    TempDir::Write(dir / "quiet.ini", "[Simulator]\nNoiseT = 0\nNoiseU = 0\n");
    const auto table = [&](const char* name, const std::vector<std::string>& extra) {
        std::vector<std::string> args{"--ini",  ini,     "run",
                                      "--plan", "300",   "--seed",
                                      "7",      "--out", (dir / (std::string(name) + ".q47")).string()};
        args.insert(args.end(), extra.begin(), extra.end());
        EXPECT_EQ(RunCli(args).ExitCode, 0);
        const std::string csv = (dir / (std::string(name) + ".csv")).string();
        EXPECT_EQ(
            RunCli({"--ini", ini, "export", (dir / (std::string(name) + ".q47")).string(), csv, "--csv"})
                .ExitCode,
            0);
        // Rows of cells, the header first.
        std::vector<std::vector<std::string>> rows;
        std::istringstream in(TempDir::Read(csv));
        for (std::string line; std::getline(in, line);) {
            rows.emplace_back();
            std::istringstream cells(line);
            for (std::string cell; std::getline(cells, cell, ',');)
                rows.back().push_back(cell);
        }
        return rows;
    };
    const auto noisy = table("noisy", {});
    const auto quiet = table("quiet", {"--sim", (dir / "quiet.ini").string()});
    ASSERT_EQ(noisy.size(), 4u);
    ASSERT_EQ(quiet.size(), 4u);
    for (std::size_t column : {5u, 6u, 8u}) { // Alpha, Sigma, KappaCorr
        ASSERT_EQ("u_" + noisy[0][column], noisy[0][column + 8]);
        for (std::size_t row = 1; row < 4; ++row) {
            SCOPED_TRACE(noisy[0][column] + " of sample " + noisy[row][0]);
            const double value = std::stod(noisy[row][column]);
            const double u = std::stod(noisy[row][column + 8]);
            EXPECT_GT(u, 0.0);
            EXPECT_LT(u, 1e-2 * std::fabs(value)); // the simulator's noise is small
            EXPECT_LT(std::fabs(value - std::stod(quiet[row][column])), 5.0 * u);
        }
    }

    const CliResult info = RunCli({"--ini", ini, "info", (dir / "noisy.q47").string()});
    EXPECT_EQ(info.ExitCode, 0) << info.Err;
    EXPECT_NE(info.Out.find("Run 0: version "), std::string::npos) << info.Out;
    EXPECT_NE(info.Out.find(", endpoint built-in simulator, seed 7, start "), std::string::npos) << info.Out;
    EXPECT_NE(info.Out.find("  settings: Timers.Timer1000TimeOut=1000, "), std::string::npos) << info.Out;
    EXPECT_EQ(info.Out.find("(none)"), std::string::npos) << "the run ended: " << info.Out;
}

TEST(CliRun, BadPlansAreRefusedBeforeAnythingRuns) {
    TempDir dir;
    const auto q47 = dir / "never.q47";
    const char* plans[] = {"",        " ",           "300,",       ",300",      "abc",
                           "300:310", "300:310:5:1", "310:300:5",  "300:310:0", "300:310:-5",
                           "219.99",  "400.01",      "390:410:10", "1e9:1e9:1", "300:400:0.000001"};
    for (const char* plan : plans) {
        SCOPED_TRACE(plan);
        const CliResult r = RunCli({"--ini", DefaultsIni(dir), "run", "--plan", plan, "--out", q47.string()});
        EXPECT_EQ(r.ExitCode, 2);
        EXPECT_NE(r.Err.find("bad plan"), std::string::npos) << r.Err;
        EXPECT_TRUE(r.Out.empty());
        EXPECT_FALSE(std::filesystem::exists(q47));
    }
    const CliResult noPlan = RunCli({"--ini", DefaultsIni(dir), "run"});
    EXPECT_EQ(noPlan.ExitCode, 2);
    EXPECT_NE(noPlan.Err.find("--plan"), std::string::npos);
}

TEST(CliRun, ExportNeverReplacesTheMeasurementFile) {
    TempDir dir;
    const std::string ini = DefaultsIni(dir);
    const auto q47 = dir / "run.q47";
    const std::string sameQ47 = (dir / "." / "run.q47").string();
    const CliResult fresh =
        RunCli({"--ini", ini, "run", "--plan", "300", "--out", q47.string(), "--export", sameQ47});
    EXPECT_EQ(fresh.ExitCode, 2);
    EXPECT_NE(fresh.Err.find("would replace the measurement file"), std::string::npos) << fresh.Err;
    EXPECT_FALSE(std::filesystem::exists(q47));
    {
        // Relative spellings of a file that does not exist yet.
        const std::filesystem::path cwd = std::filesystem::current_path();
        std::filesystem::current_path(dir.Path());
        const CliResult relative =
            RunCli({"--ini", ini, "run", "--plan", "300", "--out", "run.q47", "--export", "./run.q47"});
        std::filesystem::current_path(cwd);
        EXPECT_EQ(relative.ExitCode, 2) << relative.Err;
        EXPECT_FALSE(std::filesystem::exists(q47));
    }

    // A file to resume is the output too: an export onto it would lose the measurement.
    ASSERT_EQ(RunCli({"--ini", ini, "run", "--plan", "300", "--out", q47.string()}).ExitCode, 0);
    const std::string before = TempDir::Read(q47);
    const CliResult resumed = RunCli({"--ini", ini, "run", "--resume", q47.string(), "--export", sameQ47});
    EXPECT_EQ(resumed.ExitCode, 2);
    EXPECT_EQ(TempDir::Read(q47), before);
}

// The temperature log and the run log of a run, written as it goes; never over the run's files.
TEST(CliRun, WritesTheTemperatureLogAndTheRunLog) {
    TempDir dir;
    const std::string ini = DefaultsIni(dir);
    const auto q47 = dir / "run.q47";
    const auto csv = dir / "telemetry.csv";
    const auto log = dir / "run-log.txt";
    const CliResult r = RunCli({"--ini", ini, "run", "--plan", "300,310", "--out", q47.string(),
                                "--telemetry", csv.string(), "--log", log.string()});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const std::string rows = TempDir::Read(csv);
    EXPECT_EQ(rows.rfind("time,elapsed_s,T1_K,T2_K,U_uV,I_mA,tamb_K,", 0), 0u);
    // One row a second of instrument time: a run of two temperatures takes a good part of an hour.
    EXPECT_GT(std::count(rows.begin(), rows.end(), '\n'), 1000);
    EXPECT_NE(rows.find(",310,2,DC-\n"), std::string::npos) << "the point being measured";
    const std::string text = TempDir::Read(log);
    for (const char* entry : {"connected to port 1", "run started (0 of 6 points measured)",
                              "run finished (6 of 6 points measured)", "saved as "})
        EXPECT_NE(text.find(entry), std::string::npos) << entry << " in\n" << text;

    const std::string before = TempDir::Read(q47);
    for (const std::vector<std::string>& clash : {std::vector<std::string>{"--telemetry", q47.string()},
                                                  {"--log", q47.string()},
                                                  {"--telemetry", csv.string(), "--log", csv.string()}}) {
        std::vector<std::string> args = {"--ini", ini, "run", "--plan", "300", "--out", q47.string()};
        args.insert(args.end(), clash.begin(), clash.end());
        const CliResult refused = RunCli(args);
        EXPECT_EQ(refused.ExitCode, 2) << refused.Err;
    }
    EXPECT_EQ(TempDir::Read(q47), before);
    // A measurement file of another run is not a log either.
    const CliResult other = RunCli({"--ini", ini, "run", "--plan", "300", "--telemetry", q47.string()});
    EXPECT_EQ(other.ExitCode, 2) << other.Err;
    EXPECT_EQ(TempDir::Read(q47), before);
}

TEST(CliRun, SimulatorDescriptionDecidesTheSamples) {
    TempDir dir;
    const auto ini = dir / "short.INI";
    // Short waits keep this quick; one sample described, so positions 1 and 2 stay out.
    TempDir::Write(ini, "[sDataConfig]\nsAvrPoint=10\nsWaitPoint_Sec=5\nsWaitPointSampleChange_Sec=5\n");
    const auto sim = dir / "one.ini";
    TempDir::Write(sim, "[Sample0]\nName=Probe\nCurrent=20\n");
    const CliResult r =
        RunCli({"--ini", ini.string(), "run", "--plan", "250, 260", "--sim", sim.string(), "--seed", "7"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Out.find("Sample 0: Probe"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("20 mA"), std::string::npos) << r.Out;
    EXPECT_EQ(r.Out.find("Sample 1"), std::string::npos) << r.Out;
    EXPECT_NE(r.Err.find("run: 2/2 points"), std::string::npos) << r.Err;

    TempDir::Write(sim, "[Sample0]\nCurrent=lots\n");
    const CliResult bad = RunCli({"--ini", ini.string(), "run", "--plan", "300", "--sim", sim.string()});
    EXPECT_EQ(bad.ExitCode, 3);
    EXPECT_TRUE(bad.Out.empty());
}

// The built-in simulator acting 1 to 3 s late on its relay, its current source and its set point
// flag (each alone and all together): the run ends without a notice, with the numbers of an
// instrument that acts at once.
TEST(CliRun, AnInstrumentThatActsLateGivesTheSameNumbers) {
    TempDir dir;
    const std::string ini = (dir / "defaults.INI").string();
    TempDir::Write(ini, "");
    auto run = [&](const std::string& option, const std::string& seconds, const std::filesystem::path& out) {
        return RunCli({"--ini", ini, "run", "--plan", "300,310", "--pace", "0", "--" + option, seconds,
                       "--out", out.string()});
    };
    const auto reference = dir / "instant.q47";
    ASSERT_EQ(run("pace", "0", reference).ExitCode, 0);
    const std::vector<double> expected = EvaluatedProperties(reference, 3, ini);
    ASSERT_EQ(expected.size(), 2u * 3u * 4u);
    for (const char* option : {"relay-delay", "current-delay", "ready-delay", "pace"})
        for (const char* seconds : {"1", "2", "3"}) {
            SCOPED_TRACE(std::string(option) + " " + seconds);
            const auto q47 = dir / "late.q47";
            const CliResult r = run(option, seconds, q47);
            ASSERT_EQ(r.ExitCode, 0) << r.Err;
            EXPECT_EQ(r.Err.find("again"), std::string::npos) << r.Err;
            ExpectSameProperties(EvaluatedProperties(q47, 3, ini), expected);
        }
}

// A current source that never follows: the run stops after the interruptions the settings allow,
// says why and exits with 1; what was measured is in the file.
TEST(CliRun, AnInstrumentThatNeverHoldsTheCommandedStateStopsTheRun) {
    TempDir dir;
    const auto ini = dir / "lab.INI";
    TempDir::Write(ini, "[sRunCheck]\nInterruptionsPerPoint=2\n");
    const auto q47 = dir / "stopped.q47";
    const CliResult r = RunCli(
        {"--ini", ini.string(), "run", "--plan", "300", "--current-delay", "3600", "--out", q47.string()});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(
        r.Err.find("qm4750-cli: run: the run was stopped: instrument drives 0.00 mA instead of 40.00 mA "
                   "(DC+); point 300 K, sample 0 interrupted 3 times"),
        std::string::npos)
        << r.Err;
    _sMeasureFile file;
    ASSERT_TRUE(ReadMeasureFile(q47, file));
    EXPECT_TRUE(file.Point(0, 0).Mode[mmOff].bMeasured);
    EXPECT_FALSE(file.Point(0, 0).Mode[mmDcPlus].bMeasured);

    for (const std::vector<std::string>& options : {std::vector<std::string>{"--pace", "-1"},
                                                    {"--control-offset", "far"},
                                                    {"--relay-delay", "2", "--link", "tcp://127.0.0.1:1"}}) {
        std::vector<std::string> args{"--ini", ini.string(), "run", "--plan", "300"};
        args.insert(args.end(), options.begin(), options.end());
        const CliResult bad = RunCli(args);
        EXPECT_EQ(bad.ExitCode, 2) << options[0];
        EXPECT_NE(bad.Err.find(options[0]), std::string::npos) << bad.Err;
    }
}

} // namespace
