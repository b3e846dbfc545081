// qm4750-sim: the simulated QM4750 instrument served on a byte stream, so that the program (or any
// other client) reaches it as it reaches a real instrument behind a network or serial bridge.

#include "base/unumtext.h"
#include "instrument/cstreamlink.h"
#include "platform/uprocess.h"
#include "simulator/cqm4750sim.h"
#include "simulator/csimclock.h"
#include "simulator/csimconfig.h"
#include "simulator/csimserver.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace qm;

namespace {

// Handed to Platform::StopOnInterrupt and to server.Run, which share it as the request to stop.
std::atomic<bool> g_stop{false};

// Printed in full after every usage error and on --help.
constexpr const char* kUsage =
    "usage: qm4750-sim [--listen [HOST:]PORT | --pty [--pty-link PATH]] [--sim FILE] [--seed N]\n"
    "                  [--speed F] [--no-noise] [pace] [faults]\n"
    "       qm4750-sim --help | --version\n"
    "  --listen [HOST:]PORT  serve on TCP (default 127.0.0.1:4750; HOST is 127.0.0.1 unless given;\n"
    "                        PORT 0 picks a free port)\n"
    "  --pty                 serve on a new pseudo-terminal\n"
    "  --pty-link PATH       also make PATH a symbolic link to the pseudo-terminal\n"
    "  --sim FILE            simulator description (samples, time constants); defaults without it\n"
    "  --seed N              seed of the noise and of the faults (default 1)\n"
    "  --speed F             instrument time runs F times real time (default 1)\n"
    "  --no-noise            readings without noise\n"
    "the instrument's pace (these override the description):\n"
    "  --relay-delay S       the sample relay switches S seconds after a selection\n"
    "  --current-delay S     the current source follows a current or mode command S s late\n"
    "  --ready-delay S       after a new set point the reached flag shows the previous state for S s\n"
    "  --pace S              all three delays at once\n"
    "  --control-offset K    PID channel 0 settles K kelvin beside its set point, reported reached\n"
    "faults (RATE is a probability per reply, 0 to 1):\n"
    "  --drop-rate RATE      the reply loses one byte on the way\n"
    "  --garble-rate RATE    one byte of the reply is changed on the way\n"
    "  --garbage-rate RATE   random bytes come before the reply\n"
    "  --wrong-id-rate RATE  the reply carries another frame id\n"
    "  --bad-payload-rate RATE  the reply payload is not an argument list\n"
    "  --delay MS            replies come MS milliseconds late...\n"
    "  --delay-rate RATE     ...with this probability each (default 1)\n"
    "  --stall-after N       after N requests the instrument stops answering...\n"
    "  --stall-for MS        ...for MS milliseconds (default: for good)\n"
    "  --vacuum-lost         every reply reports no vacuum\n"
    "  --cycle-stuck         acquisition cycles never complete\n"
    "The endpoint to give the program is printed on the first line of the standard output\n"
    "(tcp://HOST:PORT or serial:PATH).\n";

// The options that take a value; every other argument is a flag or a mistake.
constexpr std::string_view kValueOptions[] = {
    "--listen",        "--pty-link",    "--sim",          "--seed",          "--speed",
    "--drop-rate",     "--garble-rate", "--garbage-rate", "--wrong-id-rate", "--bad-payload-rate",
    "--delay-rate",    "--delay",       "--stall-for",    "--stall-after",   "--relay-delay",
    "--current-delay", "--ready-delay", "--pace",         "--control-offset"};

// Exit status 2 marks a command-line mistake. ReadConfig also uses it when the description rejects
// a pace value.
int Usage(const std::string& message) {
    std::cerr << "qm4750-sim: " << message << "\n" << kUsage;
    return 2;
}

// Accepts only non-empty text that is wholly one integer within [low, high]. "12" passes; "12ms",
// " 12" and "" fail. Text beyond the range of long long makes from_chars report an error.
bool ParseWhole(const std::string& text, long long low, long long high, long long& value) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && result.ec == std::errc{} && result.ptr == text.data() + text.size() &&
           value >= low && value <= high;
}

// Both bounds are inclusive. The negated comparison also rejects NaN, since every comparison with
// NaN is false.
bool ParseRate(const std::string& text, double& rate) {
    const auto value = ParseDouble(text);
    if (!value || !(*value >= 0.0 && *value <= 1.0))
        return false;
    rate = *value;
    return true;
}

// Points link at target, replacing what was there in one step.
bool MakeLink(const std::filesystem::path& link, const std::string& target) {
    // The temporary name carries the process id, so two simulators linking the same path do not
    // collide. A leftover temporary of this name is removed first.
    const std::filesystem::path temporary = link.string() + ".tmp" + std::to_string(Platform::ProcessId());
    std::error_code ec;
    std::filesystem::remove(temporary, ec);
    std::filesystem::create_symlink(target, temporary, ec);
    if (ec)
        return false;
    std::filesystem::rename(temporary, link, ec);
    if (ec)
        std::filesystem::remove(temporary, ec);
    return !ec;
}

// What the command line asks for.
struct _sSimOptions {
    std::string Host = "127.0.0.1";
    std::uint16_t Port = 4750;
    bool Pty = false, Listen = false;
    std::string PtyLink, SimFile;
    std::uint64_t Seed = 1;
    double Speed = 1.0;
    bool Noise = true, VacuumLost = false, CycleStuck = false;
    _sSimServerFaults Faults;
    // Pairs of an option name without its leading dashes and its text, in command-line order.
    // ReadConfig applies them in that order, so a later option is applied after --pace given
    // before it.
    std::vector<std::pair<std::string, std::string>> Pace; // applied over the description
};

// Reads an option that takes a value; "" when it is read, else what is wrong.
std::string ReadValueOption(const std::string& arg, const std::string& text, _sSimOptions& o) {
    long long number = 0;
    if (arg == "--listen") {
        o.Listen = true;
        // Only --listen sets Listen, so ReadOptions can reject it beside --pty even when the
        // default address is given.
        if (!ParseListenAddress(text, o.Host, o.Port))
            return "--listen takes [HOST:]PORT with PORT from 0 to 65535";
    } else if (arg == "--pty-link") {
        o.PtyLink = text;
    } else if (arg == "--sim") {
        o.SimFile = text;
    } else if (arg == "--seed") {
        // The upper bound is the largest long long, so the cast to uint64 never sees a negative
        // value.
        if (!ParseWhole(text, 0, std::numeric_limits<long long>::max(), number))
            return "--seed must be a whole number from 0 upwards";
        o.Seed = static_cast<std::uint64_t>(number);
    } else if (arg == "--speed") {
        const auto v = ParseDouble(text);
        // The negated range check also rejects NaN. Example: 0.0005 fails and 0.001 passes.
        if (!v || !(*v >= 0.001 && *v <= 1e6))
            return "--speed must be a number from 0.001 to 1000000";
        o.Speed = *v;
    } else if (arg == "--drop-rate" || arg == "--garble-rate" || arg == "--garbage-rate" ||
               arg == "--wrong-id-rate" || arg == "--bad-payload-rate" || arg == "--delay-rate") {
        // One parser serves all six rates. The conditional expression picks the field of Faults
        // that receives the value, and DelayRate takes it when no other name matches.
        double rate = 0.0;
        if (!ParseRate(text, rate))
            return arg + " must be a probability from 0 to 1";
        (arg == "--drop-rate"          ? o.Faults.DropRate
         : arg == "--garble-rate"      ? o.Faults.GarbleRate
         : arg == "--garbage-rate"     ? o.Faults.GarbageRate
         : arg == "--wrong-id-rate"    ? o.Faults.WrongIdRate
         : arg == "--bad-payload-rate" ? o.Faults.BadPayloadRate
                                       : o.Faults.DelayRate) = rate;
    } else if (arg == "--delay" || arg == "--stall-for") {
        // One hour at most, so both values fit in an int after the range check.
        if (!ParseWhole(text, 0, 3600 * 1000, number))
            return arg + " takes milliseconds from 0 to 3600000";
        (arg == "--delay" ? o.Faults.DelayMs : o.Faults.StallForMs) = static_cast<int>(number);
    } else if (std::find(std::begin(SimPaceOptions), std::end(SimPaceOptions), arg.substr(2)) !=
               std::end(SimPaceOptions)) {
        // The value is applied to a throwaway config only to check it, so a bad value shows as a
        // usage error now. The real application waits for ReadConfig, after the description file
        // is loaded.
        _sSimConfig probe;
        if (const CResult applied = ApplySimPaceOption(arg.substr(2), text, probe); !applied)
            return applied.Message;
        // substr(2) drops the leading dashes, which is the form SimPaceOptions and
        // ApplySimPaceOption use.
        o.Pace.emplace_back(arg.substr(2), text);
    } else if (arg == "--stall-after") {
        if (!ParseWhole(text, 0, std::numeric_limits<long long>::max(), number))
            return "--stall-after takes a count of requests from 0 upwards";
        o.Faults.StallAfter = number;
    }
    return {};
}

// Reads the command line. -1 to go on serving, else the exit status (0 after --help or --version).
int ReadOptions(int argc, char** argv, _sSimOptions& o) {
    // Arguments are read left to right, and the first of --help, --version or a mistake decides
    // the outcome at once.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "--version") {
            std::cout << "qm4750-sim " << QM4750_VERSION << "\n";
            return 0;
        } else if (arg == "--pty") {
            o.Pty = true;
        } else if (arg == "--no-noise") {
            o.Noise = false;
        } else if (arg == "--vacuum-lost") {
            o.VacuumLost = true;
        } else if (arg == "--cycle-stuck") {
            o.CycleStuck = true;
        } else if (std::find(std::begin(kValueOptions), std::end(kValueOptions), arg) ==
                   std::end(kValueOptions)) {
            // A leading "--" decides the wording: "--fast" is an unknown option, "fast" an unknown
            // argument.
            return Usage(arg.rfind("--", 0) == 0 ? "unknown option '" + arg + "'"
                                                 : "unknown argument '" + arg + "'");
        } else if (i + 1 >= argc) {
            return Usage(arg + " needs a value");
        } else if (const std::string error = ReadValueOption(arg, argv[++i], o); !error.empty()) {
            return Usage(error);
        }
    }
    // Checked after the loop, so the order of these options on the line does not matter.
    if (o.Pty && o.Listen)
        return Usage("--listen and --pty exclude each other");
    if (!o.PtyLink.empty() && !o.Pty)
        return Usage("--pty-link goes with --pty");
    return -1;
}

// The simulator's description: the file's or the defaults, the pace options over it (checked when
// read; applied after the file so that the options win). -1 when read, else the exit status.
int ReadConfig(const _sSimOptions& o, _sSimConfig& config) {
    // config is reset first, so it never keeps values the caller left in it.
    config = _sSimConfig::Defaults();
    if (!o.SimFile.empty()) {
        if (const CResult loaded = LoadSimConfig(o.SimFile, config); !loaded) {
            std::cerr << "qm4750-sim: " << loaded.Message << "\n";
            // Exit status 3 sets a bad description file apart from command-line mistakes (2) and a
            // failed open (1).
            return 3;
        }
    }
    // Applied in command-line order, so, for example, --relay-delay after --pace wins over
    // --pace's relay delay.
    for (const auto& [option, text] : o.Pace)
        if (const CResult applied = ApplySimPaceOption(option, text, config); !applied)
            return Usage(applied.Message);
    return -1;
}

// Opens the pseudo-terminal or the listener; the endpoint to give the program, or "" after saying
// why not.
std::string OpenServer(CSimServer& server, const _sSimOptions& o) {
    // A pseudo-terminal is reported with the serial: prefix. When a link exists, the link is
    // reported instead of the device path, so the client gets the name it asked for.
    if (o.Pty) {
        std::string path;
        if (const CResult opened = server.OpenPty(path); !opened) {
            std::cerr << "qm4750-sim: " << opened.Message << "\n";
            return {};
        }
        if (!o.PtyLink.empty() && !MakeLink(o.PtyLink, path)) {
            std::cerr << "qm4750-sim: cannot make the link " << o.PtyLink << "\n";
            return {};
        }
        return "serial:" + (o.PtyLink.empty() ? path : o.PtyLink);
    }
    if (const CResult listening = server.Listen(o.Host, o.Port); !listening) {
        std::cerr << "qm4750-sim: cannot listen on " << listening.Message << "\n";
        return {};
    }
    // Only a warning: a non-loopback host is allowed, but it is announced.
    if (!IsLoopbackHost(o.Host))
        std::cerr << "qm4750-sim: listening on " << o.Host << ": reachable from other machines\n";
    // GetPort is asked after Listen, so that PORT 0 reports the port actually picked.
    return TcpEndpointText(o.Host, server.GetPort());
}

} // namespace

int main(int argc, char** argv) {
    _sSimOptions o;
    _sSimConfig config;
    // A status of 0 or above is final. Help, version, a usage error or a configuration error ends
    // the run before anything is opened.
    if (const int status = ReadOptions(argc, argv, o); status >= 0)
        return status;
    if (const int status = ReadConfig(o, config); status >= 0)
        return status;

    // Installed only after the options and the description are known to be usable, and before the
    // blocking Run.
    Platform::StopOnInterrupt(g_stop);

    // Speed scales instrument time against wall time. The same seed drives both the simulator's
    // noise and the server's faults.
    CRealTimeClock clock(o.Speed);
    CQm4750Sim sim(clock, config, o.Seed);
    sim.SetNoise(o.Noise);
    sim.SetVacuumLost(o.VacuumLost);
    sim.SetCycleStuck(o.CycleStuck);
    CSimServer server(sim, o.Faults, o.Seed);

    const std::string endpoint = OpenServer(server, o);
    if (endpoint.empty())
        return 1;
    // endl flushes, so a client reading the standard output through a pipe gets the endpoint at
    // once. Every other message in main goes to the standard error, which keeps this the first
    // line.
    std::cout << endpoint << std::endl;
    std::cerr << "qm4750-sim: serving the simulated instrument on " << endpoint << " (speed x" << o.Speed
              << "); stop with Ctrl+C\n";

    // Serving happens here; what follows runs once Run returns.
    server.Run(g_stop);

    // The link made by MakeLink is removed on the way out, so it is not left behind after the
    // simulator stops.
    if (!o.PtyLink.empty()) {
        std::error_code ec;
        std::filesystem::remove(o.PtyLink, ec);
    }
    // The counters of the whole run, reported on the standard error so that the standard output
    // keeps only the endpoint.
    const _sSimServerStats stats = server.GetStats();
    std::cerr << "qm4750-sim: stopped after " << stats.Connections << " connection(s), " << stats.Requests
              << " request(s), " << stats.Replies << " reply(ies), " << stats.Unanswered << " unanswered, "
              << stats.SkippedBytes << " byte(s) skipped\n";
    return 0;
}
