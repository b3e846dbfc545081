#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qm {

// Byte streams to an instrument or from a client: TCP connections, serial lines and (where the
// system has them) pseudo-terminals. Nothing here blocks longer than the time it is given.
namespace Platform {

// Once per program before the first socket (Windows needs it); harmless to repeat.
bool StartNetwork(std::string& error);

class CListener;

class CByteStream {
public:
    CByteStream() = default;
    ~CByteStream();
    CByteStream(const CByteStream&) = delete;
    CByteStream& operator=(const CByteStream&) = delete;
    CByteStream(CByteStream&& other) noexcept : m_handle(other.m_handle), m_socket(other.m_socket) {
        other.m_handle = -1;
    }
    CByteStream& operator=(CByteStream&& other) noexcept {
        if (this != &other) {
            Close();
            m_handle = other.m_handle;
            m_socket = other.m_socket;
            other.m_handle = -1;
        }
        return *this;
    }

    // Connects within timeoutMs to host:port (every address the name has, in turn).
    bool ConnectTcp(const std::string& host, std::uint16_t port, int timeoutMs, std::string& error);
    // Opens a serial line raw, 8N1, at baud (one of SerialBaudRates()). device: /dev/ttyUSB0, COM3.
    bool OpenSerial(const std::string& device, int baud, std::string& error);
    bool IsOpen() const;
    void Close();

    // Bytes read; 0 when nothing is there now; -1 when the stream ended or failed.
    long long Read(std::uint8_t* buffer, std::size_t size);
    // Bytes written; 0 when the stream takes nothing now; -1 when it failed.
    long long Write(const std::uint8_t* bytes, std::size_t size);
    // 1 when there is something to read (or the stream ended), 0 after timeoutMs, -1 on a failure.
    int WaitReadable(int timeoutMs);
    // 1 when the stream takes bytes, 0 after timeoutMs, -1 on a failure.
    int WaitWritable(int timeoutMs);
    // Drops what the serial driver has received and not yet delivered.
    void DiscardInput();

private:
    friend class CListener;
    friend bool OpenPseudoTerminal(CByteStream&, CByteStream&, std::string&, std::string&);
    friend int WaitForInput(CListener*, CByteStream*, int);
    std::intptr_t m_handle = -1;
    bool m_socket = false;
};

// A TCP listener; connections are taken without waiting.
class CListener {
public:
    CListener() = default;
    ~CListener();
    CListener(const CListener&) = delete;
    CListener& operator=(const CListener&) = delete;

    // host:port, port 0 for any free port.
    bool Listen(const std::string& host, std::uint16_t port, std::string& error);
    bool IsOpen() const { return m_handle != -1; }
    std::uint16_t Port() const { return m_port; }
    // Takes a waiting connection into client (closing what client held); false when none waits.
    bool Accept(CByteStream& client);

private:
    friend int WaitForInput(CListener*, CByteStream*, int);
    std::intptr_t m_handle = -1;
    std::uint16_t m_port = 0;
};

// Waits up to timeoutMs for a connection at listener or input on stream (either may be null or
// closed). Returns a set of kListenerReady and kStreamReady, 0 after the time, -1 on a failure.
constexpr int kListenerReady = 1;
constexpr int kStreamReady = 2;
int WaitForInput(CListener* listener, CByteStream* stream, int timeoutMs);

// A pseudo-terminal in raw mode: master is the server's side, slave is kept open so the master
// never sees a hang-up between clients; path is the name clients open. Not on every system.
bool OpenPseudoTerminal(CByteStream& master, CByteStream& slave, std::string& path, std::string& error);

// The baud rates a serial line can be given.
const std::vector<int>& SerialBaudRates();
// The COM ports Windows knows (COM3, ...) in their number's order; none elsewhere.
std::vector<std::string> ListComPorts();

} // namespace Platform

} // namespace qm
