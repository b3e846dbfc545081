#pragma once

#include <cstdint>
#include <string>

namespace qm {

class CQm4750Device;

// Attempts per command before it counts as failed.
inline constexpr int kCommandAttempts = 3;

// The commands that set the instrument up for a measurement: what the sequencer and the window
// send. The instrument's side (session/cinstrumentside.h) sends them to the device with their
// attempts; the window's instrument thread queues them in order to the thread that owns the device.
// Each returns whether it was sent (a queued command: taken in). A command that failed every
// attempt is kept by name until TakeFailedCommand collects it: that is the one way a failure
// reaches the sequencer, at once on one thread and with the answers of the instrument thread in
// the window.
class CInstrumentCommands {
public:
    virtual ~CInstrumentCommands() = default;

    // The first command that failed every attempt since the last call (its name, "set point"), or
    // "" when none did.
    virtual std::string TakeFailedCommand() = 0;

    virtual bool SetSampleCurrent(float currentMa) = 0;
    virtual bool SelectSample(std::uint8_t channel) = 0;
    virtual bool SetPid(std::uint8_t channel, float setPointK, float value) = 0;
    virtual bool SetTemperature(float setPointK) = 0;
    // Current mode by TMeasureMode index: 0 OFF, 1 DC+, 2 DC-, 3 AC.
    virtual bool SetMode(int mode) = 0;
};

// The instrument's rest state, at the end of a run and before the link is closed: current off,
// both PID channels to 300 K. Every command is tried once, whether or not the one before went
// through.
inline constexpr float RestTemperatureK = 300.0f;
inline constexpr float RestPidValue = 2.0f;
void PutToRest(CQm4750Device& device);

} // namespace qm
