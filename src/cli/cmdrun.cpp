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
#include "station/cstation.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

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
    // text right-aligned in width characters, as printf's %*s.
    const auto Column = [](const std::string& text, int width) {
        const auto w = static_cast<std::size_t>(width);
        return text.size() >= w ? text : std::string(w - text.size(), ' ') + text;
    };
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
        // Tavr, then every property of the table with its corrected value where it has one.
        std::string line = Column("Tavr, K", 10);
        for (const _sPropertyInfo& p : PropertyTable)
            for (const _sValueColumn* c : {&p.Column, &p.CorrectedColumn})
                if (c->Title != nullptr)
                    line += " " + Column(std::string(c->Title) + ", " + p.Unit, c->RunWidth);
        std::cout << line << "\n";
        for (std::size_t t = 0; t < temperatures; ++t) {
            double tavr = 0;
            if (!calc.PointTavr(s, t, tavr))
                continue; // not measured
            line = Column(Fixed(true, tavr, 2), 10);
            for (const _sPropertyInfo& p : PropertyTable) {
                double value = 0;
                const bool ok = calc.PointValue(p.Value, s, t, value);
                line += " " + Column(Fixed(ok, value * p.Factor, p.RunDecimals), p.Column.RunWidth);
                if (p.HasCorrection()) {
                    const bool okCorr = calc.PointValue(p.CorrectedValue, s, t, value);
                    line += " " + Column(Fixed(okCorr, value * p.Factor, p.RunDecimals),
                                         p.CorrectedColumn.RunWidth);
                }
            }
            std::cout << line << "\n";
        }
    }
}

// What run was asked for, read and checked before anything is built.
struct _sRunRequest {
    ParsedArgs Parsed;
    std::vector<double> Plan;
    // A resumed run continues the plan of its file and keeps that file up to date.
    std::optional<std::string> ResumeFile;
    std::optional<std::string> OutFile;
    _sMeasureFile Resumed;
    // The kinds of link --link may name; the built-in simulator joins them in the station, once its
    // clock is known.
    CLinkRegistry Links;
    _sRunLinkOptions Link;
    std::uint64_t Seed = 1;
    _sSimConfig Config = _sSimConfig::Defaults();

    const std::string* Value(std::string_view name) const { return Parsed.Value(name); }
    // The output is the resumed file itself (no --out).
    bool ResumesIntoItself() const { return ResumeFile && Value("out") == nullptr; }
};

// The exit status when the run ends at this step (a message has been printed), nothing when it goes
// on.
using TRunStep = std::optional<int>;

TRunStep Fail(int status, const std::string& message) {
    std::cerr << "qm4750-cli: run: " << message << "\n";
    return status;
}

// The options and their combinations, and the files they name against each other.
TRunStep ReadRunOptions(CliArgs args, _sRunRequest& run) {
    static constexpr std::string_view withValue[] = {
        "plan",          "out",         "export",      "sim",           "seed", "resume",
        "link",          "speed",       "max-silence", "telemetry",     "log",  "relay-delay",
        "current-delay", "ready-delay", "pace",        "control-offset"};
    if (const CResult options = ParseArgs(args, withValue, {}, run.Parsed); !options)
        return UsageError(options.Message);
    if (!run.Parsed.Positional.empty())
        return UsageError("run takes no file names; use --out and --export");
    const std::string* planText = run.Value("plan");
    const std::string* resumeFile = run.Value("resume");
    if (planText == nullptr && resumeFile == nullptr)
        return UsageError("run needs --plan PLAN or --resume FILE.q47");
    if (planText != nullptr && resumeFile != nullptr)
        return UsageError("--resume continues the plan of its file; drop --plan");
    if (resumeFile != nullptr)
        run.ResumeFile = *resumeFile;
    if (const std::string* outFile = run.Value("out") != nullptr ? run.Value("out") : resumeFile)
        run.OutFile = *outFile;
    // The export would overwrite the measurement it is made from.
    if (const std::string* exportFile = run.Value("export");
        exportFile != nullptr && run.OutFile && SameFile(*exportFile, *run.OutFile))
        return UsageError("the export would replace the measurement file " + *run.OutFile);
    // The logs are written as the run goes: never over one of the run's other files.
    for (const char* logOption : {"telemetry", "log"}) {
        const std::string* logFile = run.Value(logOption);
        if (logFile == nullptr)
            continue;
        for (const char* other : {"out", "export", "resume", "telemetry", "log"})
            if (other != std::string_view(logOption) && run.Value(other) != nullptr &&
                SameFile(*logFile, *run.Value(other)))
                return UsageError(std::string("--") + logOption + " names the file of --" + other);
        if (const FileResult notMeasure = CheckNotMeasureFile(*logFile); !notMeasure)
            return UsageError(notMeasure.Message);
    }
    return std::nullopt;
}

// The plan, the resumed file, the link, the seed and the simulator's description and pace.
TRunStep ReadRunInputs(const GlobalValue& g, _sRunRequest& run) {
    if (const std::string* planText = run.Value("plan")) {
        if (const CResult parsedPlan = ParsePlan(*planText, g, run.Plan); !parsedPlan)
            return Fail(ExitUsage, "bad plan: " + parsedPlan.Message);
    }
    if (run.ResumeFile) {
        if (FileResult read = ReadMeasureFile(*run.ResumeFile, run.Resumed); !read)
            return Fail(ExitBadFile, read.Message);
        if (!run.Resumed.Warning.empty())
            std::cerr << "qm4750-cli: run: warning: " << *run.ResumeFile << ": " << run.Resumed.Warning
                      << "\n";
    }
    if (const CResult read = ReadRunLinkOptions(run.Parsed, run.Links, run.Link); !read)
        return UsageError(read.Message);
    if (const std::string* text = run.Value("seed"); text != nullptr && !ParseSeed(*text, run.Seed))
        return UsageError("--seed must be a whole number from 0 upwards");
    if (const std::string* simFile = run.Value("sim")) {
        if (const CResult loaded = LoadSimConfig(*simFile, run.Config); !loaded)
            return Fail(ExitBadFile, loaded.Message);
    }
    for (const char* option : SimPaceOptions)
        if (const std::string* text = run.Value(option)) {
            // The instrument at the other end of a link keeps its own pace.
            if (run.Value("link") != nullptr)
                return UsageError(
                    std::string("--") + option +
                    " describes the built-in simulator; give it to qm4750-sim instead of --link");
            if (const CResult applied = ApplySimPaceOption(option, *text, run.Config); !applied)
                return UsageError(applied.Message);
        }
    return std::nullopt;
}

// The samples as the simulator mounts them (positions it leaves empty take no part), the resumed
// file, the run's clock and endpoint, the plan; unfinished work that cannot be measured is refused
// before the instrument is spoken to.
TRunStep PrepareMeasurement(CMeasureSession& session, const _sRunRequest& run, CSimClock& clock) {
    const std::vector<_sSimSample>& mounted = run.Config.Samples;
    for (std::size_t s = 0; s < session.SampleCount(); ++s) {
        CSample sample = session.Sample(s);
        if (s < mounted.size())
            ApplySimSample(mounted[s], static_cast<std::int32_t>(s), sample);
        else
            sample.SetUse(false);
        if (const CResult edited = session.EditSample(s, sample); !edited)
            return Fail(ExitBadFile, edited.Message);
        if (s >= mounted.size())
            std::cerr << "qm4750-cli: run: the simulator has no sample at position " << s
                      << "; that sample is not measured\n";
    }
    // Measured points of a resumed file are kept; its sample descriptions replace the simulator's.
    if (run.ResumeFile)
        session.Resume(run.Resumed);
    // The run's times follow the instrument's clock (virtual with the built-in simulator), from the
    // moment the run began.
    const double startWall =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const std::int64_t startMs = clock.NowMs();
    session.Logic().SetWallClock([&clock, startWall, startMs] {
        return startWall + static_cast<double>(clock.NowMs() - startMs) / 1000.0;
    });
    if (run.Link.Endpoint.empty()) {
        const std::string* simFile = run.Value("sim");
        session.SetEndpoint("built-in simulator, seed " + std::to_string(run.Seed) +
                            (simFile != nullptr ? ", description " + *simFile : std::string()));
    } else {
        session.SetEndpoint(run.Link.Endpoint);
    }
    // One point per sample at every temperature, as the planning pane adds them.
    if (!run.Plan.empty()) {
        if (const CResult added = session.AddTemperatures(run.Plan); !added)
            return Fail(ExitUsage, "bad plan: " + added.Message);
    }
    if (const CResult measurable = session.Logic().CheckMeasurable(); !measurable)
        return Fail(ExitBadFile,
                    (run.ResumeFile ? *run.ResumeFile + ": " : std::string()) + measurable.Message);
    return std::nullopt;
}

// Whether every point of the measurement is measured.
bool AllMeasured(const CMeasureSession& session) {
    int done = 0, total = 0;
    CRunProgress::CountPoints(session.Global(), done, total);
    return done == total;
}

// The output file, this run's alone until it ends (a complete file resumed into itself is not
// written at all); the logs, begun before the instrument is connected so that they hold the whole
// run; the instrument.
TRunStep OpenRun(CStation& station, const _sRunRequest& run, CFileLock& outLock) {
    CMeasureSession& session = station.Session();
    if (run.OutFile && !(run.ResumesIntoItself() && AllMeasured(session))) {
        if (FileResult locked = outLock.Acquire(*run.OutFile); !locked)
            return Fail(ExitFailure, locked.Message);
    }
    if (const std::string* logFile = run.Value("log")) {
        if (FileResult opened = session.RunLog().SetFile(*logFile); !opened)
            return Fail(ExitFailure, opened.Message);
    }
    if (const std::string* telemetryFile = run.Value("telemetry")) {
        if (FileResult opened = session.EnableTelemetryLog(*telemetryFile); !opened)
            return Fail(ExitFailure, opened.Message);
    }
    if (const CResult opened =
            OpenRunInstrument(run.Link, station.Links(), station.Link(),
                              [&](int port) { return session.Connect(station.Side(), port); });
        !opened)
        return Fail(ExitFailure, opened.Message);
    return std::nullopt;
}

// Starts the run and keeps the output file whole and loadable from the start and after every
// stored mode, so that a run killed at any moment can be resumed from it. unchanged: a complete
// file resumed into itself has nothing new; it is not written again (it may lie on read-only media),
// its results are only printed.
TRunStep StartRun(CMeasureSession& session, const _sRunRequest& run, CQm4750Device& device, bool& unchanged) {
    const TStartResult started = session.Start();
    const bool alreadyDone = run.ResumeFile && started == StartNothingToDo;
    if (started != StartOk && !alreadyDone) {
        const TRunStep failed =
            Fail(ExitFailure, started == StartNotMeasurable ? session.Logic().GetStartError()
                              : started == StartNothingToDo
                                  ? "nothing to measure (every point is measured already)"
                                  : "nothing to measure (no sample in use)");
        device.Close();
        return failed;
    }
    unchanged = alreadyDone && run.ResumesIntoItself();
    if (alreadyDone)
        std::cerr << "qm4750-cli: run: every point of " << *run.ResumeFile << " is already measured\n";
    if (FileResult kept = session.EnableRecovery(run.OutFile.value_or(std::string{}), kfMeasureFile, false);
        !kept) {
        const TRunStep failed = Fail(ExitFailure, kept.Message);
        device.Close();
        return failed;
    }
    if (unchanged)
        session.MarkSaved();
    else
        session.MarkChanged();
    return std::nullopt;
}

// How the ticks ended.
struct _sRunEnd {
    bool bFinished = true; // the run ended by itself, not by the guard or the watch
    bool bGaveUp = false;  // the instrument was silent longer than allowed
    int MaxSilenceSec = 0; // with bGaveUp
    std::int64_t GuardMs = 0;
};

// Ticks until the run has ended: notices and progress on stderr, the recovery keeper's failure
// said once (the run goes on and the final save tries again).
_sRunEnd TickUntilEnd(CMeasureSession& session, const _sRunRequest& run, CRunClock& clock,
                      CInstrumentSide& side, CQm4750Device& device) {
    int done = 0, total = 0;
    CRunProgress::CountPoints(session.Global(), done, total);
    _sRunEnd end;
    end.GuardMs =
        GuardMsPerPoint * (total + static_cast<std::int64_t>(session.Store().GetTemperatureCount()));
    const CRecoveryKeeper& keeper = *session.Recovery();
    bool keeperFailed = false;
    Progress progress(session, clock.NowMs());
    CRunLinkWatch watch(run.Link);
    while (session.IsRunning() || session.Loop().IsRunFlagSet()) {
        if (clock.NowMs() > end.GuardMs) {
            session.Stop();
            end.bFinished = false;
            break;
        }
        const _sTickResult tick = session.Tick(side);
        for (const std::string& notice : tick.Notices)
            std::cerr << "qm4750-cli: run: " << notice << "\n";
        watch.AfterTick(tick, device);
        if (watch.GaveUp()) {
            session.Stop();
            end.bFinished = false;
            break;
        }
        if (FileResult kept = keeper.LastResult(); !kept && !keeperFailed) {
            std::cerr << "qm4750-cli: run: " << kept.Message << "\n";
            keeperFailed = true;
        }
        if (tick.bPositionChanged || tick.bRunEnded)
            progress.Update(clock.NowMs());
        clock.NextTick();
    }
    progress.Update(clock.NowMs(), true);
    end.bGaveUp = watch.GaveUp();
    end.MaxSilenceSec = watch.GetMaxSilenceSec();
    return end;
}

// Why the run did not end well (what was measured is kept), the files asked for and the results.
int FinishRun(CMeasureSession& session, const _sRunRequest& run, const _sRunEnd& end, bool unchanged) {
    int status = ExitOk;
    if (end.bGaveUp) {
        std::cerr << "qm4750-cli: run: the instrument did not answer for " << end.MaxSilenceSec
                  << " s and the run was stopped; what was measured is kept\n";
        status = ExitFailure;
    } else if (const std::string& reason = session.Logic().GetStopReason(); !reason.empty()) {
        std::cerr << "qm4750-cli: run: the run was stopped: " << reason << "; what was measured is kept\n";
        status = ExitFailure;
    } else if (!end.bFinished) {
        std::cerr << "qm4750-cli: run: the run did not finish within " << FormatRunDuration(end.GuardMs)
                  << " of instrument time and was stopped; what was measured is kept\n";
        status = ExitFailure;
    }
    if (run.OutFile && !unchanged) {
        if (FileResult saved = session.Save(*run.OutFile); !saved)
            status = Fail(ExitFailure, saved.Message).value();
    }
    if (const std::string* exportFile = run.Value("export")) {
        if (FileResult exported = session.Export(*exportFile); !exported)
            status = Fail(ExitFailure, exported.Message).value();
    }
    PrintResults(session.Global(), run.Config.Samples);
    return status;
}
} // namespace

// A whole measurement against the built-in simulator on a virtual clock (or, with --link, an
// instrument on a byte stream in real time): plan, describe the samples, run the sequencer to its
// end, write the files asked for and print the results. g is the settings record the session is
// built over; the measurement is read and changed through the session only.
int CmdRun(GlobalValue& g, CliArgs args) {
    _sRunRequest run;
    if (const TRunStep read = ReadRunOptions(args, run))
        return *read;
    if (const TRunStep read = ReadRunInputs(g, run))
        return *read;

    // With --link the instrument is at the other end of a byte stream and time is real time.
    CRunClock clock(run.Link, g.Timer1000TimeOut);
    _sStationSetup setup;
    setup.SimConfig = run.Config;
    setup.Seed = run.Seed;
    setup.Links = std::move(run.Links);
    setup.AcquisitionClock = [&clock] { return static_cast<std::uint32_t>(clock.NowMs()); };
    CStation station(g, clock, std::move(setup));
    CMeasureSession& session = station.Session();
    CInstrumentSide& side = station.Side();
    CQm4750Device& device = station.Device();

    if (const TRunStep prepared = PrepareMeasurement(session, run, clock))
        return *prepared;
    CFileLock outLock;
    if (const TRunStep opened = OpenRun(station, run, outLock))
        return *opened;
    bool unchanged = false;
    if (const TRunStep started = StartRun(session, run, device, unchanged))
        return *started;
    const _sRunEnd end = TickUntilEnd(session, run, clock, side, device);
    // The run has put the instrument to rest already.
    session.Disconnected(device.Close());
    return FinishRun(session, run, end, unchanged);
}

} // namespace qm
