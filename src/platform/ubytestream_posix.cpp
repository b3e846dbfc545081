/*
 * Implements the byte streams, the TCP listener and the pseudo-terminal on POSIX, keeping a file
 * descriptor in m_handle (-1 when closed). Connected sockets, serial lines, the listener and the
 * pseudo-terminal's master are non-blocking. Read, Write and Accept therefore return at once, and
 * the waiting is done by the poll-based Wait functions with a timeout. ConnectTcp and Listen try
 * each address getaddrinfo returns until one succeeds, reporting the last failure's text. Serial
 * lines are set raw with no flow control and no read minimum.
 */
#include "platform/ubytestream.h"

#include "platform/ufileio.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace qm {

namespace Platform {
namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 so that a passed deadline gives poll a zero timeout; a negative timeout would make
// poll wait forever.
int RemainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

struct BaudCode {
    int Rate;
    speed_t Code;
};
// The rates SerialBaudRates offers, each with the termios speed code OpenSerial passes to
// cfsetispeed and cfsetospeed.
constexpr BaudCode kBaudCodes[] = {{1200, B1200},     {2400, B2400},     {4800, B4800},    {9600, B9600},
                                   {19200, B19200},   {38400, B38400},   {57600, B57600},  {115200, B115200},
                                   {230400, B230400}, {460800, B460800}, {921600, B921600}};

// Keeps the descriptor's other status flags while adding O_NONBLOCK.
void SetNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

void SetNoDelay(int fd) {
    // Frames are small and every one waits for its reply: send them at once.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
}

// A poll interrupted by a signal restarts with the whole timeoutMs. Any ready event, POLLHUP
// included, gives 1, so a stream that ended also counts as readable.
int WaitFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    for (;;) {
        const int ready = ::poll(&p, 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        return ready < 0 ? -1 : (ready > 0 ? 1 : 0);
    }
}

} // namespace

// POSIX needs no start-up, so this always succeeds and never sets error.
bool StartNetwork(std::string&) {
    return true;
}

// --- streams -------------------------------------------------------------------------------------

CByteStream::~CByteStream() {
    Close();
}

bool CByteStream::IsOpen() const {
    return m_handle >= 0;
}

void CByteStream::Close() {
    if (m_handle >= 0)
        ::close(static_cast<int>(m_handle));
    m_handle = -1;
}

bool CByteStream::ConnectTcp(const std::string& host, std::uint16_t port, int timeoutMs, std::string& error) {
    // Any descriptor held before is closed first, so a failed connect leaves the stream closed.
    Close();
    // One deadline covers every address; a slow first address leaves less time for the next ones.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
        error = host + ": " + ::gai_strerror(rc);
        return false;
    }
    // Kept only when getaddrinfo yields no usable entry. Each failure overwrites it, so the text
    // reported is that of the last address tried.
    error = "no address to connect to";
    for (addrinfo* a = found; a != nullptr && m_handle < 0; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            error = LastErrorText();
            continue;
        }
        int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
        // A non-blocking connect reports EINPROGRESS. Writability within the remaining time,
        // together with SO_ERROR 0, means the connection completed.
        if (rc < 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            rc = ::poll(&p, 1, RemainingMs(deadline));
            int soError = 0;
            socklen_t len = sizeof(soError);
            if (rc == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) == 0 && soError == 0) {
                rc = 0;
            } else {
                // Sets errno for LastErrorText: ETIMEDOUT when poll timed out, the socket's own
                // error when it reports one, and otherwise the errno already set.
                errno = rc == 0 ? ETIMEDOUT : (soError != 0 ? soError : errno);
                rc = -1;
            }
        }
        if (rc < 0) {
            error = LastErrorText();
            ::close(fd);
            continue;
        }
        SetNoDelay(fd);
        m_handle = fd;
        m_socket = true;
    }
    ::freeaddrinfo(found);
    return m_handle >= 0;
}

bool CByteStream::OpenSerial(const std::string& device, int baud, std::string& error) {
    Close();
    // O_NOCTTY keeps the line from becoming the process's controlling terminal. O_NONBLOCK lets
    // the open return without waiting for modem lines.
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = LastErrorText();
        return false;
    }
    termios tio{};
    // tcgetattr fails on anything that is not a terminal device.
    if (::tcgetattr(fd, &tio) != 0) {
        error = "not a serial line: " + LastErrorText();
        ::close(fd);
        return false;
    }
    ::cfmakeraw(&tio);
    // CLOCAL ignores modem control lines and CREAD enables the receiver. Clearing CSTOPB, PARENB
    // and CRTSCTS gives one stop bit, no parity and no hardware flow control; cfmakeraw already
    // chose 8 data bits.
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS);
    // VMIN and VTIME of 0 make a read return at once with whatever has arrived.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    // A baud rate missing from kBaudCodes becomes 115200 without an error.
    speed_t code = B115200;
    for (const BaudCode& b : kBaudCodes)
        if (b.Rate == baud)
            code = b.Code;
    ::cfsetispeed(&tio, code);
    ::cfsetospeed(&tio, code);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        error = LastErrorText();
        ::close(fd);
        return false;
    }
    ::tcflush(fd, TCIOFLUSH);
    // The tcflush just before this dropped bytes queued before the open, so they are never read as
    // frames.
    m_handle = fd;
    m_socket = false;
    return true;
}

long long CByteStream::Read(std::uint8_t* buffer, std::size_t size) {
    for (;;) {
        // A read result of 0 falls through to -1 as the end of the stream. Nothing-available on a
        // non-blocking descriptor comes back as EAGAIN and gives 0.
        const ssize_t n = ::read(static_cast<int>(m_handle), buffer, size);
        if (n > 0)
            return n;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 0;
        // End of stream or a hang-up (a pseudo-terminal whose other side went away reads EIO).
        return -1;
    }
}

long long CByteStream::Write(const std::uint8_t* bytes, std::size_t size) {
    for (;;) {
        const int fd = static_cast<int>(m_handle);
        // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE.
        // Serial and pseudo-terminal descriptors use plain write.
        const ssize_t n = m_socket ? ::send(fd, bytes, size, MSG_NOSIGNAL) : ::write(fd, bytes, size);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

int CByteStream::WaitReadable(int timeoutMs) {
    return WaitFor(static_cast<int>(m_handle), POLLIN, timeoutMs);
}

int CByteStream::WaitWritable(int timeoutMs) {
    return WaitFor(static_cast<int>(m_handle), POLLOUT, timeoutMs);
}

void CByteStream::DiscardInput() {
    // Only non-socket descriptors are flushed; sockets have no terminal input queue.
    if (m_handle >= 0 && !m_socket)
        ::tcflush(static_cast<int>(m_handle), TCIFLUSH);
}

// --- listener ------------------------------------------------------------------------------------

CListener::~CListener() {
    if (m_handle >= 0)
        ::close(static_cast<int>(m_handle));
}

bool CListener::Listen(const std::string& host, std::uint16_t port, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICSERV fits because the service is always the port's decimal digits, so no
    // service-name lookup happens.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
        error = host + ": " + ::gai_strerror(rc);
        return false;
    }
    error = host + ": no address to listen on";
    for (addrinfo* a = found; a != nullptr && m_handle < 0; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            error = "socket: " + LastErrorText();
            continue;
        }
        // A restarted server takes its port back at once.
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        // The backlog of 4 bounds how many connections the kernel holds before Accept takes them.
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, 4) != 0) {
            error = host + ":" + service + ": " + LastErrorText();
            ::close(fd);
            continue;
        }
        // Reads the bound address back, so a request for port 0 reports the port the system chose.
        sockaddr_storage bound{};
        socklen_t len = sizeof(bound);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
        m_port = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                             : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
        // Non-blocking so that Accept returns false at once when no connection waits.
        SetNonBlocking(fd);
        m_handle = fd;
    }
    ::freeaddrinfo(found);
    return m_handle >= 0;
}

bool CListener::Accept(CByteStream& client) {
    const int fd = ::accept4(static_cast<int>(m_handle), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return false;
    // The client is closed only after a connection was taken, so a false return leaves it as it
    // was.
    client.Close();
    SetNoDelay(fd);
    client.m_handle = fd;
    client.m_socket = true;
    return true;
}

// Polls only the open ones. With neither open, poll on zero descriptors just sleeps timeoutMs and
// the result is 0.
int WaitForInput(CListener* listener, CByteStream* stream, int timeoutMs) {
    pollfd fds[2];
    int count = 0;
    int listenerIndex = -1, streamIndex = -1;
    if (listener != nullptr && listener->IsOpen()) {
        listenerIndex = count;
        fds[count++] = {static_cast<int>(listener->m_handle), POLLIN, 0};
    }
    if (stream != nullptr && stream->IsOpen()) {
        streamIndex = count;
        fds[count++] = {static_cast<int>(stream->m_handle), POLLIN, 0};
    }
    const int ready = ::poll(fds, static_cast<nfds_t>(count), timeoutMs);
    // An interrupted poll reports 0, like a timeout, rather than retrying.
    if (ready < 0)
        return errno == EINTR ? 0 : -1;
    int result = 0;
    if (listenerIndex >= 0 && (fds[listenerIndex].revents & POLLIN))
        result |= kListenerReady;
    // Any event on the stream, including POLLHUP or POLLERR, marks it ready so that the caller's
    // Read sees the end or the failure. The listener needs POLLIN.
    if (streamIndex >= 0 && fds[streamIndex].revents != 0)
        result |= kStreamReady;
    return result;
}

bool OpenPseudoTerminal(CByteStream& master, CByteStream& slave, std::string& path, std::string& error) {
    const int masterFd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (masterFd < 0) {
        error = "posix_openpt: " + LastErrorText();
        return false;
    }
    char name[256] = {};
    // grantpt and unlockpt must succeed before the slave side can be opened by its name.
    if (::grantpt(masterFd) != 0 || ::unlockpt(masterFd) != 0 ||
        ::ptsname_r(masterFd, name, sizeof(name)) != 0) {
        error = "pseudo-terminal: " + LastErrorText();
        ::close(masterFd);
        return false;
    }
    const int slaveFd = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    if (slaveFd < 0 || ::tcgetattr(slaveFd, &tio) != 0) {
        error = std::string(name) + ": " + LastErrorText();
        ::close(masterFd);
        if (slaveFd >= 0)
            ::close(slaveFd);
        return false;
    }
    // Raw from the start: no echo or line editing may touch a frame before the client sets its mode.
    ::cfmakeraw(&tio);
    ::tcsetattr(slaveFd, TCSANOW, &tio);
    SetNonBlocking(masterFd);
    // master and slave are replaced only after every step succeeded; on failure they keep what
    // they held.
    master.Close();
    slave.Close();
    master.m_handle = masterFd;
    master.m_socket = false;
    slave.m_handle = slaveFd;
    slave.m_socket = false;
    path = name;
    return true;
}

// --- serial lines --------------------------------------------------------------------------------

const std::vector<int>& SerialBaudRates() {
    // Built from kBaudCodes on the first call, once even when first calls run concurrently, as a
    // function-local static is.
    static const std::vector<int> rates = [] {
        std::vector<int> r;
        for (const BaudCode& b : kBaudCodes)
            r.push_back(b.Rate);
        return r;
    }();
    return rates;
}

std::vector<std::string> ListComPorts() {
    // Serial devices here are named by path, such as /dev/ttyUSB0, and passed straight to
    // OpenSerial.
    return {};
}

} // namespace Platform

} // namespace qm
