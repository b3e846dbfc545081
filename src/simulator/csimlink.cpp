/*
 * Connects the link interface to a CQm4750Sim inside the process. TxFrame hands a frame to the
 * simulator at once and keeps the reply, and RxFrame returns that reply once. CSimLinkKind lists a
 * single port built on its simulator, and CSimPortLink registers that kind so its port can be
 * offered.
 */
#include "simulator/csimlink.h"

#include <cstring>

namespace qm {

// --- CSimLink ------------------------------------------------------------------------------------

void CSimLink::GetIntrDescription(std::int32_t index, char* text) {
    if (index == 0)
        CopyDescription(CSimLinkKind::kDescription, text);
}

bool CSimLink::OpenIntr(std::int32_t index) {
    if (index != 0)
        return false;
    m_open = true;
    m_pending = false;
    return true;
}

bool CSimLink::CloseIntr() {
    m_open = false;
    m_pending = false;
    return true;
}

bool CSimLink::TxFrame(std::uint8_t id, std::uint8_t length, const std::uint8_t* payload) {
    if (!m_open)
        return false;
    // The reply is computed while the frame is sent, so sfNoReply leaves nothing pending and the
    // next RxFrame fails.
    m_pending = m_sim.HandleFrame(id, length, payload, m_reply);
    return true;
}

bool CSimLink::RxFrame(std::uint32_t /*timeout*/, std::uint8_t& statusA, std::uint8_t& statusB,
                       std::uint8_t& id, std::uint8_t& length, std::uint8_t* payload) {
    // The timeout is unused because any reply already exists. Clearing m_pending means a second
    // read without a new frame fails.
    if (!m_open || !m_pending)
        return false;
    m_pending = false;
    statusA = m_reply.StatusA;
    statusB = m_reply.StatusB;
    id = m_reply.Id;
    length = m_reply.Length;
    std::memcpy(payload, m_reply.Payload.data(), m_reply.Length);
    return true;
}

// --- the kind of link ----------------------------------------------------------------------------

void CSimLinkKind::ListPorts(std::vector<_sPortEntry>& ports) const {
    _sPortEntry port;
    port.Description = kDescription;
    // Each listing creates a new CSimLink, and all of them share the same simulator.
    port.Link = std::make_unique<CSimLink>(m_sim);
    ports.push_back(std::move(port));
}

CSimLinkKind& RegisterSimulatorLink(CLinkRegistry& registry, CSimClock& clock, _sSimConfig config,
                                    std::uint64_t seed) {
    return registry.Register(std::make_unique<CSimLinkKind>(clock, std::move(config), seed));
}

CSimPortLink::CSimPortLink(CSimClock& clock, _sSimConfig config, std::uint64_t seed) {
    CLinkRegistry registry(CLinkRegistry::lkNone);
    m_sim = &RegisterSimulatorLink(registry, clock, std::move(config), seed).GetSimulator();
    for (_sPortEntry& port : registry.ListBuiltInPorts())
        AddPort(std::move(port));
}

} // namespace qm
