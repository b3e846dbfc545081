// qm4750: the measurement program with its window. Settings come from the settings file in use
// (GlobalValue::DefaultIniPath); the command line only asks for help, the version or a rehearsal.

#include "files/urecoveryfile.h"
#include "instrument/cdlllink.h"
#include "instrument/cqm4750device.h"
#include "instrument/cstreamlink.h"
#include "model/uglobal.h"
#include "session/cinstrumentside.h"
#include "session/cmeasuresession.h"
#include "simulator/csimclock.h"
#include "simulator/csimconfig.h"
#include "simulator/csimlink.h"
#include "ui/uinstrumentthread.h"
#include "ui/umainform.h"
#include "ui/urehearsal.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iostream>

namespace {
constexpr const char* Usage =
    "Usage: qm4750 [--demo] [Qt options]\n"
    "       qm4750 --help | --version\n"
    "The window of the QM4750 measurement program.\n"
    "  --demo     open connected to the built-in simulator at x60, its samples copied in and\n"
    "             300, 310 and 320 K planned: Start (F5) rehearses a whole measurement\n"
    "  --help     this text\n"
    "  --version  the program's version\n"
    "Settings: qm4750.INI beside the program when there is one, otherwise\n"
    "$XDG_CONFIG_HOME/qm4750/qm4750.INI (~/.config/qm4750/); Help > About shows the file in use.\n";
} // namespace

int main(int argc, char** argv) {
    // Answered before the window system is reached, so that they work without a display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::cout << Usage;
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::cout << "qm4750 " << QM4750_VERSION << "\n";
            return 0;
        }
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QM4750 Application"));
    QApplication::setApplicationVersion(QStringLiteral(QM4750_VERSION));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/qm4750.png")));
    QApplication::setDesktopFileName(QStringLiteral("qm4750"));
    // What Qt left of the command line after taking its own options.
    bool demo = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--demo") == 0) {
            demo = true;
        } else {
            std::cerr << "qm4750: unknown argument '" << argv[i] << "'\n" << Usage;
            return 2;
        }
    }

    // Destroyed in reverse order: the window, the session, the instrument thread, the instrument
    // and its link, then the settings record, which writes the timer period back.
    GlobalValue global(GlobalValue::DefaultIniPath());
    // The folder of a settings file in the user's configuration may not exist yet; the timer period
    // and the stored sample list are written there.
    std::error_code ec;
    std::filesystem::create_directories(global.IniPath().parent_path(), ec);
    CRealTimeClock simClock(1.0);
    CPortLink link(simClock);
    // Behind the simulator: the interfaces of the instrument's library (on Windows, where it is
    // beside the program or on the DLL search path), the endpoints named in the settings file,
    // then the serial devices.
    const std::shared_ptr<CInstrumentLibrary> library = InstrumentLibrary();
    const std::vector<std::string> libraryInterfaces = library->ListInterfaces();
    for (std::size_t i = 0; i < libraryInterfaces.size(); ++i)
        link.AddInterface(libraryInterfaces[i],
                          std::make_unique<CDllLink>(library, static_cast<std::int32_t>(i)));
    for (_sStreamInterface& stream :
         MakeStreamInterfaces(global.LinkEndpoints, ListSerialDevices(), global.Warnings))
        link.AddInterface(std::move(stream.Description), std::move(stream.Link));
    CQm4750Device device(link);

    // The simulator's records are timed in instrument time, so that a faster simulator gives the
    // same record rate per instrument second and the waits of a run shrink with it. Other ports
    // are timed in real time. Read on the instrument thread only.
    const auto realStart = std::chrono::steady_clock::now();
    CInstrumentSide side(device, [&]() -> std::uint32_t {
        if (link.GetOpenIndex() == 0)
            return static_cast<std::uint32_t>(simClock.NowMs());
        return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now() - realStart)
                                              .count());
    });
    // The simulated instrument's description does not change while the program runs: the window
    // gets a copy taken before the instrument thread starts.
    const _sSimConfig simConfig = link.GetSimulator().GetConfig();
    // The speed the window chose; the clock follows it on the instrument thread, through its queue.
    double simSpeed = simClock.GetSpeed();
    // From here on the device, the link and the simulator's clock are the instrument thread's alone.
    TInstrumentThread instrument(side, true);
    CMeasureSession session(global, instrument);

    TSimulatorControl simulator;
    simulator.GetSpeed = [&] { return simSpeed; };
    simulator.SetSpeed = [&](double speed) {
        simSpeed = speed;
        instrument.RequestJob([&simClock, speed] { simClock.SetSpeed(speed); });
    };
    simulator.IsActive = [&] { return session.ConnectedPort() == 0; };
    simulator.GetConfig = [simConfig] { return simConfig; };

    TMainForm window(session, instrument, simulator);
    const std::filesystem::path recoveryFolder = DefaultRecoveryFolder();
    if (!recoveryFolder.empty()) {
        window.EnableRecovery(RecoveryFilePath(recoveryFolder));
        // The run log and the temperature log of this session, kept as they grow.
        window.EnableTelemetryLog(recoveryFolder / "logs");
    }
    window.show();
    QTimer::singleShot(0, &window, [&window, demo] {
        window.ShowSettingsWarnings();
        window.OfferRecovery();
        if (demo)
            PrepareRehearsal(window);
    });
    return QApplication::exec();
}
