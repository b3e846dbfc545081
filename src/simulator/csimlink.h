#pragma once

#include "instrument/cframelink.h"
#include "instrument/clinkregistry.h"
#include "instrument/cportlink.h"
#include "simulator/cqm4750sim.h"

#include <memory>
#include <string>

namespace qm {

// A frame link to a simulated instrument in the same process: one interface, "Built-in simulator".
// Replies come back at once; a frame that gets no reply makes the next receive fail at once
// instead of waiting out the time-out.
class CSimLink : public CFrameLink {
public:
    // The simulator must outlive the link.
    explicit CSimLink(CQm4750Sim& sim) : m_sim(sim) {}
    // The link keeps the simulator alive.
    explicit CSimLink(std::shared_ptr<CQm4750Sim> sim) : m_sim(*sim), m_owner(std::move(sim)) {}

    void GetIntrCount(std::int32_t& count) override { count = 1; }
    void GetIntrDescription(std::int32_t index, char* text) override;
    bool OpenIntr(std::int32_t index) override;
    bool CloseIntr() override;
    void PurgeIntr() override { m_pending = false; }
    bool TxFrame(std::uint8_t id, std::uint8_t length, const std::uint8_t* payload) override;
    bool RxFrame(std::uint32_t timeout, std::uint8_t& statusA, std::uint8_t& statusB, std::uint8_t& id,
                 std::uint8_t& length, std::uint8_t* payload) override;

    bool IsOpen() const { return m_open; }

private:
    CQm4750Sim& m_sim;
    std::shared_ptr<CQm4750Sim> m_owner;
    bool m_open = false;
    bool m_pending = false;
    _sSimReply m_reply;
};

// The built-in simulator as a kind of link: always present, first in the port list, described as
// "Built-in simulator"; no endpoint is written for it (a run without --link uses it).
class CSimLinkKind : public CLinkKind {
public:
    static constexpr const char* kDescription = "Built-in simulator";

    // The clock must outlive the simulator; it drives it.
    explicit CSimLinkKind(CSimClock& clock, _sSimConfig config = _sSimConfig::Defaults(),
                          std::uint64_t seed = 1)
        : m_sim(std::make_shared<CQm4750Sim>(clock, std::move(config), seed)) {}

    // The simulated instrument, for its speed, faults and sample descriptions.
    CQm4750Sim& GetSimulator() const { return *m_sim; }

    TPortPlace Place() const override { return ppBuiltIn; }
    void ListPorts(std::vector<_sPortEntry>& ports) const override;

private:
    std::shared_ptr<CQm4750Sim> m_sim;
};

// Registers the built-in simulator with the program's link registry; it heads the port list.
CSimLinkKind& RegisterSimulatorLink(CLinkRegistry& registry, CSimClock& clock,
                                    _sSimConfig config = _sSimConfig::Defaults(), std::uint64_t seed = 1);

// A port list of the built-in simulator alone (interface 0), for the tests, the benchmarks and a
// program that has no other instrument: more ports may be added behind it.
class CSimPortLink : public CPortLink {
public:
    explicit CSimPortLink(CSimClock& clock, _sSimConfig config = _sSimConfig::Defaults(),
                          std::uint64_t seed = 1);

    CQm4750Sim& GetSimulator() { return *m_sim; }

private:
    CQm4750Sim* m_sim = nullptr;
};

} // namespace qm
