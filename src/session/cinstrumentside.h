#pragma once

#include "instrument/cinstrumentcommands.h"
#include "sequencer/cacquisitionloop.h"
#include "session/ctickinstrument.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qm {

class CQm4750Device;

// The instrument's side of a measurement session: everything that speaks to the device. It runs on
// the one thread that owns the device and its link (the window's instrument thread, or the only
// thread of the command-line program), so no exchange ever needs a lock. What it reads goes to the
// session by value.
//
// It is the one place where a command is tried again: each command gets kCommandAttempts attempts,
// and one that fails them all is kept by name for TakeFailedCommand. As a CTickInstrument it
// answers every request at once, on the caller's thread.
class CInstrumentSide : public CInstrumentCommands, public CTickInstrument {
public:
    // device must outlive the side; clock times the acquisition cycles.
    CInstrumentSide(CQm4750Device& device, TAcquisitionClock clock);

    // The descriptions of the ports the link offers, in port order; nullopt when the link cannot
    // list them.
    std::optional<std::vector<std::string>> PortNames();

    // Opens port and greets the instrument. False when the port could not be opened.
    bool Connect(int port);
    // Puts the instrument into its rest state and closes the link. True when the link is closed now
    // (or was not open).
    bool Disconnect();
    bool IsOpen() const;

    // The instrument's halves of an acquisition tick (bRecordTaken: see CAcquisitionLoop).
    _sCycleRead ReadCycle(bool bRecordTaken = false);
    // StartCycle with its attempts, and the clock at that moment.
    _sCycleStart StartCycle();

    void RequestCycleRead(bool bRecordTaken, TReadAnswer answer) override;
    void RequestCycleStart(TStartAnswer answer) override;

    bool SetSampleCurrent(float currentMa) override;
    bool SelectSample(std::uint8_t channel) override;
    bool SetPid(std::uint8_t channel, float setPointK, float value) override;
    bool SetTemperature(float setPointK) override;
    bool SetMode(int mode) override;
    std::string TakeFailedCommand() override;

    CQm4750Device& Device() { return m_device; }

private:
    CQm4750Device& m_device;
    TAcquisitionClock m_clock;
    std::string m_failedCommand; // the first command since the last TakeFailedCommand that failed

    // send with its attempts; what names the command when every attempt failed.
    template <typename F> bool Command(const char* what, F send);
};

} // namespace qm
