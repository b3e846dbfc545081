// libFuzzer target of the simulator description: any text is either refused with a message or
// gives a description within its limits, and a simulator built from it answers telemetry with
// finite numbers after hours of simulated time.

#include "instrument/cqm4750device.h"
#include "simulator/cqm4750sim.h"
#include "simulator/csimclock.h"
#include "simulator/csimconfig.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace qm;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    _sSimConfig config;
    const CResult parsed = ParseSimConfig(text, config);
    if (!parsed) {
        if (parsed.Message.empty())
            std::abort();
        return 0;
    }
    if (config.Samples.size() > static_cast<std::size_t>(_sSimConfig::kMaxPositions))
        std::abort();

    CVirtualClock clock;
    CQm4750Sim sim(clock, config, 1);
    _sSimReply reply;
    // Select the last position, set a current mode and a set point, then let hours pass.
    const std::uint8_t select[] = {'3', ' '};
    sim.HandleFrame(fiSelectSample, sizeof(select), select, reply);
    const std::uint8_t mode[] = {'1', ' ', '0', ' '};
    sim.HandleFrame(fiSetCurrentSource, sizeof(mode), mode, reply);
    const std::uint8_t setPoint[] = {'1', '0', '0', ' '};
    sim.HandleFrame(fiSetTemperature, sizeof(setPoint), setPoint, reply);
    for (std::int64_t step : {1000, 60000, 3600000}) {
        clock.Advance(step);
        double t1 = 0, t2 = 0, u = 0, i = 0;
        sim.GetReadings(t1, t2, u, i);
        if (!std::isfinite(t1) || !std::isfinite(t2) || !std::isfinite(u) || !std::isfinite(i))
            std::abort();
        sim.HandleFrame(fiStartCycle, 0, select, reply);
        clock.Advance(60000);
        if (!sim.HandleFrame(fiReadTelemetry, 0, select, reply) || reply.Length > reply.Payload.size())
            std::abort();
    }
    return 0;
}
