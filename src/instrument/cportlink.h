#pragma once

#include "instrument/cframelink.h"
#include "instrument/clinkregistry.h"

#include <memory>
#include <string>
#include <vector>

namespace qm {

// The program's link: the port list, each port a frame link of its own with one interface. The
// ports come from the link registry (CLinkRegistry::ListPorts or MakePort), the built-in simulator
// first where the program has one. Opening an interface closes the one open before.
class CPortLink : public CFrameLink {
public:
    CPortLink() = default;
    explicit CPortLink(std::vector<_sPortEntry> ports);
    ~CPortLink() override;
    CPortLink(const CPortLink&) = delete;
    CPortLink& operator=(const CPortLink&) = delete;

    // Appends a port; returns its index.
    std::int32_t AddPort(_sPortEntry port);
    std::int32_t AddInterface(std::string description, std::unique_ptr<CFrameLink> link);

    // Index of the open interface, or -1.
    std::int32_t GetOpenIndex() const { return m_open; }
    // Why the last open of interface index failed, as its kind words it ("" when it does not say).
    std::string GetOpenError(std::int32_t index) const;

    void GetIntrCount(std::int32_t& count) override;
    void GetIntrDescription(std::int32_t index, char* text) override;
    bool OpenIntr(std::int32_t index) override;
    bool CloseIntr() override;
    void PurgeIntr() override;
    bool TxFrame(std::uint8_t id, std::uint8_t length, const std::uint8_t* payload) override;
    bool RxFrame(std::uint32_t timeout, std::uint8_t& statusA, std::uint8_t& statusB, std::uint8_t& id,
                 std::uint8_t& length, std::uint8_t* payload) override;

private:
    bool IsPort(std::int32_t index) const {
        return index >= 0 && index < static_cast<std::int32_t>(m_ports.size());
    }
    CFrameLink& Port(std::int32_t index) { return *m_ports[static_cast<std::size_t>(index)].Link; }

    std::vector<_sPortEntry> m_ports;
    std::int32_t m_open = -1;
};

} // namespace qm
