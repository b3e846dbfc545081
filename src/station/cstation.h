#pragma once

#include "instrument/clinkregistry.h"
#include "sequencer/cacquisitionloop.h"
#include "simulator/csimconfig.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace qm {

class CInstrumentCommands;
class CInstrumentSide;
class CMeasureSession;
class CPortLink;
class CQm4750Device;
class CQm4750Sim;
class CSimClock;
class CSimLinkKind;
class CStation;
class GlobalValue;

// How a program's instrument is wired. The defaults: the built-in simulator alone, described by
// its defaults, the acquisition timed by the simulator's clock, the session's commands sent by the
// instrument side on the caller's thread.
struct _sStationSetup {
    // The built-in simulator (interface 0).
    _sSimConfig SimConfig = _sSimConfig::Defaults();
    std::uint64_t Seed = 1;
    // The kinds of link besides the built-in simulator, which joins them (by default the
    // instrument's: its library, TCP and serial ports).
    CLinkRegistry Links{CLinkRegistry::lkInstrument};
    // The window's whole port list behind the simulator, from the registry: the interfaces of the
    // instrument's library, the endpoints named in the settings (their warnings go to the
    // settings' list), the serial devices of this machine. Otherwise the simulator alone; more
    // ports may be added (Prepare).
    bool bListPorts = false;
    // The acquisition's millisecond clock. Unset: the simulator's clock while it is the open port,
    // real time otherwise, so that a faster simulator gives the same record rate per instrument
    // second.
    TAcquisitionClock AcquisitionClock;
    // What the link and the simulator need before the commands may take them over (more ports, a
    // quiet simulator); runs once the link is built.
    std::function<void(CStation&)> Prepare;
    // The commands the session sends: the instrument side itself when unset, otherwise what this
    // makes over the side (the window's instrument thread). Made last, once the side is whole.
    std::function<std::unique_ptr<CInstrumentCommands>(CInstrumentSide&)> MakeCommands;
};

// The instrument and the measurement of one program, wired in one place for the window, the
// command line, the tests and the benchmarks: the link registry with the built-in simulator on
// simClock, the port list built from it, the device on it, the instrument side over the device, the commands
// and the measurement session over the settings record. Destroyed in reverse order: the session,
// the commands (the window's instrument thread ends there), the side, the device, the link.
class CStation {
public:
    // settings and simClock must outlive the station.
    CStation(GlobalValue& settings, CSimClock& simClock, _sStationSetup setup = {});
    ~CStation();
    CStation(const CStation&) = delete;
    CStation& operator=(const CStation&) = delete;

    // Once the commands run on a thread of their own, the link, the simulator and the device are
    // that thread's alone.
    // The kinds of link, for a port of an endpoint named later (run --link).
    const CLinkRegistry& Links() const { return m_links; }
    CPortLink& Link() { return *m_link; }
    CQm4750Sim& Simulator();
    // The built-in simulator's description as the station was built with it (it does not change),
    // to read on any thread.
    const _sSimConfig& SimConfig() const { return m_simConfig; }
    CQm4750Device& Device() { return *m_device; }
    CInstrumentSide& Side() { return *m_side; }
    CInstrumentCommands& Commands() { return *m_commandsInUse; }
    CMeasureSession& Session() { return *m_session; }
    const CMeasureSession& Session() const { return *m_session; }

private:
    const _sSimConfig m_simConfig;
    CLinkRegistry m_links;
    CSimLinkKind& m_builtIn;
    std::unique_ptr<CPortLink> m_link;
    std::unique_ptr<CQm4750Device> m_device;
    std::unique_ptr<CInstrumentSide> m_side;
    std::unique_ptr<CInstrumentCommands> m_commands; // made over the side, or none
    CInstrumentCommands* m_commandsInUse = nullptr;
    std::unique_ptr<CMeasureSession> m_session;
};

} // namespace qm
