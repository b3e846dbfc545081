#include "base/unumtext.h"
#include "cli/clicommon.h"
#include "cli/runlink.h"
#include "evaluation/ccalcdata.h"
#include "files/ufilelock.h"
#include "files/ureportdata.h"
#include "files/usaveloadfile.h"
#include "instrument/clinkregistry.h"
#include "instrument/cportlink.h"
#include "instrument/cqm4750device.h"
#include "model/uglobal.h"
#include "platform/uprocess.h"
#include "sequencer/crunprogress.h"
#include "session/cinstrumentside.h"
#include "session/cmeasuresession.h"
#include "simulator/csimclock.h"
#include "simulator/csimconfig.h"
#include "simulator/csimlink.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {
// A plan longer than this is a typing error (a step of 0.001 K), not a measurement.
constexpr std::size_t MaxPlanTemperatures = 10000;
// A run that has not finished after this much instrument time per reference temperature and
// sample will not finish: the stage never settles. The guard keeps the program from spinning.
constexpr std::int64_t GuardMsPerPoint = 2LL * 3600 * 1000;

std::string Kelvin(double t) {
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%.2f K", t);
    return buffer;
}

// "300,325,350" and "220:400:10" (START:END:STEP, END included when the steps reach it), mixed
// freely. Every temperature must lie within the temperature limits of g. A failure says what is wrong.
CResult ParsePlan(const std::string& plan, const GlobalValue& g, std::vector<double>& out) {
    if (TrimBlanks(plan).empty())
        return CResult::Failure("the plan is empty");
    auto add = [&](double t) -> CResult {
        if (!g.WithinTemperatureLimits(t))
            return CResult::Failure(Kelvin(t) + " lies outside " + Kelvin(g.TRange.Tmin) + " to " +
                                    Kelvin(g.TRange.Tmax));
        if (out.size() >= MaxPlanTemperatures)
            return CResult::Failure("more than " + std::to_string(MaxPlanTemperatures) + " temperatures");
        out.push_back(t);
        return CResult::Success();
    };
    std::size_t start = 0;
    while (start <= plan.size()) {
        std::size_t comma = plan.find(',', start);
        if (comma == std::string::npos)
            comma = plan.size();
        const std::string item(TrimBlanks(std::string_view(plan).substr(start, comma - start)));
        start = comma + 1;
        if (item.empty())
            return CResult::Failure("an empty entry in the plan");

        std::vector<std::string> parts;
        std::size_t from = 0;
        for (std::size_t colon; (colon = item.find(':', from)) != std::string::npos; from = colon + 1)
            parts.push_back(item.substr(from, colon - from));
        parts.push_back(item.substr(from));

        std::vector<double> values;
        for (const std::string& part : parts) {
            const auto value = ParseDouble(part);
            if (!value)
                return CResult::Failure("'" + item + "' is not a temperature or START:END:STEP");
            values.push_back(*value);
        }
        if (values.size() == 1) {
            if (CResult added = add(values[0]); !added)
                return added;
            continue;
        }
        if (values.size() != 3)
            return CResult::Failure("'" + item + "' is not a temperature or START:END:STEP");
        const double first = values[0], last = values[1], step = values[2];
        if (last < first)
            return CResult::Failure("the range '" + item + "' ends below its start");
        if (!(step > 0.0))
            return CResult::Failure("the range '" + item + "' needs a step above 0");
        // Counted, not accumulated, so that 220:400:0.1 ends at 400 and not at 399.9.
        const double steps = std::floor((last - first) / step + 1e-9);
        if (steps >= static_cast<double>(MaxPlanTemperatures))
            return CResult::Failure("the range '" + item + "' has more than " +
                                    std::to_string(MaxPlanTemperatures) + " temperatures");
        for (int k = 0; k <= static_cast<int>(steps); ++k)
            if (CResult added = add(first + k * step); !added)
                return added;
    }
    return CResult::Success();
}

bool ParseSeed(const std::string& text, std::uint64_t& seed) {
    const std::string trimmed(TrimBlanks(text));
    const char* end = trimmed.data() + trimmed.size();
    const auto result = std::from_chars(trimmed.data(), end, seed);
    return !trimmed.empty() && result.ec == std::errc{} && result.ptr == end;
}

// Whether two names lead to the same file, including files that do not exist yet.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ec;
    if (std::filesystem::equivalent(a, b, ec))
        return true;
    // Neither may exist yet: compare absolute, normalised spellings ("run.q47" and "./run.q47").
    const std::filesystem::path ca = std::filesystem::weakly_canonical(std::filesystem::absolute(a, ec), ec);
    if (ec)
        return false;
    const std::filesystem::path cb = std::filesystem::weakly_canonical(std::filesystem::absolute(b, ec), ec);
    return !ec && ca == cb;
}

// The progress line on stderr: rewritten in place on a terminal, otherwise one line for every
// tenth of the points.
class Progress {
public:
    Progress(const CMeasureSession& session, std::int64_t nowMs)
        : Run(session.Global(), session.Logic()), bTerminal(Platform::StderrIsTerminal()) {
        Run.Begin(nowMs);
    }

    void Update(std::int64_t nowMs, bool final = false) {
        const _sRunProgress p = Run.Get(nowMs);
        if (p.iTotal == 0)
            return;
        const std::string line = "run: " + FormatRunProgress(p, final, true);
        if (bTerminal) {
            if (line != sLast || final) {
                std::cerr << "\r" << line
                          << std::string(sLast.size() > line.size() ? sLast.size() - line.size() : 0, ' ')
                          << (final ? "\n" : "") << std::flush;
                sLast = line;
            }
            return;
        }
        const int tenth = p.iDone * 10 / p.iTotal;
        if (tenth > iLastTenth) {
            iLastTenth = tenth;
            std::cerr << line << "\n" << std::flush;
        }
    }

private:
    CRunProgress Run;
    bool bTerminal;
    std::string sLast;
    int iLastTenth = 0;
};

std::string Fixed(bool ok, double value, int decimals) {
    if (!ok)
        return "-";
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%.*f", decimals, value);
    return buffer;
}

// Per sample, the evaluated points in store order, in the units of the results page.
void PrintResults(const GlobalValue& g, const std::vector<_sSimSample>& simSamples) {
    const CCalcData calc(&g.MeasureData);
    const std::size_t temperatures = g.MeasureData.GetTemperatureCount();
    for (std::size_t s = 0; s < g.Samples.size(); ++s) {
        const CSample& sample = *g.Samples[s];
        if (!sample.GetUse())
            continue;
        char head[256];
        std::snprintf(head, sizeof(head),
                      "Sample %zu: %s, A %g x B %g x L %g mm, lead wire %g mm x %g mm, %g mA\n", s,
                      s < simSamples.size() ? simSamples[s].Name.c_str() : "", sample.GetA(usMilli),
                      sample.GetB(usMilli), sample.GetL(usMilli), sample.GetWireL(usMilli),
                      sample.GetWireD(usMilli), sample.GetCurrent(usMilli));
        std::cout << (s > 0 ? "\n" : "") << head;
        char row[512];
        std::snprintf(row, sizeof(row), "%10s %12s %18s %12s %16s %14s %18s\n", "Tavr, K", "Alpha, uV/K",
                      "Sigma, 1/Ohm cm", "Kappa, W/mK", "KappaCorr, W/mK", "Z, 10^-3 1/K",
                      "ZCorr, 10^-3 1/K");
        std::cout << row;
        for (std::size_t t = 0; t < temperatures; ++t) {
            double tavr = 0, alpha = 0, sigma = 0, kappa = 0, kappaCorr = 0, z = 0, zCorr = 0;
            if (!calc.PointTavr(s, t, tavr))
                continue; // not measured
            const bool okAlpha = calc.PointAlpha(s, t, alpha);
            const bool okSigma = calc.PointSigma(s, t, sigma);
            const bool okKappa = calc.PointKappa(s, t, kappa);
            const bool okKappaCorr = calc.PointKappaCorr(s, t, kappaCorr);
            const bool okZ = calc.PointZ(s, t, z);
            const bool okZCorr = calc.PointZCorr(s, t, zCorr);
            std::snprintf(row, sizeof(row), "%10s %12s %18s %12s %16s %14s %18s\n",
                          Fixed(true, tavr, 2).c_str(), Fixed(okAlpha, alpha * 1e6, 2).c_str(),
                          Fixed(okSigma, sigma * 0.01, 2).c_str(), Fixed(okKappa, kappa, 4).c_str(),
                          Fixed(okKappaCorr, kappaCorr, 4).c_str(), Fixed(okZ, z * 1e3, 4).c_str(),
                          Fixed(okZCorr, zCorr * 1e3, 4).c_str());
            std::cout << row;
        }
    }
}
} // namespace

// A whole measurement against the built-in simulator on a virtual clock (or, with --link, an
// instrument on a byte stream in real time): plan, describe the samples, run the sequencer to its
// end, write the files asked for and print the results.
int CmdRun(GlobalValue& g, CliArgs args) {
    static constexpr std::string_view withValue[] = {
        "plan",          "out",         "export",      "sim",           "seed", "resume",
        "link",          "speed",       "max-silence", "telemetry",     "log",  "relay-delay",
        "current-delay", "ready-delay", "pace",        "control-offset"};
    ParsedArgs parsed;
    if (const CResult options = ParseArgs(args, withValue, {}, parsed); !options)
        return UsageError(options.Message);
    if (!parsed.Positional.empty())
        return UsageError("run takes no file names; use --out and --export");
    const std::string* planText = parsed.Value("plan");
    // A resumed run continues the plan of its file and keeps that file up to date.
    const std::string* resumeFile = parsed.Value("resume");
    if (planText == nullptr && resumeFile == nullptr)
        return UsageError("run needs --plan PLAN or --resume FILE.q47");
    if (planText != nullptr && resumeFile != nullptr)
        return UsageError("--resume continues the plan of its file; drop --plan");
    const std::string* outFile = parsed.Value("out") != nullptr ? parsed.Value("out") : resumeFile;
    // The export would overwrite the measurement it is made from.
    if (const std::string* exportFile = parsed.Value("export");
        exportFile != nullptr && outFile != nullptr && SameFile(*exportFile, *outFile))
        return UsageError("the export would replace the measurement file " + *outFile);
    // The logs are written as the run goes: never over one of the run's other files.
    for (const char* logOption : {"telemetry", "log"}) {
        const std::string* logFile = parsed.Value(logOption);
        if (logFile == nullptr)
            continue;
        for (const char* other : {"out", "export", "resume", "telemetry", "log"})
            if (other != std::string_view(logOption) && parsed.Value(other) != nullptr &&
                SameFile(*logFile, *parsed.Value(other)))
                return UsageError(std::string("--") + logOption + " names the file of --" + other);
        if (const FileResult notMeasure = CheckNotMeasureFile(*logFile); !notMeasure)
            return UsageError(notMeasure.Message);
    }

    std::vector<double> plan;
    if (planText != nullptr) {
        if (const CResult parsedPlan = ParsePlan(*planText, g, plan); !parsedPlan) {
            std::cerr << "qm4750-cli: run: bad plan: " << parsedPlan.Message << "\n";
            return ExitUsage;
        }
    }
    _sMeasureFile resumed;
    if (resumeFile != nullptr) {
        if (FileResult read = ReadMeasureFile(*resumeFile, resumed); !read) {
            std::cerr << "qm4750-cli: run: " << read.Message << "\n";
            return ExitBadFile;
        }
        if (!resumed.Warning.empty())
            std::cerr << "qm4750-cli: run: warning: " << *resumeFile << ": " << resumed.Warning << "\n";
    }
    // The kinds of link --link may name; the built-in simulator joins them once its clock is known.
    CLinkRegistry links;
    _sRunLinkOptions linkOptions;
    if (const CResult read = ReadRunLinkOptions(parsed, links, linkOptions); !read)
        return UsageError(read.Message);
    std::uint64_t seed = 1;
    if (const std::string* text = parsed.Value("seed"); text != nullptr && !ParseSeed(*text, seed))
        return UsageError("--seed must be a whole number from 0 upwards");

    _sSimConfig config = _sSimConfig::Defaults();
    if (const std::string* simFile = parsed.Value("sim")) {
        if (const CResult loaded = LoadSimConfig(*simFile, config); !loaded) {
            std::cerr << "qm4750-cli: run: " << loaded.Message << "\n";
            return ExitBadFile;
        }
    }
    for (const char* option : SimPaceOptions)
        if (const std::string* text = parsed.Value(option)) {
            // The instrument at the other end of a link keeps its own pace.
            if (parsed.Value("link") != nullptr)
                return UsageError(
                    std::string("--") + option +
                    " describes the built-in simulator; give it to qm4750-sim instead of --link");
            if (const CResult applied = ApplySimPaceOption(option, *text, config); !applied)
                return UsageError(applied.Message);
        }

    // With --link the instrument is at the other end of a byte stream and time is real time.
    CRunClock clock(linkOptions, g.Timer1000TimeOut);
    RegisterSimulatorLink(links, clock, config, seed);
    CPortLink link(links.ListBuiltInPorts());
    CQm4750Device device(link);
    CInstrumentSide side(device, [&clock] { return static_cast<std::uint32_t>(clock.NowMs()); });
    CMeasureSession session(g, side);

    // The samples as the simulator mounts them; positions it leaves empty take no part.
    for (std::size_t s = 0; s < session.SampleCount(); ++s) {
        CSample sample = session.Sample(s);
        if (s < config.Samples.size())
            ApplySimSample(config.Samples[s], static_cast<std::int32_t>(s), sample);
        else
            sample.SetUse(false);
        if (const CResult mounted = session.EditSample(s, sample); !mounted) {
            std::cerr << "qm4750-cli: run: " << mounted.Message << "\n";
            return ExitBadFile;
        }
        if (s >= config.Samples.size())
            std::cerr << "qm4750-cli: run: the simulator has no sample at position " << s
                      << "; that sample is not measured\n";
    }
    // Measured points of a resumed file are kept; its sample descriptions replace the simulator's.
    if (resumeFile != nullptr)
        session.Resume(resumed);
    // The run's times follow the instrument's clock (virtual with the built-in simulator), from the
    // moment the run began.
    const double startWall =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const std::int64_t startMs = clock.NowMs();
    session.Logic().SetWallClock([&clock, startWall, startMs] {
        return startWall + static_cast<double>(clock.NowMs() - startMs) / 1000.0;
    });
    if (linkOptions.Endpoint.empty()) {
        const std::string* simFile = parsed.Value("sim");
        session.SetEndpoint("built-in simulator, seed " + std::to_string(seed) +
                            (simFile != nullptr ? ", description " + *simFile : std::string()));
    } else {
        session.SetEndpoint(linkOptions.Endpoint);
    }
    // One point per sample at every temperature, as the planning pane adds them.
    if (!plan.empty()) {
        if (const CResult added = session.AddTemperatures(plan); !added) {
            std::cerr << "qm4750-cli: run: bad plan: " << added.Message << "\n";
            return ExitUsage;
        }
    }

    // Unfinished work that cannot be measured is refused before the instrument is spoken to.
    if (const CResult measurable = session.Logic().CheckMeasurable(); !measurable) {
        std::cerr << "qm4750-cli: run: " << (resumeFile != nullptr ? *resumeFile + ": " : std::string())
                  << measurable.Message << "\n";
        return ExitBadFile;
    }
    // The output file is this run's alone until it ends (a complete file resumed into itself is not
    // written at all, see below).
    int done = 0, total = 0;
    CRunProgress::CountPoints(g, done, total);
    CFileLock outLock;
    if (outFile != nullptr && !(outFile == resumeFile && done == total)) {
        if (FileResult locked = outLock.Acquire(*outFile); !locked) {
            std::cerr << "qm4750-cli: run: " << locked.Message << "\n";
            return ExitFailure;
        }
    }

    // The logs begin before the instrument is connected, so that they hold the whole run.
    if (const std::string* logFile = parsed.Value("log")) {
        if (FileResult opened = session.RunLog().SetFile(*logFile); !opened) {
            std::cerr << "qm4750-cli: run: " << opened.Message << "\n";
            return ExitFailure;
        }
    }
    if (const std::string* telemetryFile = parsed.Value("telemetry")) {
        if (FileResult opened = session.EnableTelemetryLog(*telemetryFile); !opened) {
            std::cerr << "qm4750-cli: run: " << opened.Message << "\n";
            return ExitFailure;
        }
    }
    if (const CResult opened = OpenRunInstrument(linkOptions, links, link,
                                                 [&](int port) { return session.Connect(side, port); });
        !opened) {
        std::cerr << "qm4750-cli: run: " << opened.Message << "\n";
        return ExitFailure;
    }

    const TStartResult started = session.Start();
    const bool alreadyDone = resumeFile != nullptr && started == StartNothingToDo;
    if (started != StartOk && !alreadyDone) {
        std::cerr << "qm4750-cli: run: "
                  << (started == StartNotMeasurable ? session.Logic().GetStartError()
                      : started == StartNothingToDo ? "nothing to measure (every point is measured already)"
                                                    : "nothing to measure (no sample in use)")
                  << "\n";
        device.Close();
        return ExitFailure;
    }
    // A complete file resumed into itself has nothing new: it is not written again (it may lie on
    // read-only media), its results are only printed.
    const bool unchanged = alreadyDone && outFile == resumeFile;
    if (alreadyDone)
        std::cerr << "qm4750-cli: run: every point of " << *resumeFile << " is already measured\n";
    // The output file is whole and loadable from the start and after every stored mode, so that a
    // run killed at any moment can be resumed from it.
    if (FileResult kept =
            session.EnableRecovery(outFile != nullptr ? *outFile : std::string{}, kfMeasureFile, false);
        !kept) {
        std::cerr << "qm4750-cli: run: " << kept.Message << "\n";
        device.Close();
        return ExitFailure;
    }
    if (unchanged)
        session.MarkSaved();
    else
        session.MarkChanged();
    const CRecoveryKeeper& keeper = *session.Recovery();
    bool keeperFailed = false;
    const std::int64_t guardMs =
        GuardMsPerPoint * (total + static_cast<std::int64_t>(g.MeasureData.GetTemperatureCount()));

    Progress progress(session, clock.NowMs());
    CRunLinkWatch watch(linkOptions);
    bool finished = true;
    while (session.IsRunning() || session.Loop().IsRunFlagSet()) {
        if (clock.NowMs() > guardMs) {
            session.Stop();
            finished = false;
            break;
        }
        const _sTickResult tick = session.Tick(side);
        for (const std::string& notice : tick.Notices)
            std::cerr << "qm4750-cli: run: " << notice << "\n";
        watch.AfterTick(tick, device);
        if (watch.GaveUp()) {
            session.Stop();
            finished = false;
            break;
        }
        if (FileResult kept = keeper.LastResult(); !kept && !keeperFailed) {
            // Said once; the run goes on and the final save tries again.
            std::cerr << "qm4750-cli: run: " << kept.Message << "\n";
            keeperFailed = true;
        }
        if (tick.bPositionChanged || tick.bRunEnded)
            progress.Update(clock.NowMs());
        clock.NextTick();
    }
    progress.Update(clock.NowMs(), true);
    // The run has put the instrument to rest already.
    session.Disconnected(device.Close());

    int status = ExitOk;
    if (watch.GaveUp()) {
        std::cerr << "qm4750-cli: run: the instrument did not answer for " << watch.GetMaxSilenceSec()
                  << " s and the run was stopped; what was measured is kept\n";
        status = ExitFailure;
    } else if (const std::string& reason = session.Logic().GetStopReason(); !reason.empty()) {
        std::cerr << "qm4750-cli: run: the run was stopped: " << reason << "; what was measured is kept\n";
        status = ExitFailure;
    } else if (!finished) {
        std::cerr << "qm4750-cli: run: the run did not finish within " << FormatRunDuration(guardMs)
                  << " of instrument time and was stopped; what was measured is kept\n";
        status = ExitFailure;
    }
    if (const std::string* out = outFile; out != nullptr && !unchanged) {
        if (FileResult saved = session.Save(*out); !saved) {
            std::cerr << "qm4750-cli: run: " << saved.Message << "\n";
            status = ExitFailure;
        }
    }
    if (const std::string* exportFile = parsed.Value("export")) {
        if (FileResult exported = session.Export(*exportFile); !exported) {
            std::cerr << "qm4750-cli: run: " << exported.Message << "\n";
            status = ExitFailure;
        }
    }
    PrintResults(g, config.Samples);
    return status;
}
