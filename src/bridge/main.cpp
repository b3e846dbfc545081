// qm4750-bridge: the instrument attached to this Windows computer, reached through its own library
// (PKLINK32.DLL), served on TCP with the byte-stream framing qm4750-sim serves, so that the program
// on another computer drives it (--link tcp://THIS-PC:4750).

#include "base/unumtext.h"
#include "instrument/clinkregistry.h"
#include "instrument/cqm4750device.h"
#include "instrument/cstreamlink.h"
#include "instrument/ustreamframing.h"
#include "platform/ubytestream.h"
#include "platform/uprocess.h"

#include <atomic>
#include <charconv>
#include <iostream>
#include <string>
#include <vector>

using namespace qm;

namespace {

// Handed to Platform::StopOnInterrupt in main; Serve tests it between waits of at most 100 ms, so
// serving ends soon after Ctrl+C.
std::atomic<bool> g_stop{false};

constexpr const char* kUsage =
    "usage: qm4750-bridge [--interface N] [--listen [HOST:]PORT]\n"
    "       qm4750-bridge --help | --version\n"
    "  --interface N         interface N of the instrument's library PKLINK32.DLL (default 0;\n"
    "                        qm4750-cli ports lists them)\n"
    "  --listen [HOST:]PORT  serve on TCP (default 127.0.0.1:4750; HOST is 127.0.0.1 unless given,\n"
    "                        0.0.0.0 for every address of this computer; PORT 0 picks a free port)\n"
    "One client is served at a time; a second is told so and turned away. When a client goes away\n"
    "the instrument is put at rest (current off, both channels to 300 K). The endpoint to give the\n"
    "program is printed on the first line of the standard output; stop with Ctrl+C.\n";

// What a second client reads before its connection is closed.
constexpr const char* kBusy =
    "qm4750-bridge: another client drives the instrument; try again when it has finished\n";

int Usage(const std::string& message) {
    std::cerr << "qm4750-bridge: " << message << "\n" << kUsage;
    return 2;
}

// The whole text must be a base-10 number within low and high: "", "7x" and "+7" fail because
// from_chars takes no '+', and for --interface "64" fails the bound.
bool ParseWhole(const std::string& text, long long low, long long high, long long& value) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && result.ec == std::errc{} && result.ptr == text.data() + text.size() &&
           value >= low && value <= high;
}

// Loops because Write may take only part of the buffer; a Write of 0 counts as one wait of up to
// 100 ms, and the eleventh such wait, a negative Write or a failed wait gives false.
bool WriteAll(Platform::CByteStream& stream, const std::uint8_t* bytes, std::size_t size) {
    std::size_t sent = 0;
    for (int waits = 0; sent < size;) {
        const long long n = stream.Write(bytes + sent, size - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        // A client that takes nothing for a second is gone.
        if (n < 0 || waits++ >= 10 || stream.WaitWritable(100) < 0)
            return false;
    }
    return true;
}

// Bytes from the client go through m_scanner into request frames, Forward sends each one to the
// instrument and encodes its reply back, and m_device drives the same link when the instrument is
// put at rest.
class CBridge {
public:
    explicit CBridge(CFrameLink& link) : m_link(link), m_device(link) {}

    void Serve(Platform::CListener& listener) {
        while (!g_stop.load()) {
            // Waits up to 100 ms on the listener and the client together; a negative result ends
            // serving.
            const int ready = Platform::WaitForInput(&listener, &m_client, 100);
            if (ready < 0)
                break;
            if (ready & Platform::kListenerReady)
                Accept(listener);
            if (ready & Platform::kStreamReady)
                ReadClient();
        }
        CloseClient();
    }

    // Current off, both channels to 300 K: what the program does when it disconnects.
    void PutAtRest() {
        m_device.SetMode(0);
        m_device.SetPid(0, 300.0f, 2.0f);
        m_device.SetPid(1, 300.0f, 2.0f);
    }

private:
    // The connection is accepted even while a client is served, so that the newcomer can be sent
    // kBusy; the served client and its scanner are left untouched.
    void Accept(Platform::CListener& listener) {
        Platform::CByteStream incoming;
        if (!listener.Accept(incoming))
            return;
        if (m_client.IsOpen()) {
            WriteAll(incoming, reinterpret_cast<const std::uint8_t*>(kBusy),
                     std::char_traits<char>::length(kBusy));
            std::cerr << "qm4750-bridge: a second client was turned away (one is served at a time)\n";
            return;
        }
        m_client = std::move(incoming);
        // A new client starts with an empty scanner, so no partial frame left by the previous
        // client is joined to its bytes.
        m_scanner.Clear();
        std::cerr << "qm4750-bridge: a client connected\n";
    }

    void CloseClient() {
        // Returns at once when no client is open, so the instrument is put at rest once per client
        // however many paths call this.
        if (!m_client.IsOpen())
            return;
        m_client.Close();
        m_scanner.Clear();
        PutAtRest();
        std::cerr << "qm4750-bridge: the client went away; the instrument is at rest\n";
    }

    void ReadClient() {
        std::uint8_t chunk[1024];
        const long long n = m_client.Read(chunk, sizeof(chunk));
        // A read of 0 bytes does not end the client; only a negative result closes it.
        if (n == 0)
            return;
        if (n < 0) {
            CloseClient();
            return;
        }
        m_scanner.Feed(chunk, static_cast<std::size_t>(n));
        _sStreamFrame request;
        // Forward closes the client when a reply cannot be written, and CloseClient clears the
        // scanner, so the frames still in it are dropped.
        while (m_client.IsOpen() && m_scanner.Next(request))
            Forward(request);
    }

    // One request through the library; no reply from the instrument, no reply to the client (it
    // times out as it would with the instrument itself).
    void Forward(const _sStreamFrame& request) {
        std::uint8_t statusA = 0, statusB = 0, id = 0, length = 0;
        std::uint8_t payload[CFrameLink::kMaxRxPayload] = {};
        // For each request the link's pending input is purged, the frame is sent and one reply is
        // awaited for up to 500 ms; a failure at any step sends nothing back.
        m_link.PurgeIntr();
        if (!m_link.TxFrame(request.Id, request.Length, request.Payload.data()) ||
            !m_link.RxFrame(500, statusA, statusB, id, length, payload))
            return;
        m_out.clear();
        // The reply carries the request's Seq, so the client can pair it with its request.
        EncodeStreamReply(request.Seq, statusA, statusB, id, length, payload, m_out);
        if (!WriteAll(m_client, m_out.data(), m_out.size()))
            CloseClient();
    }

    CFrameLink& m_link;
    CQm4750Device m_device;
    Platform::CByteStream m_client;
    CStreamScanner m_scanner{kStreamKindRequest};
    std::vector<std::uint8_t> m_out;
};

} // namespace

// Each option takes the next argument as its value, and a repeated option overwrites the earlier
// one; --help and --version end the program before any later argument is checked.
int main(int argc, char** argv) {
    std::string host = "127.0.0.1";
    std::uint16_t port = 4750;
    long long interface = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (arg == "--version") {
            std::cout << "qm4750-bridge " << QM4750_VERSION << "\n";
            return 0;
        }
        if (arg != "--interface" && arg != "--listen")
            return Usage("unknown argument '" + arg + "'");
        if (i + 1 >= argc)
            return Usage(arg + " needs a value");
        const std::string text = argv[++i];
        if (arg == "--interface") {
            if (!ParseWhole(text, 0, 63, interface))
                return Usage("--interface takes the number of an interface, 0 to 63");
            continue;
        }
        if (!ParseListenAddress(text, host, port))
            return Usage("--listen takes [HOST:]PORT with PORT from 0 to 65535");
    }

    const CLinkRegistry links;
    _sPortEntry served;
    // The interface is reached as the link endpoint "dll:N", so --interface 3 asks the registry
    // for "dll:3"; a refusal becomes a usage error.
    if (const CResult made = links.MakePort("dll:" + std::to_string(interface), served); !made)
        return Usage(made.Message);
    CFrameLink& link = *served.Link;
    if (!link.OpenIntr(0)) {
        std::cerr << "qm4750-bridge: cannot open interface " << interface << served.OpenError() << "\n";
        return 1;
    }
    Platform::CListener listener;
    std::string error;
    if (!listener.Listen(host, port, error)) {
        std::cerr << "qm4750-bridge: cannot listen on " << error << "\n";
        link.CloseIntr();
        return 1;
    }
    Platform::StopOnInterrupt(g_stop);
    const std::string endpoint = TcpEndpointText(host, listener.Port());
    // listener.Port() gives the port actually bound, which is what PORT 0 needs; std::endl
    // flushes, so whoever reads standard output gets the endpoint at once.
    std::cout << endpoint << std::endl;
    if (!IsLoopbackHost(host))
        std::cerr << "qm4750-bridge: WARNING: listening on " << host
                  << ": anyone who reaches this port can drive the instrument\n";
    char description[CFrameLink::kDescriptionSize] = {};
    link.GetIntrDescription(0, description);
    std::cerr << "qm4750-bridge: serving interface " << interface << " (" << description << ") on "
              << endpoint << "; stop with Ctrl+C\n";

    CBridge bridge(link);
    bridge.Serve(listener);
    // Serve puts the instrument at rest only if a client is connected when it stops, so this
    // covers the case where none was.
    bridge.PutAtRest();
    link.CloseIntr();
    std::cerr << "qm4750-bridge: stopped; the instrument is at rest\n";
    return 0;
}
