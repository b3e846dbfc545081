#pragma once

#include "instrument/cinstrumentcommands.h"

namespace qm {

// Instrument commands that go nowhere: a measurement session for tests that change the measurement
// without an instrument (dialogs, menus).
class TNullCommands : public CInstrumentCommands {
public:
    bool SetSampleCurrent(float) override { return true; }
    bool SelectSample(std::uint8_t) override { return true; }
    bool SetPid(std::uint8_t, float, float) override { return true; }
    bool SetTemperature(float) override { return true; }
    bool SetMode(int) override { return true; }
    std::string TakeFailedCommand() override { return {}; }
};

} // namespace qm
