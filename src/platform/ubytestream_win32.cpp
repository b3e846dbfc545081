/*
 * Carries bytes over a TCP socket or a serial line through one CByteStream, whose m_handle holds
 * either a SOCKET or a HANDLE and whose m_socket flag picks the system calls for it. ConnectTcp
 * and Accept make non-blocking, no-delay sockets, and OpenSerial opens a line as 8N1 whose reads
 * return at once. Read and Write then give a count, 0 when nothing can move yet, or -1 on failure.
 * CListener accepts clients, and WaitForInput waits on a listener and a stream together, with a
 * polling path for serial lines. ListComPorts reads the port names the system has registered.
 */
#include "platform/ubytestream.h"

#include "platform/ufileio.h"

// winsock2.h before windows.h, which would bring the old winsock otherwise.
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace qm {

namespace Platform {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until deadline, floored at 0, so a deadline already past makes the next wait a
// single poll.
int RemainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Converts the stored handle back to the type the socket calls (S) or the file calls (H) expect.
SOCKET S(std::intptr_t handle) {
    return static_cast<SOCKET>(handle);
}
HANDLE H(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}
// Marks a closed stream or listener; IsOpen, Close and the connect and listen loops test against
// it.
constexpr std::intptr_t kNone = -1;

// Copies the Winsock error into the thread's last error so LastErrorText formats it in the
// system's words.
std::string SocketErrorText() {
    ::SetLastError(static_cast<DWORD>(::WSAGetLastError()));
    return LastErrorText();
}

// A failure to switch modes is not reported.
void SetNonBlocking(SOCKET s) {
    u_long one = 1;
    ::ioctlsocket(s, FIONBIO, &one);
}

void SetNoDelay(SOCKET s) {
    // Frames are small and every one waits for its reply: send them at once.
    const BOOL one = TRUE;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof(one));
}

// select on one socket: 1 ready, 0 time out, -1 failure.
int WaitSocket(SOCKET s, bool write, int timeoutMs) {
    // The socket also goes into the failure set, so a socket error ends the wait as ready (1)
    // instead of running to the time-out.
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    fd_set failed;
    FD_ZERO(&failed);
    FD_SET(s, &failed);
    // Splits milliseconds for select, e.g. 1500 gives {1 s, 500000 µs}.
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    const int ready = ::select(0, write ? nullptr : &set, write ? &set : nullptr, &failed, &tv);
    if (ready == SOCKET_ERROR)
        return -1;
    return ready > 0 ? 1 : 0;
}

// What the serial driver holds for us, or -1 when the line is gone.
long long SerialQueued(HANDLE h) {
    DWORD errors = 0;
    COMSTAT stat{};
    if (!::ClearCommError(h, &errors, &stat))
        return -1;
    return stat.cbInQue;
}

} // namespace

bool StartNetwork(std::string& error) {
    // WSAStartup runs once per process; its result is kept, so a failed start gives the same error
    // on every later call.
    static const int started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (started != 0) {
        ::SetLastError(static_cast<DWORD>(started));
        error = "cannot start the network: " + LastErrorText();
        return false;
    }
    return true;
}

// --- streams -------------------------------------------------------------------------------------

CByteStream::~CByteStream() {
    Close();
}

bool CByteStream::IsOpen() const {
    return m_handle != kNone;
}

// m_socket picks closesocket or CloseHandle; resetting to kNone makes a second Close do nothing.
void CByteStream::Close() {
    if (m_handle == kNone)
        return;
    if (m_socket)
        ::closesocket(S(m_handle));
    else
        ::CloseHandle(H(m_handle));
    m_handle = kNone;
}

// Any open stream is closed first. One deadline covers every address tried, so timeoutMs bounds
// the whole connect, not each attempt.
bool CByteStream::ConnectTcp(const std::string& host, std::uint16_t port, int timeoutMs, std::string& error) {
    Close();
    if (!StartNetwork(error))
        return false;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
        ::SetLastError(static_cast<DWORD>(rc));
        error = host + ": " + LastErrorText();
        return false;
    }
    // Each failed address overwrites error, so a total failure reports the last reason seen.
    error = "no address to connect to";
    // The loop ends at the first address that connects, because that sets m_handle.
    for (addrinfo* a = found; a != nullptr && m_handle == kNone; a = a->ai_next) {
        const SOCKET s = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s == INVALID_SOCKET) {
            error = SocketErrorText();
            continue;
        }
        SetNonBlocking(s);
        bool ok = ::connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0;
        // A non-blocking connect reports WSAEWOULDBLOCK while in progress; the socket becomes
        // writable on success and shows in the failure set on refusal.
        if (!ok && ::WSAGetLastError() == WSAEWOULDBLOCK) {
            fd_set writable, failed;
            FD_ZERO(&writable);
            FD_SET(s, &writable);
            FD_ZERO(&failed);
            FD_SET(s, &failed);
            const int left = RemainingMs(deadline);
            timeval tv{left / 1000, (left % 1000) * 1000};
            const int ready = ::select(0, nullptr, &writable, &failed, &tv);
            // SO_ERROR holds the connect result, so writable with no error is the only success.
            int soError = 0;
            int len = sizeof(soError);
            ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &len);
            ok = ready > 0 && FD_ISSET(s, &writable) && soError == 0;
            if (!ok)
                ::WSASetLastError(ready == 0 ? WSAETIMEDOUT : (soError != 0 ? soError : ::WSAGetLastError()));
        }
        if (!ok) {
            error = SocketErrorText();
            ::closesocket(s);
            continue;
        }
        SetNoDelay(s);
        m_handle = static_cast<std::intptr_t>(s);
        m_socket = true;
    }
    ::freeaddrinfo(found);
    return m_handle != kNone;
}

bool CByteStream::OpenSerial(const std::string& device, int baud, std::string& error) {
    Close();
    // COM10 and above are reached only through the device namespace; it works for all of them.
    const std::string name = device.rfind("\\\\.\\", 0) == 0 ? device : "\\\\.\\" + device;
    const HANDLE h =
        ::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = LastErrorText();
        return false;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    // GetCommState fails on a device that is not a serial line; the handle is closed before
    // returning.
    if (!::GetCommState(h, &dcb)) {
        error = "not a serial line: " + LastErrorText();
        ::CloseHandle(h);
        return false;
    }
    // Eight data bits, no parity, one stop bit, no hardware or software flow control, with DTR and
    // RTS held on.
    dcb.BaudRate = static_cast<DWORD>(baud);
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    // Reads return at once with what is there; a write gives up after half a second.
    COMMTIMEOUTS timeouts{};
    // ReadIntervalTimeout MAXDWORD with zero total read time-outs makes ReadFile return at once
    // with whatever is queued, possibly nothing.
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.WriteTotalTimeoutConstant = 500;
    if (!::SetCommState(h, &dcb) || !::SetCommTimeouts(h, &timeouts)) {
        error = LastErrorText();
        ::CloseHandle(h);
        return false;
    }
    ::PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR);
    m_handle = reinterpret_cast<std::intptr_t>(h);
    m_socket = false;
    return true;
}

long long CByteStream::Read(std::uint8_t* buffer, std::size_t size) {
    // Capped at 1 MiB so the count fits the int and DWORD that recv and ReadFile take.
    const int want = static_cast<int>(std::min<std::size_t>(size, 1 << 20));
    if (m_socket) {
        // recv returns 0 when the peer has closed; that falls through to -1, so the end of the
        // stream counts as failure.
        const int n = ::recv(S(m_handle), reinterpret_cast<char*>(buffer), want, 0);
        if (n > 0)
            return n;
        if (n == SOCKET_ERROR && ::WSAGetLastError() == WSAEWOULDBLOCK)
            return 0;
        return -1;
    }
    DWORD got = 0;
    // With the read time-outs set by OpenSerial this gives 0 when nothing is queued.
    if (!::ReadFile(H(m_handle), buffer, static_cast<DWORD>(want), &got, nullptr))
        return -1;
    return got;
}

long long CByteStream::Write(const std::uint8_t* bytes, std::size_t size) {
    const int count = static_cast<int>(std::min<std::size_t>(size, 1 << 20));
    if (m_socket) {
        // send gives the bytes it took, possibly fewer than count; a full send buffer gives 0, as
        // Read does.
        const int n = ::send(S(m_handle), reinterpret_cast<const char*>(bytes), count, 0);
        if (n >= 0)
            return n;
        return ::WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
    }
    DWORD written = 0;
    if (!::WriteFile(H(m_handle), bytes, static_cast<DWORD>(count), &written, nullptr))
        return -1;
    return written;
}

// 1 when data can be read, 0 at the time-out, -1 on failure; a serial line is checked at least
// once even with timeoutMs 0.
int CByteStream::WaitReadable(int timeoutMs) {
    if (m_socket)
        return WaitSocket(S(m_handle), false, timeoutMs);
    // The serial driver is asked every millisecond or two: the frames wait for a reply anyway.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const long long queued = SerialQueued(H(m_handle));
        // A negative count means ClearCommError failed, which is reported as -1.
        if (queued != 0)
            return queued > 0 ? 1 : -1;
        if (RemainingMs(deadline) == 0)
            return 0;
        ::Sleep(1);
    }
}

int CByteStream::WaitWritable(int timeoutMs) {
    // A serial write waits in the driver (up to its write time-out).
    return m_socket ? WaitSocket(S(m_handle), true, timeoutMs) : 1;
}

// Only a serial line has a driver queue to purge; for a socket this does nothing.
void CByteStream::DiscardInput() {
    if (m_handle != kNone && !m_socket)
        ::PurgeComm(H(m_handle), PURGE_RXCLEAR);
}

// --- listener ------------------------------------------------------------------------------------

CListener::~CListener() {
    // Closes the listening socket if Listen opened one.
    if (m_handle != kNone)
        ::closesocket(S(m_handle));
}

// Binds the first address that accepts both bind and listen, with a backlog of 4. AI_NUMERICSERV
// takes the port text as a number without a service lookup.
bool CListener::Listen(const std::string& host, std::uint16_t port, std::string& error) {
    if (!StartNetwork(error))
        return false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
        ::SetLastError(static_cast<DWORD>(rc));
        error = host + ": " + LastErrorText();
        return false;
    }
    // Overwritten by each failing address, so a total failure reports the last reason.
    error = host + ": no address to listen on";
    for (addrinfo* a = found; a != nullptr && m_handle == kNone; a = a->ai_next) {
        const SOCKET s = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s == INVALID_SOCKET) {
            error = "socket: " + SocketErrorText();
            continue;
        }
        // The port is this server's alone while it listens (Windows would let another take it over).
        const BOOL one = TRUE;
        ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one), sizeof(one));
        if (::bind(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0 || ::listen(s, 4) != 0) {
            error = host + ":" + service + ": " + SocketErrorText();
            ::closesocket(s);
            continue;
        }
        // The bound port is read back from the socket, so port 0 leaves m_port holding the port
        // the system chose.
        sockaddr_storage bound{};
        int len = sizeof(bound);
        ::getsockname(s, reinterpret_cast<sockaddr*>(&bound), &len);
        // ss_family picks which address layout holds the port.
        m_port = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                             : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
        // Non-blocking, so Accept returns false at once when nobody is waiting.
        SetNonBlocking(s);
        m_handle = static_cast<std::intptr_t>(s);
    }
    ::freeaddrinfo(found);
    return m_handle != kNone;
}

// The client is closed only after accept succeeds, so a failed call leaves it untouched.
bool CListener::Accept(CByteStream& client) {
    const SOCKET s = ::accept(S(m_handle), nullptr, nullptr);
    if (s == INVALID_SOCKET)
        return false;
    client.Close();
    SetNonBlocking(s);
    SetNoDelay(s);
    client.m_handle = static_cast<std::intptr_t>(s);
    client.m_socket = true;
    return true;
}

// Returns kListenerReady and kStreamReady bits, 0 at the time-out, or -1 when select fails.
int WaitForInput(CListener* listener, CByteStream* stream, int timeoutMs) {
    const bool haveListener = listener != nullptr && listener->IsOpen();
    const bool haveStream = stream != nullptr && stream->IsOpen();
    if (haveStream && !stream->m_socket) {
        // Serial lines take no part in select: look at the listener, then wait on the line.
        int result = haveListener && WaitSocket(S(listener->m_handle), false, 0) > 0 ? kListenerReady : 0;
        // WaitReadable's -1 for a vanished line is nonzero, so the stream is flagged ready and its
        // next Read reports the failure.
        if (result == 0 && stream->WaitReadable(timeoutMs) != 0)
            result |= kStreamReady;
        return result;
    }
    if (!haveListener && !haveStream) {
        ::Sleep(static_cast<DWORD>(timeoutMs));
        return 0;
    }
    fd_set readable, failed;
    FD_ZERO(&readable);
    FD_ZERO(&failed);
    if (haveListener)
        FD_SET(S(listener->m_handle), &readable);
    if (haveStream) {
        FD_SET(S(stream->m_handle), &readable);
        // In the failure set too, so a socket error wakes the wait as stream ready.
        FD_SET(S(stream->m_handle), &failed);
    }
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    const int ready = ::select(0, &readable, nullptr, &failed, &tv);
    if (ready == SOCKET_ERROR)
        return -1;
    int result = 0;
    if (haveListener && FD_ISSET(S(listener->m_handle), &readable))
        result |= kListenerReady;
    if (haveStream && (FD_ISSET(S(stream->m_handle), &readable) || FD_ISSET(S(stream->m_handle), &failed)))
        result |= kStreamReady;
    return result;
}

// Always fails and leaves both streams and the name untouched.
bool OpenPseudoTerminal(CByteStream&, CByteStream&, std::string&, std::string& error) {
    error = "pseudo-terminals are not available on Windows; serve on TCP instead";
    return false;
}

// --- serial lines --------------------------------------------------------------------------------

const std::vector<int>& SerialBaudRates() {
    // Built once, at the first call, and shared by every later caller.
    static const std::vector<int> rates = {1200,  2400,   4800,   9600,   19200, 38400,
                                           57600, 115200, 230400, 460800, 921600};
    return rates;
}

namespace {
// True for "COM" in any case followed only by digits, at least one: "com3" and "COM12" pass, "COM"
// and "COM1a" do not.
bool IsComName(const std::string& device) {
    if (device.size() < 4 || (device[0] != 'C' && device[0] != 'c') ||
        (device[1] != 'O' && device[1] != 'o') || (device[2] != 'M' && device[2] != 'm'))
        return false;
    return device.find_first_not_of("0123456789", 3) == std::string::npos;
}
} // namespace

std::vector<std::string> ListComPorts() {
    std::vector<std::string> ports;
    HKEY key = nullptr;
    // Each value under this key names a serial device, and its data is the port name; a missing
    // key gives an empty list.
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return ports;
    for (DWORD index = 0;; ++index) {
        char name[256];
        DWORD nameLength = sizeof(name);
        char value[256];
        // One byte is held back so the terminator written below always fits.
        DWORD valueLength = sizeof(value) - 1;
        DWORD type = 0;
        const LONG rc = ::RegEnumValueA(key, index, name, &nameLength, nullptr, &type,
                                        reinterpret_cast<BYTE*>(value), &valueLength);
        // ERROR_NO_MORE_ITEMS ends the listing, and so does any other failure, such as a name too
        // long for the buffer.
        if (rc != ERROR_SUCCESS)
            break;
        if (type != REG_SZ)
            continue;
        value[valueLength] = '\0';
        const std::string port(value);
        if (IsComName(port))
            ports.push_back(port);
    }
    ::RegCloseKey(key);
    // COM2 before COM10.
    std::sort(ports.begin(), ports.end(), [](const std::string& a, const std::string& b) {
        // Compares the numbers after "COM", e.g. 2 < 10, where text order would put "COM10" first.
        return std::atoi(a.c_str() + 3) < std::atoi(b.c_str() + 3);
    });
    return ports;
}

} // namespace Platform

} // namespace qm
