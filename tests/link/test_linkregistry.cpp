// The kinds of link and the port list they make: each kind reads its own endpoints, a text no kind
// claims is refused with the forms there are, and the port list keeps the Device menu's order.

#include "instrument/cdlllink.h"
#include "instrument/clinkregistry.h"
#include "instrument/cportlink.h"
#include "instrument/cstreamlink.h"
#include "model/uglobal.h"
#include "simulator/csimclock.h"
#include "simulator/csimlink.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qm;

namespace {

// A transport of the tests' own, registered as a new one would be: "loop:NAME", and on the list
// where the instrument's library stands, its interface "loop:0".
class CLoopLinkKind : public CLinkKind {
public:
    std::string Form() const override { return "loop:NAME"; }
    bool Claims(std::string_view text) const override { return text.substr(0, 5) == "loop:"; }
    CResult Parse(std::string_view text, std::string& endpoint) const override {
        if (text.size() == 5)
            return CResult::Failure("'" + std::string(text) + "' has no name; write loop:NAME");
        endpoint = std::string(text);
        return CResult::Success();
    }
    CResult MakePort(const std::string& endpoint, _sPortEntry& port) const override {
        port.Endpoint = endpoint;
        port.Description = endpoint + " (loop)";
        port.Link = std::make_unique<CPortLink>(); // lists nothing, opens nothing
        return CResult::Success();
    }
    TPortPlace Place() const override { return ppLibrary; }
    void ListPorts(std::vector<_sPortEntry>& ports) const override {
        _sPortEntry port;
        if (MakePort("loop:0", port))
            ports.push_back(std::move(port));
    }
};

TEST(LinkRegistry, EachKindReadsItsEndpoints) {
    CLinkRegistry links;
    links.Register(std::make_unique<CLoopLinkKind>());
    struct Case {
        const char* Text;
        const char* Endpoint; // nullptr: refused, with Error in the message
        const char* Error;
    };
    const Case cases[] = {
        {" tcp://127.0.0.1:4750 ", "tcp://127.0.0.1:4750", ""},
        {"tcp://[::1]:4750", "tcp://[::1]:4750", ""},
        {"serial:/dev/ttyUSB0?baud=9600", "serial:/dev/ttyUSB0?baud=9600", ""},
        {"serial:COM3", "serial:COM3", ""},
        {" dll:3 ", "dll:3", ""},
        {"loop:a", "loop:a", ""},
        {"tcp://127.0.0.1", nullptr, "has no port; write tcp://HOST:PORT"},
        {"serial:ttyUSB0", nullptr, "write serial:/dev/DEVICE or serial:COMn"},
        {"dll:64", nullptr, "write dll:N"},
        {"loop:", nullptr, "has no name"},
        {"udp://127.0.0.1:4750", nullptr,
         "'udp://127.0.0.1:4750' is not an endpoint; write tcp://HOST:PORT, serial:/dev/DEVICE"},
        {"", nullptr, "'' is not an endpoint"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        std::string endpoint;
        const CResult parsed = links.Parse(c.Text, endpoint);
        ASSERT_EQ(parsed.Ok, c.Endpoint != nullptr) << parsed.Message;
        if (parsed) {
            EXPECT_EQ(endpoint, c.Endpoint);
            _sPortEntry port;
            ASSERT_TRUE(links.MakePort(c.Text, port));
            EXPECT_EQ(port.Endpoint, c.Endpoint);
            EXPECT_NE(port.Link, nullptr);
            continue;
        }
        EXPECT_NE(parsed.Message.find(c.Error), std::string::npos) << parsed.Message;
        // The forms named are those this build can reach: the library's only where it loads.
        if (c.Error[0] == '\'') {
            EXPECT_NE(parsed.Message.find("loop:NAME"), std::string::npos) << parsed.Message;
            EXPECT_EQ(parsed.Message.find("dll:N") != std::string::npos, CInstrumentLibrary::UsableHere());
        }
    }
}

// The Device menu: the built-in simulator, the library's interfaces, the settings' endpoints in
// their order, then the serial devices not named there, whatever order the kinds registered in
// (messages name their forms in that order).
// Bad entries, and the library's endpoints (which it lists itself), are reported and left out.
TEST(LinkRegistry, PortListInTheDeviceMenusOrder) {
    TempDir dir;
    TempDir::Write(dir / "qm4750.INI",
                   "[Timers]\nTimer1000TimeOut = 500\n[link]\nendpoints = "
                   "tcp://127.0.0.1:4750 ; serial:/dev/ttyUSB1?baud=9600;;bogus; loop:1\n");
    GlobalValue settings(dir / "qm4750.INI");
    settings.bWriteBackAtExit = false;
    GlobalValue absent(dir / "absent.INI");
    absent.bWriteBackAtExit = false;
    EXPECT_EQ(absent.LinkEndpoints, "");

    for (const char* name : {"ttyUSB1", "ttyACM0", "ttyUSB0", "ttyS0", "null"})
        TempDir::Write(dir / name, "");
    const std::vector<std::string> devices = ListSerialDevices(dir.Path());
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0], (dir / "ttyACM0").string());

    CVirtualClock clock;
    CLinkRegistry links(CLinkRegistry::lkNone);
    links.Register(std::make_unique<CTcpLinkKind>());
    links.Register(std::make_unique<CSerialLinkKind>([] {
        return std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyUSB1"};
    }));
    links.Register(std::make_unique<CLoopLinkKind>());
    RegisterSimulatorLink(links, clock);

    std::vector<std::string> warnings;
    CPortLink list(links.ListPorts(settings.LinkEndpoints, warnings));
    const char* expected[] = {
        "Built-in simulator",
        "loop:0 (loop)",
        "tcp://127.0.0.1:4750 (network)",
        "serial:/dev/ttyUSB1?baud=9600 (serial, 9600 baud)",
        "serial:/dev/ttyACM0 (serial, 115200 baud)",
    };
    std::int32_t count = 0;
    list.GetIntrCount(count);
    ASSERT_EQ(count, 5);
    for (std::int32_t i = 0; i < count; ++i) {
        char description[CFrameLink::kDescriptionSize] = {};
        list.GetIntrDescription(i, description);
        EXPECT_STREQ(description, expected[i]);
    }
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0],
              "Link.Endpoints: 'bogus' is not an endpoint; write tcp://HOST:PORT or serial:/dev/DEVICE");
    EXPECT_NE(warnings[1].find("'loop:1' is not an endpoint"), std::string::npos) << warnings[1];

    // Interface 0 is the simulator itself.
    ASSERT_TRUE(list.OpenIntr(0));
    const std::uint8_t payload[] = "0 ";
    std::uint8_t a = 0, b = 0, id = 0, length = 0, reply[CFrameLink::kMaxRxPayload] = {};
    EXPECT_TRUE(list.TxFrame(5, 2, payload));
    EXPECT_TRUE(list.RxFrame(500, a, b, id, length, reply));
}

} // namespace
