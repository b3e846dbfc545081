// How long the main window's event loop stalls, and how long closing it takes, when the instrument
// stops answering: a qm4750-sim served over TCP stops answering after a few requests, and the
// window keeps ticking against it for RunSeconds.
//
//   bench_windowstall          prints "longest stall: X ms" and "closing: Y s"
//
// Runs offscreen unless a platform is named in QT_QPA_PLATFORM.

#include "instrument/clinkregistry.h"
#include "instrument/cqm4750device.h"
#include "model/uglobal.h"
#include "session/cinstrumentside.h"
#include "session/cmeasuresession.h"
#include "simulator/csimclock.h"
#include "simulator/csimlink.h"
#include "support/simprocess.h"
#include "support/windowstation.h"
#include "ui/uinstrumentthread.h"
#include "ui/umainform.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace qm;

namespace {
// The instrument answers this many requests (the hello and a few ticks), then stays silent.
constexpr const char* StallAfterRequests = "10";
constexpr int RunSeconds = 24;
// The probe timer: a turn of the event loop that comes later than this shows a stall.
constexpr int ProbeMs = 2;
} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    CSimProcess server({"--listen", "127.0.0.1:0", "--stall-after", StallAfterRequests});
    GlobalValue global(std::filesystem::temp_directory_path() / "qm4750-bench-no-such.INI");
    global.bWriteBackAtExit = false;
    CRealTimeClock simClock(1.0);
    TInstrumentThread* thread = nullptr;
    // The window's program as main() wires it, the served simulator behind the built-in one.
    _sStationSetup setup = WindowStation(thread, true);
    CResult made = CResult::Success();
    setup.Prepare = [&](CStation& built) {
        _sPortEntry port;
        made = built.Links().MakePort(server.Endpoint(), port);
        if (made)
            built.Link().AddPort(std::move(port));
    };
    CStation station(global, simClock, std::move(setup));
    if (!made) {
        std::fprintf(stderr, "bench_windowstall: %s\n", made.Message.c_str());
        return 1;
    }
    TInstrumentThread& instrument = *thread;
    CMeasureSession& session = station.Session();

    auto* window = new TMainForm(session, instrument);
    window->show();
    window->ConnectDevice(1);
    // The answer comes from the instrument thread.
    QElapsedTimer connecting;
    connecting.start();
    while (!session.IsConnected() && connecting.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!session.IsConnected()) {
        std::fprintf(stderr, "bench_windowstall: cannot connect to %s\n", server.Endpoint().c_str());
        return 1;
    }

    QElapsedTimer sinceLast;
    qint64 longestMs = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout,
                     [&] { longestMs = std::max(longestMs, sinceLast.restart() - ProbeMs); });
    sinceLast.start();
    probe.start(ProbeMs);
    // Not QApplication::quit: that closes the windows, and closing is measured on its own below.
    QEventLoop running;
    QTimer::singleShot(RunSeconds * 1000, &running, &QEventLoop::quit);
    running.exec();
    probe.stop();

    QElapsedTimer closing;
    closing.start();
    window->close();
    delete window;
    const double closingSeconds = static_cast<double>(closing.nsecsElapsed()) / 1e9;

    std::printf("longest stall: %lld ms\n", static_cast<long long>(longestMs));
    std::printf("closing: %.2f s\n", closingSeconds);
    return 0;
}
