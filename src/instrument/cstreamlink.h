#pragma once

#include "base/uresult.h"
#include "instrument/cframelink.h"
#include "instrument/clinkregistry.h"
#include "instrument/ustreamframing.h"
#include "platform/ubytestream.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// Where a byte-stream instrument is reached:
//   tcp://HOST:PORT                      a network bridge or qm4750-sim (HOST may be [v6 address])
//   serial:/dev/ttyUSB0[?baud=115200]    a serial line or pseudo-terminal, raw 8N1 (serial:COM3 on
//                                        Windows)
struct _sStreamEndpoint {
    enum TKind { ekTcp, ekSerial };
    TKind Kind = ekTcp;
    std::string Host;       // tcp
    std::uint16_t Port = 0; // tcp
    std::string Device;     // serial
    int Baud = 115200;      // serial
    std::string Text;       // as written, trimmed

    // "tcp://127.0.0.1:4750 (network)", "serial:/dev/ttyUSB0 (serial, 115200 baud)": the port menu's
    // description.
    std::string Description() const;
};

// Reads an endpoint; a failure says what is wrong.
CResult ParseStreamEndpoint(std::string_view text, _sStreamEndpoint& endpoint);

// The servers' side (qm4750-sim, qm4750-bridge): "[HOST:]PORT" ([::1]:4750 for IPv6, PORT 0 for
// any free port) into host (left as it was when the text has none) and port; false when it does
// not parse.
bool ParseListenAddress(const std::string& text, std::string& host, std::uint16_t& port);
// "tcp://HOST:PORT", an IPv6 host in brackets: what a client is given.
std::string TcpEndpointText(const std::string& host, std::uint16_t port);
// Whether host is reached only from this computer.
bool IsLoopbackHost(const std::string& host);

// What a stream link has seen since it was made (for the benchmark and the tests).
struct _sStreamStats {
    std::uint64_t FramesSent = 0;
    std::uint64_t RepliesTaken = 0;
    std::uint64_t StaleReplies = 0; // valid replies to an earlier request, skipped
    std::uint64_t SkippedBytes = 0; // garbage, damaged or incomplete frames
    std::uint64_t Timeouts = 0;     // receives that ended without the reply
    std::uint64_t Connects = 0;     // successful (re)connections, the first included
    std::uint64_t ConnectionsLost = 0;
};

// A frame link to one instrument over a byte stream (a TCP connection or a serial line), with the framing
// of ustreamframing.h. It has one interface, index 0.
//
// The connection is made by OpenIntr. When it is lost later (the server stopped, the cable was
// pulled) the link stays open for the command set: every exchange fails with a failed send or
// receive, and the next send tries to connect again, so a run goes on when the instrument is back.
// No call blocks longer than its time-out: RxFrame its argument in milliseconds, TxFrame (and a
// reconnection inside it) kSendTimeoutMs, OpenIntr kOpenTimeoutMs.
class CStreamLink : public CFrameLink {
public:
    static constexpr int kOpenTimeoutMs = 2000;
    static constexpr int kSendTimeoutMs = 500;

    explicit CStreamLink(_sStreamEndpoint endpoint);
    ~CStreamLink() override;
    CStreamLink(const CStreamLink&) = delete;
    CStreamLink& operator=(const CStreamLink&) = delete;

    void GetIntrCount(std::int32_t& count) override { count = 1; }
    void GetIntrDescription(std::int32_t index, char* text) override;
    bool OpenIntr(std::int32_t index) override;
    bool CloseIntr() override;
    void PurgeIntr() override;
    bool TxFrame(std::uint8_t id, std::uint8_t length, const std::uint8_t* payload) override;
    bool RxFrame(std::uint32_t timeout, std::uint8_t& statusA, std::uint8_t& statusB, std::uint8_t& id,
                 std::uint8_t& length, std::uint8_t* payload) override;

    const _sStreamEndpoint& GetEndpoint() const { return m_endpoint; }
    bool IsOpen() const { return m_open; }
    // A connection is up right now (it may still be found lost at the next exchange).
    bool IsConnected() const { return m_stream.IsOpen(); }
    // Why the last connection attempt failed, or "".
    const std::string& GetLastError() const { return m_lastError; }
    _sStreamStats GetStats() const;

private:
    bool Connect(int timeoutMs);
    bool ConnectTcp(int timeoutMs);
    bool ConnectSerial();
    void Disconnect(bool lost);

    _sStreamEndpoint m_endpoint;
    Platform::CByteStream m_stream;
    bool m_open = false;
    std::uint8_t m_seq = 0;
    CStreamScanner m_scanner{kStreamKindReply};
    std::vector<std::uint8_t> m_txBuffer;
    std::string m_lastError;
    _sStreamStats m_stats;
};

// The serial devices present on this machine: /dev/ttyUSB* and /dev/ttyACM* (sorted), then the COM
// ports of Windows (in their number's order).
std::vector<std::string> ListSerialDevices();
// The USB serial adapters in devFolder (ttyUSB*, ttyACM*), sorted.
std::vector<std::string> ListSerialDevices(const std::filesystem::path& devFolder);

// The byte-stream link's endpoints (ParseStreamEndpoint) as kinds of link, one per prefix: named in
// the settings or given to --link.
class CStreamLinkKind : public CLinkKind {
public:
    CStreamLinkKind(std::string prefix, std::string form)
        : m_prefix(std::move(prefix)), m_form(std::move(form)) {}

    std::string Form() const override { return m_form; }
    bool Claims(std::string_view text) const override;
    bool Configurable() const override { return true; }
    CResult Parse(std::string_view text, std::string& endpoint) const override;
    CResult MakePort(const std::string& endpoint, _sPortEntry& port) const override;

private:
    std::string m_prefix;
    std::string m_form;
};

// tcp://HOST:PORT: a network bridge or qm4750-sim.
class CTcpLinkKind : public CStreamLinkKind {
public:
    CTcpLinkKind() : CStreamLinkKind("tcp://", "tcp://HOST:PORT") {}
};

// serial:DEVICE: a serial line. The serial devices present on this machine follow the configured endpoints in
// the port list, those already named there left out.
class CSerialLinkKind : public CStreamLinkKind {
public:
    // listDevices: the devices present (ListSerialDevices, or a fixed list in the tests).
    explicit CSerialLinkKind(std::function<std::vector<std::string>()> listDevices)
        : CStreamLinkKind("serial:", "serial:/dev/DEVICE"), m_listDevices(std::move(listDevices)) {}

    TPortPlace Place() const override { return ppDevices; }
    void ListPorts(std::vector<_sPortEntry>& ports) const override;

private:
    std::function<std::vector<std::string>()> m_listDevices;
};

} // namespace qm
