// The instrument's library: on Windows the stand-in PKLINK32.DLL made from the simulator, built
// __stdcall and built __cdecl, driven through the command set; everywhere the messages of a
// library that is missing or is not the instrument's.

#include "instrument/cdlllink.h"
#include "instrument/cqm4750device.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

using namespace qm;

TEST(DllEndpoint, ParsedOrRefused) {
    struct Case {
        const char* Text;
        bool Ok;
        std::int32_t Index;
    };
    for (const Case& c : {Case{"dll:0", true, 0}, Case{" dll:3 ", true, 3}, Case{"dll:", false, 0},
                          Case{"dll:-1", false, 0}, Case{"dll:x", false, 0}, Case{"dll:64", false, 0}}) {
        SCOPED_TRACE(c.Text);
        std::int32_t index = -1;
        std::string error;
        EXPECT_TRUE(IsDllEndpoint(c.Text));
        ASSERT_EQ(ParseDllEndpoint(c.Text, index, error), c.Ok) << error;
        if (c.Ok) {
            EXPECT_EQ(index, c.Index);
        } else {
            EXPECT_NE(error.find("write dll:N"), std::string::npos) << error;
        }
    }
    EXPECT_FALSE(IsDllEndpoint("tcp://127.0.0.1:4750"));
}

// A missing library is named, lists nothing, opens nothing, and a second try gives the same answer.
TEST(DllLink, MissingLibraryIsNamedAndNothingOpens) {
    auto library = std::make_shared<CInstrumentLibrary>("NOSUCHLINK32.DLL");
    EXPECT_FALSE(library->Load());
    EXPECT_NE(library->GetError().find("NOSUCHLINK32.DLL"), std::string::npos) << library->GetError();
    EXPECT_TRUE(library->ListInterfaces().empty());
    EXPECT_EQ(library->GetIntrCount(), -1);

    CDllLink link(library, 0);
    EXPECT_FALSE(link.OpenIntr(0));
    EXPECT_EQ(link.GetLastError(), library->GetError());
    std::uint8_t payload[1] = {0};
    EXPECT_FALSE(link.TxFrame(7, 0, payload));
}

#ifdef _WIN32
// A library without the functions (the system's own kernel32) is named with the first one missing.
TEST(DllLink, LibraryWithoutTheFunctionsSaysWhichIsMissing) {
    CInstrumentLibrary library("kernel32.dll");
    EXPECT_FALSE(library.Load());
    EXPECT_NE(library.GetError().find("has no function GetIntrCount"), std::string::npos)
        << library.GetError();
}

class StandInLibrary : public ::testing::TestWithParam<const char*> {};

// Both conventions: the interfaces are listed, the command set talks to the simulated instrument
// through the library, and thousands of calls leave the stack as it was (a convention mismatch
// would crash or corrupt the caller's locals long before).
TEST_P(StandInLibrary, CommandSetRunsThroughEitherConvention) {
    auto library =
        std::make_shared<CInstrumentLibrary>(std::string(QM_PKLINK_DIR) + "/" + GetParam() + "/PKLINK32.DLL");
    ASSERT_TRUE(library->Load()) << library->GetError();
    const std::vector<std::string> interfaces = library->ListInterfaces();
    ASSERT_EQ(interfaces.size(), 1u);
    EXPECT_EQ(interfaces[0], "QM4750 simulator (stand-in library)");

    CDllLink missing(library, 1);
    EXPECT_FALSE(missing.OpenIntr(0));
    EXPECT_NE(missing.GetLastError().find("no interface 1"), std::string::npos) << missing.GetLastError();

    CDllLink link(library, 0);
    CQm4750Device device(link);
    ASSERT_TRUE(device.Open(0));
    EXPECT_TRUE(device.SendConnect(1));
    EXPECT_TRUE(device.SetTemperature(310.0f));
    const double guard = 12345.678;
    for (int i = 0; i < 2000; ++i) {
        std::array<std::uint8_t, 5> state{};
        ASSERT_TRUE(device.ReadCycleState(state)) << i;
        if ((state[0] & 0x0F) == 7) {
            _sTelemetry telemetry{};
            ASSERT_TRUE(device.ReadTelemetry(0, telemetry));
            EXPECT_GT(telemetry.T1, 250.0f);
            EXPECT_LT(telemetry.T1, 350.0f);
        }
        if ((state[0] & 0x0F) == 0 || (state[0] & 0x0F) == 7) {
            ASSERT_TRUE(device.StartCycle(0));
        }
    }
    EXPECT_EQ(guard, 12345.678);
    EXPECT_TRUE(device.Close());
    EXPECT_FALSE(device.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Conventions, StandInLibrary, ::testing::Values("stdcall", "cdecl"));
#endif
