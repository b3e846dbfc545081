/*
 * Wires one station's instrument chain in dependency order: the registry gains the built-in
 * simulator, the port list is built from the registry, the device sits on the list, and then come
 * the side, the commands and the session. The default acquisition clock follows the simulator's
 * clock while interface 0 is open and real time otherwise.
 */
#include "station/cstation.h"

#include "instrument/cportlink.h"
#include "instrument/cqm4750device.h"
#include "model/uglobal.h"
#include "session/cinstrumentside.h"
#include "session/cmeasuresession.h"
#include "simulator/csimclock.h"
#include "simulator/csimlink.h"

#include <chrono>

namespace qm {

namespace {
// The simulator's records are timed in instrument time, other ports in real time.
TAcquisitionClock InstrumentTime(const CPortLink& link, CSimClock& simClock) {
    // Real time counts from when this clock is made, not from when a port opens.
    const auto realStart = std::chrono::steady_clock::now();
    return [&link, &simClock, realStart]() -> std::uint32_t {
        // Decided on every call, so switching ports switches the time source mid-run. The link and
        // simClock are captured by reference and must outlive the clock.
        if (link.GetOpenIndex() == 0)
            return static_cast<std::uint32_t>(simClock.NowMs());
        return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now() - realStart)
                                              .count());
    };
}
} // namespace

// Members start in declaration order, so m_simConfig copies SimConfig before it is moved into the
// registry.
CStation::CStation(GlobalValue& settings, CSimClock& simClock, _sStationSetup setup)
    : m_simConfig(setup.SimConfig), m_links(std::move(setup.Links)),
      m_builtIn(RegisterSimulatorLink(m_links, simClock, std::move(setup.SimConfig), setup.Seed)),
      m_link(std::make_unique<CPortLink>(setup.bListPorts
                                             ? m_links.ListPorts(settings.LinkEndpoints, settings.Warnings)
                                             : m_links.ListBuiltInPorts())),
      m_device(std::make_unique<CQm4750Device>(*m_link)) {
    // Runs once the link and device exist and before the side takes them over.
    if (setup.Prepare)
        setup.Prepare(*this);
    m_side = std::make_unique<CInstrumentSide>(*m_device, setup.AcquisitionClock
                                                              ? std::move(setup.AcquisitionClock)
                                                              : InstrumentTime(*m_link, simClock));
    if (setup.MakeCommands)
        m_commands = setup.MakeCommands(*m_side);
    // The session gets the made commands when MakeCommands returned any, otherwise the side
    // itself.
    m_commandsInUse = m_commands ? m_commands.get() : static_cast<CInstrumentCommands*>(m_side.get());
    m_session = std::make_unique<CMeasureSession>(settings, *m_commandsInUse);
}

CStation::~CStation() = default;

CQm4750Sim& CStation::Simulator() {
    return m_builtIn.GetSimulator();
}

} // namespace qm
