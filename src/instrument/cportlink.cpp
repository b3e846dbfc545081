/*
 * Puts several single-interface frame links behind one CFrameLink whose interface index is the
 * port's position in the list. At most one port is open, held in m_open (-1 for none). Frame calls
 * go to that port, and with none open they return false or do nothing. Opening another index first
 * closes the open one, and a failed close refuses the new open.
 */
#include "instrument/cportlink.h"

namespace qm {

CPortLink::CPortLink(std::vector<_sPortEntry> ports) : m_ports(std::move(ports)) {}

CPortLink::~CPortLink() {
    // Ports may refer to one another's resources (a simulator, a library): close before freeing.
    CloseIntr();
    m_ports.clear();
}

std::int32_t CPortLink::AddPort(_sPortEntry port) {
    m_ports.push_back(std::move(port));
    // The new port's index is the old size: adding a port to a list of two returns 2.
    return static_cast<std::int32_t>(m_ports.size() - 1);
}

std::int32_t CPortLink::AddInterface(std::string description, std::unique_ptr<CFrameLink> link) {
    _sPortEntry port;
    port.Description = std::move(description);
    port.Link = std::move(link);
    return AddPort(std::move(port));
}

std::string CPortLink::GetOpenError(std::int32_t index) const {
    if (!IsPort(index))
        return {};
    const _sPortEntry& port = m_ports[static_cast<std::size_t>(index)];
    // OpenError may be unset, and an empty std::function would throw when called, so it is checked
    // first.
    return port.OpenError ? port.OpenError() : std::string();
}

void CPortLink::GetIntrCount(std::int32_t& count) {
    count = static_cast<std::int32_t>(m_ports.size());
}

void CPortLink::GetIntrDescription(std::int32_t index, char* text) {
    if (IsPort(index))
        CopyDescription(m_ports[static_cast<std::size_t>(index)].Description, text);
}

bool CPortLink::OpenIntr(std::int32_t index) {
    if (!IsPort(index))
        return false;
    // If the old port will not close, it stays open and m_open still points at it.
    if (m_open >= 0 && !CloseIntr())
        return false;
    // Each port is a link of its own with a single interface.
    if (!Port(index).OpenIntr(0))
        return false;
    // Set only after a successful open, so a failed open after closing the old port leaves m_open
    // at -1.
    m_open = index;
    return true;
}

bool CPortLink::CloseIntr() {
    if (m_open < 0)
        return true;
    if (!Port(m_open).CloseIntr())
        return false;
    m_open = -1;
    return true;
}

void CPortLink::PurgeIntr() {
    if (m_open >= 0)
        Port(m_open).PurgeIntr();
}

bool CPortLink::TxFrame(std::uint8_t id, std::uint8_t length, const std::uint8_t* payload) {
    // Short-circuit: with nothing open, Port(-1) is never indexed.
    return m_open >= 0 && Port(m_open).TxFrame(id, length, payload);
}

bool CPortLink::RxFrame(std::uint32_t timeout, std::uint8_t& statusA, std::uint8_t& statusB, std::uint8_t& id,
                        std::uint8_t& length, std::uint8_t* payload) {
    return m_open >= 0 && Port(m_open).RxFrame(timeout, statusA, statusB, id, length, payload);
}

} // namespace qm
