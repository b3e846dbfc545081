// qm4750: the measurement program with its window. Settings come from the settings file in use
// (GlobalValue::DefaultIniPath); the command line only asks for help, the version or a rehearsal.

#include "files/urecoveryfile.h"
#include "model/uglobal.h"
#include "session/cmeasuresession.h"
#include "simulator/csimclock.h"
#include "simulator/csimconfig.h"
#include "station/cstation.h"
#include "ui/uinstrumentthread.h"
#include "ui/umainform.h"
#include "ui/urehearsal.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <memory>

using namespace qm;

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

// --help and --version, answered before the window system is reached so that they work without a
// display. True when one was answered.
bool AnsweredWithoutWindow(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::cout << Usage;
            return true;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::cout << "qm4750 " << QM4750_VERSION << "\n";
            return true;
        }
    }
    return false;
}

// What Qt left of the command line after taking its own options: --demo or nothing. False (and
// the usage on stderr) for anything else.
bool ReadDemoOption(int argc, char** argv, bool& demo) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--demo") != 0) {
            std::cerr << "qm4750: unknown argument '" << argv[i] << "'\n" << Usage;
            return false;
        }
        demo = true;
    }
    return true;
}
} // namespace

int main(int argc, char** argv) {
    if (AnsweredWithoutWindow(argc, argv))
        return 0;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QM4750 Application"));
    QApplication::setApplicationVersion(QStringLiteral(QM4750_VERSION));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/qm4750.png")));
    QApplication::setDesktopFileName(QStringLiteral("qm4750"));
    bool demo = false;
    if (!ReadDemoOption(argc, argv, demo))
        return 2;

    // Destroyed in reverse order: the window, the station (the session, the instrument thread, the
    // instrument and its link), the simulator's clock, then the settings record, which writes the
    // timer period back.
    GlobalValue global(GlobalValue::DefaultIniPath());
    // The folder of a settings file in the user's configuration may not exist yet; the timer period
    // and the stored sample list are written there.
    std::error_code ec;
    std::filesystem::create_directories(global.IniPath().parent_path(), ec);
    CRealTimeClock simClock(1.0);
    // The Device menu's whole port list; the session's commands go through the instrument thread,
    // which owns the device, the link and the simulator's clock from the moment it starts.
    TInstrumentThread* thread = nullptr;
    _sStationSetup setup;
    setup.bListPorts = true;
    setup.MakeCommands = [&thread](CInstrumentSide& side) {
        auto made = std::make_unique<TInstrumentThread>(side, true);
        thread = made.get();
        return made;
    };
    CStation station(global, simClock, std::move(setup));
    TInstrumentThread& instrument = *thread;
    CMeasureSession& session = station.Session();

    TSimulatorControl simulator;
    // The speed the window chose; the clock follows it on the instrument thread, through its queue.
    double simSpeed = 1.0;
    simulator.GetSpeed = [&] { return simSpeed; };
    simulator.SetSpeed = [&](double speed) {
        simSpeed = speed;
        instrument.RequestJob([&simClock, speed] { simClock.SetSpeed(speed); });
    };
    simulator.IsActive = [&] { return session.ConnectedPort() == 0; };
    simulator.GetConfig = [&station] { return station.SimConfig(); };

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
