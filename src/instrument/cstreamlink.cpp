/*
 * Reaches the instrument over a byte stream, either TCP or a serial device. Endpoint texts are
 * parsed into _sStreamEndpoint, the link kinds turn them into ports, and CStreamLink carries
 * frames over the stream. Each TxFrame raises a sequence number and encodes one request; RxFrame
 * feeds the bytes it reads to a scanner and takes only the reply with that sequence, counting any
 * other reply as stale. A lost connection is closed and counted, and the next TxFrame tries once
 * to reconnect within its own send time. OpenIntr must succeed before the frame calls do anything.
 */
#include "instrument/cstreamlink.h"

#include "base/unumtext.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>

namespace qm {

namespace {

using Clock = std::chrono::steady_clock;

// The whole text must be a number inside [low, high]: "8080x" fails because from_chars stops at
// 'x', an empty text fails, and "70000" is above a high of 65535.
bool ParseWhole(std::string_view text, long long low, long long high, long long& value) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && result.ec == std::errc{} && result.ptr == text.data() + text.size() &&
           value >= low && value <= high;
}

// Only rates in the platform's list count, so a number in range that is not listed is refused.
bool IsBaudRate(long long rate) {
    const auto& rates = Platform::SerialBaudRates();
    return std::find(rates.begin(), rates.end(), rate) != rates.end();
}

std::string BaudRateList() {
    std::string list;
    for (const int rate : Platform::SerialBaudRates())
        list += (list.empty() ? "" : ", ") + std::to_string(rate);
    return list;
}

// A device path (/dev/ttyUSB0) or a Windows COM port (COM3), on every system: the same settings
// text names the same kind of thing everywhere, and a device that is not there fails to open.
bool IsSerialDeviceName(std::string_view device) {
    // Any text starting with '/' counts as a device path; whether it exists is left to the open.
    if (!device.empty() && device.front() == '/')
        return true;
    // Needs at least four characters and only digits from index 3 on: "COM3" and "COM12" pass,
    // while "COM" and "COM3a" fail.
    if (device.size() < 4 || device.find_first_not_of("0123456789", 3) != std::string_view::npos)
        return false;
    std::string prefix(device.substr(0, 3));
    // Clearing bit 0x20 upper-cases ASCII letters, so "com3" and "Com3" pass as well.
    std::transform(prefix.begin(), prefix.end(), prefix.begin(),
                   [](char c) { return static_cast<char>(c & ~0x20); });
    return prefix == "COM";
}

// Clamps to 0 once the deadline has passed; RxFrame reads a 0 as the signal for its last look.
int RemainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace

// --- endpoints -----------------------------------------------------------------------------------

std::string _sStreamEndpoint::Description() const {
    if (Kind == ekTcp)
        return Text + " (network)";
    return Text + " (serial, " + std::to_string(Baud) + " baud)";
}

CResult ParseStreamEndpoint(std::string_view text, _sStreamEndpoint& endpoint) {
    text = TrimBlanks(text);
    _sStreamEndpoint result;
    // Text keeps the trimmed input as written, which the port list and the run record show.
    result.Text = std::string(text);
    constexpr std::string_view tcp = "tcp://";
    constexpr std::string_view serial = "serial:";
    if (text.substr(0, tcp.size()) == tcp) {
        std::string_view rest = text.substr(tcp.size());
        std::string_view host, port;
        if (!rest.empty() && rest.front() == '[') {
            const auto close = rest.find(']');
            if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
                return CResult::Failure("'" + result.Text +
                                        "': write an IPv6 address as tcp://[ADDRESS]:PORT");
            }
            host = rest.substr(1, close - 1);
            port = rest.substr(close + 2);
        } else {
            const auto colon = rest.rfind(':');
            if (colon == std::string_view::npos) {
                return CResult::Failure("'" + result.Text + "' has no port; write tcp://HOST:PORT");
            }
            host = rest.substr(0, colon);
            port = rest.substr(colon + 1);
        }
        long long number = 0;
        if (host.empty() || host.find_first_of(" /") != std::string_view::npos) {
            return CResult::Failure("'" + result.Text + "' has no host name; write tcp://HOST:PORT");
        }
        // Port 0 is refused here, unlike in ParseListenAddress.
        if (!ParseWhole(port, 1, 65535, number)) {
            return CResult::Failure("'" + result.Text + "': the port must be a number from 1 to 65535");
        }
        result.Kind = _sStreamEndpoint::ekTcp;
        result.Host = std::string(host);
        result.Port = static_cast<std::uint16_t>(number);
    } else if (text.substr(0, serial.size()) == serial) {
        std::string_view rest = text.substr(serial.size());
        // The device runs up to '?', or to the end when there is none.
        const auto question = rest.find('?');
        std::string_view device = rest.substr(0, question);
        if (!IsSerialDeviceName(device)) {
            return CResult::Failure("'" + result.Text + "': write serial:/dev/DEVICE or serial:COMn");
        }
        result.Kind = _sStreamEndpoint::ekSerial;
        result.Device = std::string(device);
        // Without an option, Baud keeps the default of _sStreamEndpoint.
        if (question != std::string_view::npos) {
            constexpr std::string_view baud = "baud=";
            std::string_view option = rest.substr(question + 1);
            long long rate = 0;
            // The option must be exactly "baud=N" with N in the platform list: "?baud=9600&x"
            // fails on the trailing text.
            if (option.substr(0, baud.size()) != baud ||
                !ParseWhole(option.substr(baud.size()), 1, 10000000, rate) || !IsBaudRate(rate)) {
                return CResult::Failure("'" + result.Text + "': the only option is ?baud=N, N one of " +
                                        BaudRateList());
            }
            result.Baud = static_cast<int>(rate);
        }
    } else {
        return CResult::Failure("'" + result.Text +
                                "' is not an endpoint; write tcp://HOST:PORT or serial:/dev/DEVICE");
    }
    // On every failure path endpoint is left untouched.
    endpoint = std::move(result);
    return CResult::Success();
}

// Without a colon, the host passed in is kept and the whole text is the port: "4750" keeps the
// host. "[::1]:4750" gives "::1". Port 0 is accepted; an empty host, or an empty or bad port,
// fails and changes nothing.
bool ParseListenAddress(const std::string& text, std::string& host, std::uint16_t& port) {
    const auto colon = text.rfind(':');
    std::string name = host;
    std::string portText = text;
    if (colon != std::string::npos) {
        name = text.substr(0, colon);
        portText = text.substr(colon + 1);
        if (name.size() >= 2 && name.front() == '[' && name.back() == ']')
            name = name.substr(1, name.size() - 2);
    }
    long long number = 0;
    if (name.empty() || !ParseWhole(portText, 0, 65535, number))
        return false;
    host = name;
    port = static_cast<std::uint16_t>(number);
    return true;
}

std::string TcpEndpointText(const std::string& host, std::uint16_t port) {
    const bool v6 = host.find(':') != std::string::npos;
    return "tcp://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// Judged by the name alone: "localhost", "::1" or any address beginning "127.".
bool IsLoopbackHost(const std::string& host) {
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

std::vector<std::string> ListSerialDevices(const std::filesystem::path& devFolder) {
    std::vector<std::string> devices;
    std::error_code ec;
    // An error stops the walk and returns what was found so far; a missing folder gives an empty
    // list.
    for (std::filesystem::directory_iterator it(devFolder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0)
            devices.push_back(it->path().string());
    }
    // Sorted so the port list keeps the same order from one lookup to the next.
    std::sort(devices.begin(), devices.end());
    return devices;
}

std::vector<std::string> ListSerialDevices() {
    // Devices under /dev come first, then the platform's COM ports in the order it gives them.
    std::vector<std::string> devices = ListSerialDevices("/dev");
    for (std::string& port : Platform::ListComPorts())
        devices.push_back(std::move(port));
    return devices;
}

// --- the kinds of link ----------------------------------------------------------------------------

bool CStreamLinkKind::Claims(std::string_view text) const {
    return TrimBlanks(text).substr(0, m_prefix.size()) == m_prefix;
}

// The endpoint is the trimmed text as written, not a rebuilt form.
CResult CStreamLinkKind::Parse(std::string_view text, std::string& endpoint) const {
    _sStreamEndpoint parsed;
    CResult result = ParseStreamEndpoint(text, parsed);
    if (result)
        endpoint = parsed.Text;
    return result;
}

CResult CStreamLinkKind::MakePort(const std::string& text, _sPortEntry& port) const {
    _sStreamEndpoint endpoint;
    if (CResult parsed = ParseStreamEndpoint(text, endpoint); !parsed)
        return parsed;
    port.Endpoint = endpoint.Text;
    port.Description = endpoint.Description();
    auto link = std::make_unique<CStreamLink>(std::move(endpoint));
    const CStreamLink* stream = link.get();
    // The raw pointer stays valid because moving the unique_ptr into port.Link keeps the same
    // object, so it lives as long as the port. The result reads " (ENDPOINT: reason)".
    port.OpenError = [stream] {
        return stream->GetLastError().empty() ? std::string() : " (" + stream->GetLastError() + ")";
    };
    port.Link = std::move(link);
    return CResult::Success();
}

void CSerialLinkKind::ListPorts(std::vector<_sPortEntry>& ports) const {
    // Skips devices already named, such as the configured endpoints placed before ppDevices, so a
    // device named in the settings is not listed twice.
    std::vector<std::string> named; // serial devices already in the list
    for (const _sPortEntry& port : ports) {
        _sStreamEndpoint endpoint;
        if (Claims(port.Endpoint) && ParseStreamEndpoint(port.Endpoint, endpoint))
            named.push_back(endpoint.Device);
    }
    for (const std::string& device : m_listDevices()) {
        _sPortEntry port;
        // A found device gets the default baud rate; a name the parser refuses is dropped without
        // a warning.
        if (std::find(named.begin(), named.end(), device) == named.end() &&
            MakePort("serial:" + device, port))
            ports.push_back(std::move(port));
    }
}

// --- the link ------------------------------------------------------------------------------------

CStreamLink::CStreamLink(_sStreamEndpoint endpoint) : m_endpoint(std::move(endpoint)) {
    m_txBuffer.reserve(kStreamRequestOverhead + kStreamMaxRequestPayload);
}

CStreamLink::~CStreamLink() {
    // Closing on destruction is not counted as a lost connection.
    Disconnect(false);
}

_sStreamStats CStreamLink::GetStats() const {
    _sStreamStats stats = m_stats;
    stats.SkippedBytes = m_scanner.GetSkippedBytes();
    return stats;
}

void CStreamLink::GetIntrDescription(std::int32_t index, char* text) {
    if (index == 0)
        CopyDescription(m_endpoint.Description(), text);
}

bool CStreamLink::OpenIntr(std::int32_t index) {
    if (index != 0)
        return false;
    // An open link does not reconnect here; a stream lost after the open is reconnected by the
    // next TxFrame.
    if (!m_open && !Connect(kOpenTimeoutMs))
        return false;
    m_open = true;
    return true;
}

bool CStreamLink::CloseIntr() {
    // Always reports success, so CPortLink can always move to another port.
    Disconnect(false);
    m_open = false;
    return true;
}

// A loss is counted only when a stream was open; the scanner is cleared in every case, so no
// partial frame reaches the next connection.
void CStreamLink::Disconnect(bool lost) {
    if (m_stream.IsOpen()) {
        m_stream.Close();
        if (lost)
            ++m_stats.ConnectionsLost;
    }
    m_scanner.Clear();
}

bool CStreamLink::Connect(int timeoutMs) {
    // m_lastError is cleared only on success, so a failed open leaves its reason for OpenError.
    Disconnect(false);
    const bool ok = m_endpoint.Kind == _sStreamEndpoint::ekTcp ? ConnectTcp(timeoutMs) : ConnectSerial();
    if (ok) {
        m_lastError.clear();
        ++m_stats.Connects;
    }
    return ok;
}

bool CStreamLink::ConnectTcp(int timeoutMs) {
    std::string error;
    if (!m_stream.ConnectTcp(m_endpoint.Host, m_endpoint.Port, timeoutMs, error)) {
        m_lastError = m_endpoint.Text + ": " + error;
        return false;
    }
    return true;
}

bool CStreamLink::ConnectSerial() {
    std::string error;
    if (!m_stream.OpenSerial(m_endpoint.Device, m_endpoint.Baud, error)) {
        // The serial reason names the device rather than the full endpoint text.
        m_lastError = m_endpoint.Device + ": " + error;
        return false;
    }
    return true;
}

void CStreamLink::PurgeIntr() {
    m_scanner.Clear();
    if (!m_stream.IsOpen())
        return;
    m_stream.DiscardInput();
    // What has already arrived belongs to earlier frames; a bounded drain keeps a flooding peer
    // from holding the caller here.
    std::uint8_t sink[4096];
    // Drains at most 64 reads of 4096 bytes; a read of 0 ends the drain, and a negative read
    // counts the connection as lost.
    for (int round = 0; round < 64; ++round) {
        const long long n = m_stream.Read(sink, sizeof(sink));
        if (n > 0)
            continue;
        if (n < 0)
            Disconnect(true);
        break;
    }
}

bool CStreamLink::TxFrame(std::uint8_t id, std::uint8_t length, const std::uint8_t* payload) {
    if (!m_open)
        return false;
    // One deadline covers both the reconnect and the write.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kSendTimeoutMs);
    // The connection was lost earlier: try once to get it back within this send's time.
    if (!m_stream.IsOpen() && !Connect(kSendTimeoutMs))
        return false;

    // The sequence rises even if the write then fails, so a late reply to an earlier request is
    // skipped as stale.
    ++m_seq;
    m_txBuffer.clear();
    EncodeStreamRequest(m_seq, id, length, payload, m_txBuffer);
    std::size_t sent = 0;
    while (sent < m_txBuffer.size()) {
        const long long n = m_stream.Write(m_txBuffer.data() + sent, m_txBuffer.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        // A write that takes nothing waits for the remaining time; a negative write goes straight
        // to the disconnect.
        if (n == 0) {
            const int left = RemainingMs(deadline);
            if (left > 0 && m_stream.WaitWritable(left) > 0)
                continue;
            // A peer that takes nothing for this long is gone; a half-sent frame would desynchronise
            // the next one only until its CRC fails, but a fresh connection is cleaner.
        }
        // Counted as lost; the next TxFrame reconnects.
        Disconnect(true);
        return false;
    }
    ++m_stats.FramesSent;
    return true;
}

bool CStreamLink::RxFrame(std::uint32_t timeout, std::uint8_t& statusA, std::uint8_t& statusB,
                          std::uint8_t& id, std::uint8_t& length, std::uint8_t* payload) {
    // No reconnect on the receive side: a lost stream fails at once.
    if (!m_open || !m_stream.IsOpen())
        return false;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout);
    _sStreamFrame frame;
    std::uint8_t chunk[1024];
    bool lastLook = false; // the time is up: what has arrived by now is looked at once more
    for (;;) {
        // Takes every complete frame in turn; stale frames are counted and skipped until the
        // current sequence appears.
        while (m_scanner.Next(frame)) {
            if (frame.Seq != m_seq) {
                ++m_stats.StaleReplies;
                continue;
            }
            statusA = frame.StatusA;
            statusB = frame.StatusB;
            id = frame.Id;
            length = frame.Length;
            // payload must have room for frame.Length bytes.
            std::memcpy(payload, frame.Payload.data(), frame.Length);
            ++m_stats.RepliesTaken;
            return true;
        }
        const int left = RemainingMs(deadline);
        // The first time the deadline is reached, the loop waits once more with 0 ms, reads
        // whatever is ready, and scans it; the next pass counts a time-out and returns.
        if (left == 0) {
            // A peer that keeps sending garbage must not hold the caller past its time-out.
            if (lastLook) {
                ++m_stats.Timeouts;
                return false;
            }
            lastLook = true;
        }
        const int ready = m_stream.WaitReadable(left);
        // A failed wait also counts as a time-out.
        if (ready <= 0) {
            ++m_stats.Timeouts;
            return false;
        }
        const long long n = m_stream.Read(chunk, sizeof(chunk));
        if (n > 0) {
            m_scanner.Feed(chunk, static_cast<std::size_t>(n));
            continue;
        }
        // A read of 0 loops again; the deadline bounds the loop.
        if (n == 0)
            continue;
        // End of stream or a hang-up (a pseudo-terminal whose server went away reads EIO).
        Disconnect(true);
        return false;
    }
}

} // namespace qm
