/*
 * Passes the session's instrument requests to the one device: listing ports, opening and greeting,
 * putting it to rest and closing, reading and starting acquisition cycles, and the sequencer's
 * commands. Each command goes through Command, which retries it and remembers the name of the
 * first one that failed every attempt until TakeFailedCommand collects and clears it. The two
 * Request methods call the synchronous halves directly and hand the result to the answer before
 * they return.
 */
#include "session/cinstrumentside.h"

#include "instrument/cqm4750device.h"

#include <utility>

namespace qm {

CInstrumentSide::CInstrumentSide(CQm4750Device& device, TAcquisitionClock clock)
    : m_device(device), m_clock(std::move(clock)) {}

std::optional<std::vector<std::string>> CInstrumentSide::PortNames() {
    CFrameLink& link = m_device.GetLink();
    // Starts negative so that, if GetIntrCount leaves it unset, the result is nullopt rather than
    // an empty list.
    std::int32_t count = -1;
    link.GetIntrCount(count);
    if (count < 0)
        return std::nullopt;
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < count; ++i) {
        char text[CFrameLink::kDescriptionSize] = {};
        link.GetIntrDescription(i, text);
        // The last byte is forced to zero so the string is always terminated within the buffer,
        // even when the description fills it.
        text[CFrameLink::kDescriptionSize - 1] = '\0';
        names.emplace_back(text);
    }
    return names;
}

bool CInstrumentSide::Connect(int port) {
    if (!m_device.Open(port))
        return false;
    m_device.SendConnect(1);
    return true;
}

bool CInstrumentSide::Disconnect() {
    if (!m_device.IsOpen())
        return true;
    // The rest state is sent first; only Close decides the result, whatever those commands
    // returned.
    PutToRest(m_device);
    return m_device.Close();
}

bool CInstrumentSide::IsOpen() const {
    return m_device.IsOpen();
}

_sCycleRead CInstrumentSide::ReadCycle(bool bRecordTaken) {
    return qm::ReadCycle(m_device, m_clock, bRecordTaken);
}

_sCycleStart CInstrumentSide::StartCycle() {
    const bool started = StartCycleWithAttempts(m_device);
    return {started, m_clock()};
}

void CInstrumentSide::RequestCycleRead(bool bRecordTaken, TReadAnswer answer) {
    answer(ReadCycle(bRecordTaken));
}

void CInstrumentSide::RequestCycleStart(TStartAnswer answer) {
    answer(StartCycle());
}

template <typename F> bool CInstrumentSide::Command(const char* what, F send) {
    for (int attempt = 0; attempt < kCommandAttempts; ++attempt)
        if (send())
            return true;
    // Only the first failure is kept; later ones do not replace it until TakeFailedCommand empties
    // the name.
    if (m_failedCommand.empty())
        m_failedCommand = what;
    return false;
}

bool CInstrumentSide::SetSampleCurrent(float currentMa) {
    return Command("sample current", [&] { return m_device.SetSampleCurrent(currentMa); });
}

bool CInstrumentSide::SelectSample(std::uint8_t channel) {
    return Command("select sample", [&] { return m_device.SelectSample(channel); });
}

bool CInstrumentSide::SetPid(std::uint8_t channel, float setPointK, float value) {
    return Command(channel == 0 ? "PID 0" : "PID 1",
                   [&] { return m_device.SetPid(channel, setPointK, value); });
}

bool CInstrumentSide::SetTemperature(float setPointK) {
    return Command("set point", [&] { return m_device.SetTemperature(setPointK); });
}

bool CInstrumentSide::SetMode(int mode) {
    return Command(mode == 0 ? "current off" : "current mode", [&] { return m_device.SetMode(mode); });
}

std::string CInstrumentSide::TakeFailedCommand() {
    return std::exchange(m_failedCommand, std::string());
}

} // namespace qm
