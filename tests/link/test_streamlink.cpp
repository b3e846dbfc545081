// The stream link against a real qm4750-sim process, on TCP loopback and on a pseudo-terminal.
// Every loop is bounded in ticks and in time; servers die with the test program.

#include "cli/clirunner.h"
#include "evaluation/ccalcdata.h"
#include "files/usaveloadfile.h"
#include "instrument/cportlink.h"
#include "instrument/cqm4750device.h"
#include "instrument/cstreamlink.h"
#include "model/uglobal.h"
#include "sequencer/cacquisitionloop.h"
#include "sequencer/cprogrammlogic.h"
#include "session/cinstrumentside.h"
#include "session/cmeasuresession.h"
#include "simulator/csimclock.h"
#include "simulator/csimconfig.h"
#include "simulator/csimserver.h"
#include "station/cstation.h"
#include "support/runresults.h"
#include "support/simprocess.h"
#include "support/tempdir.h"

#include <arpa/inet.h>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <tuple>

using namespace qm;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Settings and simulator description of a run that takes about a second at speed 100: one sample,
// few records per average, a stage that settles in seconds. The waits after a command leave the
// simulator's relay and current source (1 s late) time to act and the Peltier difference time to
// settle, with room for the jitter of real time.
constexpr const char* kFastIni = "[Samples]\nSampleCount = 1\n"
                                 "[sDataConfig]\nsAvrData_A1 = 3\nsAvrData_A2 = 2\nsAvrData_A3 = 2\n"
                                 "sAvrData_dStabVal = 300\nsAvrPoint = 5\nsWaitPoint_Sec = 5\n"
                                 "sWaitPointSampleChange_Sec = 5\n";
constexpr const char* kFastSim =
    "[Simulator]\nStageTau = 2\nRampRate = 600\nSampleTau = 1\nPeltierTau = 0.5\n"
    "[Sample0]\nName = fast\n";
constexpr double kSpeed = 100.0;

long long ElapsedMs(Clock::time_point since) {
    return std::chrono::duration_cast<milliseconds>(Clock::now() - since).count();
}

CStreamLink MakeLink(const std::string& endpoint) {
    _sStreamEndpoint parsed;
    const CResult read = ParseStreamEndpoint(endpoint, parsed);
    EXPECT_TRUE(read.Ok) << read.Message;
    return CStreamLink(parsed);
}

std::vector<std::string> ServerArgs(const TempDir& dir, const std::string& transport,
                                    std::vector<std::string> more = {}) {
    std::vector<std::string> args{"--sim", (dir / "fast.sim").string(), "--speed", "100", "--seed", "7"};
    if (transport == "tcp") {
        args.insert(args.end(), {"--listen", "127.0.0.1:0"});
    } else {
        args.insert(args.end(), {"--pty", "--pty-link", (dir / "ttyQM").string()});
    }
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

class StreamRun : public ::testing::TestWithParam<const char*> {
protected:
    TempDir dir;
    StreamRun() {
        TempDir::Write(dir / "fast.INI", kFastIni);
        TempDir::Write(dir / "fast.sim", kFastSim);
    }
};

// The command-line program measures a whole short plan through the link.
TEST_P(StreamRun, CommandLineRunOverTheLink) {
    CSimProcess server(ServerArgs(dir, GetParam()));
    const auto q47 = dir / "run.q47";
    const CliResult r = RunCli({"--ini", (dir / "fast.INI").string(), "run", "--plan", "300,310", "--sim",
                                (dir / "fast.sim").string(), "--link", server.Endpoint(), "--speed", "100",
                                "--max-silence", "10", "--out", q47.string()});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Err.find("run: 2/2 points"), std::string::npos) << r.Err;
    EXPECT_NE(r.Out.find("Sample 0: fast"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("310.0"), std::string::npos) << r.Out;
    EXPECT_TRUE(std::filesystem::exists(q47));
}

// The server dies in the middle of a run and comes back: the exchanges fail meanwhile (nothing is
// processed), the interrupted point is measured again from OFF, and the run goes on to its end on
// the new server.
TEST_P(StreamRun, ServerKilledAndRestartedTheRunContinues) {
    const std::string transport = GetParam();
    GlobalValue g(dir / "fast.INI");
    g.bWriteBackAtExit = false;
    _sSimConfig config;
    const CResult sim = LoadSimConfig(dir / "fast.sim", config);
    ASSERT_TRUE(sim.Ok) << sim.Message;
    ApplySimSample(config.Samples[0], 0, *g.Samples[0]);
    for (double t : {300.0, 310.0}) {
        g.MeasureData.AddTemperature(t);
        g.MeasureData.AddPoint(g.Samples[0]);
    }

    auto server = std::make_unique<CSimProcess>(ServerArgs(dir, transport));
    const std::string endpoint = server->Endpoint();
    const std::string port = transport == "tcp" ? server->Port() : "";
    CRealTimeClock clock(kSpeed);
    // The served instrument behind the built-in one (port 1), timed by the clock of the run.
    CStreamLink* served = nullptr;
    _sStationSetup setup;
    setup.AcquisitionClock = [&clock] { return static_cast<std::uint32_t>(clock.NowMs()); };
    setup.Prepare = [&](CStation& built) {
        _sStreamEndpoint parsed;
        ASSERT_TRUE(ParseStreamEndpoint(endpoint, parsed).Ok);
        auto stream = std::make_unique<CStreamLink>(parsed);
        served = stream.get();
        built.Link().AddInterface(endpoint, std::move(stream));
    };
    CStation station(g, clock, std::move(setup));
    ASSERT_NE(served, nullptr);
    CStreamLink& link = *served;
    CQm4750Device& device = station.Device();
    CInstrumentSide& side = station.Side();
    CMeasureSession& session = station.Session();
    ASSERT_TRUE(session.Connect(side, 1)) << link.GetLastError();
    const CProgrammLogic& logic = session.Logic();
    const CAcquisitionLoop& loop = session.Loop();
    ASSERT_EQ(session.Start(), StartOk);

    int positionChanges = 0, deadTicks = 0, processedWhileDead = 0;
    bool killed = false, restarted = false;
    std::vector<std::string> notices;
    const auto start = Clock::now();
    for (int ticks = 0;
         ticks < 3000 && ElapsedMs(start) < 60000 && (logic.IsRunning() || loop.IsRunFlagSet()); ++ticks) {
        const _sTickResult tick = session.Tick(side);
        notices.insert(notices.end(), tick.Notices.begin(), tick.Notices.end());
        if (tick.bPositionChanged && ++positionChanges == 3 && !killed) {
            server.reset(); // killed at once
            killed = true;
        } else if (killed && !restarted) {
            EXPECT_FALSE(tick.bStateRead);
            processedWhileDead += tick.bProcessed ? 1 : 0;
            const std::uint32_t flags = device.GetErrorFlags();
            EXPECT_TRUE(flags == (ERR_TX | ERR_RETRY) || flags == (ERR_RX | ERR_RETRY)) << std::hex << flags;
            if (++deadTicks == 5) {
                server = std::make_unique<CSimProcess>(
                    transport == "tcp" ? ServerArgs(dir, "tcp", {"--listen", "127.0.0.1:" + port})
                                       : ServerArgs(dir, "pty"));
                ASSERT_EQ(server->Endpoint(), endpoint);
                restarted = true;
            }
        }
        std::this_thread::sleep_for(milliseconds(static_cast<int>(g.Timer1000TimeOut / kSpeed)));
    }
    ASSERT_TRUE(restarted);
    EXPECT_EQ(processedWhileDead, 0);
    EXPECT_FALSE(logic.IsRunning()) << "the run did not finish in time";
    EXPECT_TRUE(g.MeasureData.GetPoint(0, 0).IsComplete());
    EXPECT_TRUE(g.MeasureData.GetPoint(1, 0).IsComplete());
    ASSERT_FALSE(notices.empty());
    EXPECT_NE(notices.front().find("point 300 K, sample 0 measured again"), std::string::npos)
        << notices.front();
    const _sStreamStats stats = link.GetStats();
    EXPECT_GE(stats.ConnectionsLost, 1u);
    EXPECT_GE(stats.Connects, 2u);
}

INSTANTIATE_TEST_SUITE_P(Link, StreamRun, ::testing::Values("tcp", "pty"));

// qm4750-sim keeping a real instrument's pace (relay, current source and set point flag 1 to 3 s
// late, each alone and all together): runs over TCP end without a notice and with the numbers of
// an instrument that acts at once.
TEST(StreamPace, AnInstrumentThatActsLateGivesTheSameNumbers) {
    TempDir dir;
    // Two samples (a change of sample at each temperature), and waits after a command that leave the
    // Peltier difference time to settle once the current source has acted 3 s late.
    std::string ini = kFastIni;
    ini.replace(ini.find("SampleCount = 1"), 15, "SampleCount = 2");
    for (const char* wait : {"sWaitPoint_Sec = 5", "sWaitPointSampleChange_Sec = 5"})
        ini.replace(ini.find(wait), std::strlen(wait), std::string(wait, std::strlen(wait) - 1) + "10");
    // Real time on a busy machine makes the rate of records jump; a longer grace than the default
    // keeps 3 s of lag covered all the same.
    ini += "[sRunCheck]\nCommandGrace_Sec = 8\n";
    TempDir::Write(dir / "fast.INI", ini);
    TempDir::Write(dir / "fast.sim", std::string(kFastSim) + "[Sample1]\nName = second\nCurrent = 30\n");
    auto run = [&](std::vector<std::string> pace, const std::filesystem::path& out) {
        std::vector<std::string> args = ServerArgs(dir, "tcp", {"--pace", "0"});
        args.insert(args.end(), pace.begin(), pace.end());
        CSimProcess server(args);
        return RunCli({"--ini", (dir / "fast.INI").string(), "run", "--plan", "300,310", "--sim",
                       (dir / "fast.sim").string(), "--link", server.Endpoint(), "--speed", "100",
                       "--max-silence", "10", "--out", out.string()});
    };
    const auto reference = dir / "instant.q47";
    const CliResult instant = run({}, reference);
    ASSERT_EQ(instant.ExitCode, 0) << instant.Err;
    const std::vector<double> expected = EvaluatedProperties(reference, 2, dir / "fast.INI");
    ASSERT_EQ(expected.size(), 16u);
    const std::vector<std::vector<std::string>> paces = {{"--pace", "1"},          {"--pace", "2"},
                                                         {"--pace", "3"},          {"--relay-delay", "3"},
                                                         {"--current-delay", "3"}, {"--ready-delay", "3"}};
    for (const auto& pace : paces) {
        SCOPED_TRACE(pace[0] + " " + pace[1]);
        const auto late = dir / "late.q47";
        const CliResult r = run(pace, late);
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_EQ(r.Err.find("again"), std::string::npos) << r.Err;
        ExpectSameProperties(EvaluatedProperties(late, 2, dir / "fast.INI"), expected);
    }
}

// The instrument misbehaves in the middle of a point of a command-line run (default simulator,
// one sample, speed 300): killed and restarted at once on the same endpoint (a power cycle: it
// forgets set point, current and mode), or stalled for 5 s. The run says that the point was
// measured again, and its results agree with an undisturbed run.
class InterruptedRun : public ::testing::TestWithParam<std::tuple<const char*, const char*>> {
protected:
    TempDir dir;
    InterruptedRun() { TempDir::Write(dir / "one.INI", "[Samples]\nSampleCount = 1\n"); }

    std::vector<std::string> Server(const std::string& transport, const std::string& port = "0") {
        std::vector<std::string> args{"--speed", "300", "--seed", "7"};
        if (transport == "tcp")
            args.insert(args.end(), {"--listen", "127.0.0.1:" + port});
        else
            args.insert(args.end(), {"--pty", "--pty-link", (dir / "ttyQM").string()});
        return args;
    }
    std::vector<std::string> Run(const std::string& endpoint, const std::filesystem::path& out) {
        return {"--ini",     (dir / "one.INI").string(),
                "run",       "--plan",
                "300",       "--link",
                endpoint,    "--speed",
                "300",       "--out",
                out.string()};
    }
};

TEST_P(InterruptedRun, PointIsMeasuredAgainAndResultsMatchAnUndisturbedRun) {
    const std::string transport = std::get<0>(GetParam());
    const std::string fault = std::get<1>(GetParam());
    const auto reference = dir / "reference.q47";
    {
        CSimProcess server(Server(transport));
        const CliResult r = RunCli(Run(server.Endpoint(), reference));
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
    }

    auto server = std::make_unique<CSimProcess>(Server(transport));
    const std::string endpoint = server->Endpoint();
    const auto disturbed = dir / "disturbed.q47";
    CliResult r;
    std::thread run([&] { r = RunCli(Run(endpoint, disturbed)); });
    // In the middle of the first point: OFF stored, DC+ under way.
    bool hit = false;
    for (const auto start = Clock::now(); !hit && ElapsedMs(start) < 30000;) {
        _sMeasureFile file;
        if (ReadMeasureFile(disturbed, file) && !file.Tref.empty() &&
            file.Point(0, 0).Mode[mmOff].bMeasured) {
            hit = true;
            if (fault == "restart") {
                const std::string port = transport == "tcp" ? server->Port() : "0";
                server.reset();
                server = std::make_unique<CSimProcess>(Server(transport, port));
                EXPECT_EQ(server->Endpoint(), endpoint);
            } else {
                server->Signal(SIGSTOP);
                std::this_thread::sleep_for(std::chrono::seconds(5));
                server->Signal(SIGCONT);
            }
        }
        std::this_thread::sleep_for(milliseconds(1));
    }
    run.join();
    ASSERT_TRUE(hit);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Err.find("point 300 K, sample 0 measured again"), std::string::npos) << r.Err;

    ExpectSameProperties(EvaluatedProperties(disturbed, 1, dir / "one.INI"),
                         EvaluatedProperties(reference, 1, dir / "one.INI"));
}

INSTANTIATE_TEST_SUITE_P(Link, InterruptedRun,
                         ::testing::Combine(::testing::Values("tcp", "pty"),
                                            ::testing::Values("restart", "stall")));

// Garbage before every reply: every exchange still succeeds (the receiver skips to the frame).
TEST(StreamFaults, GarbageBeforeEveryReplyIsSkipped) {
    TempDir dir;
    TempDir::Write(dir / "fast.sim", kFastSim);
    CSimProcess server(ServerArgs(dir, "tcp", {"--garbage-rate", "1"}));
    CStreamLink link = MakeLink(server.Endpoint());
    CQm4750Device device(link);
    ASSERT_TRUE(device.Open(0));
    for (int i = 0; i < 50; ++i) {
        std::array<std::uint8_t, 5> state{};
        ASSERT_TRUE(device.ReadCycleState(state)) << i << " " << std::hex << device.GetErrorFlags();
    }
    EXPECT_GT(link.GetStats().SkippedBytes, 50u);
}

// Lost and changed bytes: a damaged reply fails its exchange with a failed receive; the link finds
// the next whole reply, and what it delivers is always the reply to the request just sent.
TEST(StreamFaults, DroppedAndGarbledBytesFailOnlyTheirExchange) {
    TempDir dir;
    TempDir::Write(dir / "fast.sim", kFastSim);
    CSimProcess server(
        ServerArgs(dir, "tcp", {"--drop-rate", "0.25", "--garble-rate", "0.25", "--garbage-rate", "0.3"}));
    CStreamLink link = MakeLink(server.Endpoint());
    ASSERT_TRUE(link.OpenIntr(0));
    int ok = 0, failed = 0, okAfterFailure = 0;
    bool lastFailed = false;
    const std::uint8_t ids[] = {fiReadCycleState, fiStartCycle, fiSelectSample};
    for (int i = 0; i < 60; ++i) {
        const std::uint8_t id = ids[i % 3];
        link.PurgeIntr();
        const std::uint8_t payload[] = {'0', ' '};
        ASSERT_TRUE(link.TxFrame(id, id == fiReadCycleState ? 0 : 2, payload));
        std::uint8_t a = 0, b = 0, rxId = 0, length = 0, reply[CFrameLink::kMaxRxPayload];
        if (link.RxFrame(100, a, b, rxId, length, reply)) {
            EXPECT_EQ(rxId, id);
            ++ok;
            okAfterFailure += lastFailed ? 1 : 0;
            lastFailed = false;
        } else {
            ++failed;
            lastFailed = true;
        }
    }
    EXPECT_GT(failed, 5);
    EXPECT_GT(ok, 20);
    EXPECT_GT(okAfterFailure, 3);
    EXPECT_GT(link.GetStats().SkippedBytes, 0u);
}

// A reply slower than the time-out: the exchange fails with a failed receive within its time-out,
// and the late reply is never taken for the reply to a later request, even one with the same id.
TEST(StreamFaults, ReplySlowerThanTheTimeoutIsNeverTakenLater) {
    TempDir dir;
    TempDir::Write(dir / "fast.sim", kFastSim);
    CSimProcess server(ServerArgs(dir, "tcp", {"--delay", "700"}));
    CStreamLink link = MakeLink(server.Endpoint());
    CQm4750Device device(link);
    ASSERT_TRUE(device.Open(0));

    std::array<std::uint8_t, 5> state{0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    const auto start = Clock::now();
    EXPECT_FALSE(device.ReadCycleState(state));
    EXPECT_LT(ElapsedMs(start), 1500) << "the receive outlived its time-out";
    EXPECT_EQ(device.GetErrorFlags(), ERR_RX | ERR_RETRY);
    EXPECT_EQ(state[0], 0xEE) << "a failed read leaves the output alone";

    // Without a purge in between, the late reply is in the input when the next request goes out.
    std::this_thread::sleep_for(milliseconds(300));
    ASSERT_TRUE(link.TxFrame(fiReadCycleState, 0, nullptr));
    std::uint8_t a = 0, b = 0, id = 0, length = 0, reply[CFrameLink::kMaxRxPayload];
    EXPECT_FALSE(link.RxFrame(100, a, b, id, length, reply));
    EXPECT_EQ(link.GetStats().StaleReplies, 1u);
    // Given time, the reply to this request does come and is taken.
    EXPECT_TRUE(link.RxFrame(1000, a, b, id, length, reply));
    EXPECT_EQ(id, fiReadCycleState);
}

// An instrument that stops answering and comes back: every exchange fails within its time-out with
// a failed receive, and the first exchange after the stall succeeds.
TEST(StreamFaults, StalledInstrumentFailsEachExchangeThenAnswersAgain) {
    TempDir dir;
    TempDir::Write(dir / "fast.sim", kFastSim);
    CSimProcess server(ServerArgs(dir, "tcp", {"--stall-after", "3", "--stall-for", "1200"}));
    CStreamLink link = MakeLink(server.Endpoint());
    CQm4750Device device(link);
    ASSERT_TRUE(device.Open(0));
    std::array<std::uint8_t, 5> state{};
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(device.ReadCycleState(state));
    const auto start = Clock::now();
    int failures = 0;
    bool answered = false;
    while (!answered && failures < 10) {
        const auto before = Clock::now();
        answered = device.ReadCycleState(state);
        if (!answered) {
            ++failures;
            EXPECT_EQ(device.GetErrorFlags(), ERR_RX | ERR_RETRY);
            EXPECT_LT(ElapsedMs(before), 1500);
        }
    }
    EXPECT_TRUE(answered);
    EXPECT_GE(failures, 2);
    EXPECT_GE(ElapsedMs(start), 1000);
}

TEST(StreamFaults, InstrumentFaultsOfOneReplyDoNotSpillOverToLaterOnes) {
    CVirtualClock clock;
    CQm4750Sim sim(clock);
    _sSimServerFaults faults;
    faults.WrongIdRate = 1.0;
    faults.BadPayloadRate = 1.0;
    CSimServer server(sim, faults);
    ASSERT_EQ(server.Listen("127.0.0.1", 0).Message, "");
    CStreamLink link = MakeLink("tcp://127.0.0.1:" + std::to_string(server.GetPort()));
    CQm4750Device device(link);
    std::atomic<bool> stop{false};
    std::thread serving([&] { server.Run(stop); });
    ASSERT_TRUE(device.Open(0));
    std::array<std::uint8_t, 5> state{};
    for (int i = 0; i < 10; ++i) {
        EXPECT_FALSE(device.ReadCycleState(state));
        EXPECT_EQ(device.GetErrorFlags(), ERR_ID);
    }
    stop = true;
    serving.join();

    // The line is clean again: the very next reply is whole.
    server.SetFaults({});
    stop = false;
    std::thread again([&] { server.Run(stop); });
    EXPECT_TRUE(device.ReadCycleState(state)) << device.GetErrorFlags();
    stop = true;
    again.join();
}

TEST(StreamFaults, NothingToConnectToIsRefusedWithAReason) {
    TempDir dir;
    TempDir::Write(dir / "plain", "not a terminal");
    // A port bound but not listening refuses connections, and nobody else can take it meanwhile.
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    socklen_t length = sizeof(address);
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string port = std::to_string(ntohs(address.sin_port));
    for (const std::string& endpoint : {"tcp://127.0.0.1:" + port, "serial:" + (dir / "absent").string(),
                                        "serial:" + (dir / "plain").string()}) {
        SCOPED_TRACE(endpoint);
        CStreamLink link = MakeLink(endpoint);
        EXPECT_FALSE(link.OpenIntr(0));
        EXPECT_FALSE(link.GetLastError().empty());
        EXPECT_FALSE(link.TxFrame(fiReadCycleState, 0, nullptr)) << "a link that never opened sends nothing";
    }
    TempDir::Write(dir / "defaults.INI", "");
    const CliResult r = RunCli({"--ini", (dir / "defaults.INI").string(), "run", "--plan", "300", "--link",
                                "tcp://127.0.0.1:" + port});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find("cannot connect to tcp://127.0.0.1:" + port), std::string::npos) << r.Err;
    ::close(holder);
}

TEST(StreamCommandLine, BadLinkOptionsAreRefused) {
    TempDir dir;
    const std::vector<std::vector<std::string>> cases = {
        {"--link", "http://x"},
        {"--link", "tcp://127.0.0.1"},
        {"--link", "tcp://127.0.0.1:0"},
        {"--link", "serial:ttyUSB0"},
        {"--link", "serial:/dev/x?baud=7"},
        {"--speed", "10"},
        {"--link", "tcp://127.0.0.1:9", "--speed", "0"},
        {"--link", "tcp://127.0.0.1:9", "--max-silence", "x"},
    };
    TempDir::Write(dir / "defaults.INI", "");
    for (const auto& extra : cases) {
        std::vector<std::string> args{"--ini", (dir / "defaults.INI").string(), "run", "--plan", "300"};
        args.insert(args.end(), extra.begin(), extra.end());
        SCOPED_TRACE(extra.back());
        const CliResult r = RunCli(args);
        EXPECT_EQ(r.ExitCode, 2) << r.Err;
    }
    const struct {
        std::vector<std::string> Args;
        const char* Message;
    } serverCases[] = {
        {{"--drop-rate", "2"}, "--drop-rate must be a probability"},
        {{"--listen", "x"}, "--listen takes"},
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--bogus", "1"}, "unknown option '--bogus'"},
        {{"--seed"}, "--seed needs a value"},
        {{"--pty-link", "/tmp/x"}, "--pty-link goes with --pty"},
        {{"--pty", "--listen", "127.0.0.1:0"}, "exclude each other"},
    };
    for (const auto& c : serverCases) {
        SCOPED_TRACE(c.Args.front());
        std::string command = std::string(QM_SIM_EXE);
        for (const std::string& a : c.Args)
            command += " '" + a + "'";
        command += " </dev/null >/dev/null 2>'" + (dir / "server.err").string() + "'";
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
        const std::string err = TempDir::Read(dir / "server.err");
        EXPECT_NE(err.find(c.Message), std::string::npos) << err;
    }
}

} // namespace
