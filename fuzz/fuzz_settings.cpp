// libFuzzer target of the settings reader: any bytes as the settings file give a sound settings
// record (every value within its limits, the samples the count calls for) and at most warnings.

#include "fuzzinput.h"
#include "model/uglobal.h"

#include <cstdint>
#include <cstdlib>

using namespace qm;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path& path = WriteFuzzInput("settings.INI", data, size);
    GlobalValue g(path);
    g.bWriteBackAtExit = false;
    if (g.SampleCount < 1 || g.SampleCount > 64 ||
        g.Samples.size() != static_cast<std::size_t>(g.SampleCount))
        std::abort();
    if (!(g.TRange.Tmin >= 0.0) || !(g.TRange.Tmin <= g.TRange.Tmax) || g.Timer1000TimeOut < 1)
        std::abort();
    if (g.sDataConfig.sAvrPoint < 1 || g.sDataConfig.sAvrData_A1 < 1 || g.sChart.iVisiblePoints < 1)
        std::abort();
    for (const std::string& warning : g.Warnings)
        if (warning.size() > 400) // a warning quotes a value cut short, never the whole file
            std::abort();
    return 0;
}
