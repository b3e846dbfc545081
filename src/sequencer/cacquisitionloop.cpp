/*
 * Splits one acquisition tick into the instrument's side and the store's side. ReadCycle reads the
 * cycle state and, on a ready cycle, the telemetry record; NeedsStartCycle and
 * StartCycleWithAttempts then decide on and send the next cycle. Follow counts ticks without an
 * answer, derives DataRate from the time since the last trigger, passes records to the sequencer
 * and reports run start, end and position changes. CycleStarted must follow each tick's start
 * attempt: it keeps the trigger time and whether the processed record stays in the instrument.
 */
#include "sequencer/cacquisitionloop.h"

#include "model/uglobal.h"
#include "sequencer/cprogrammlogic.h"

namespace qm {

_sCycleRead ReadCycle(CQm4750Device& device, const TAcquisitionClock& clock, bool bRecordTaken) {
    _sCycleRead read;
    read.bOpen = device.IsOpen();
    if (!read.bOpen)
        return read;
    std::array<std::uint8_t, 5> state{};
    if (!device.ReadCycleState(state))
        return read;
    read.bStateRead = true;
    // Only the low four bits of the first byte carry the state; the other bytes are not looked at
    // here.
    read.CycleState = state[0] & 0x0F;
    if (read.CycleState == CYCLE_READY) {
        // A record already processed whose StartCycle failed is not read again, so the sequencer
        // never gets it twice; NeedsStartCycle still starts the next cycle on it.
        if (bRecordTaken) {
            read.bRecordSkipped = true;
            return read;
        }
        _sTelemetry record{};
        if (device.ReadTelemetry(0, record)) {
            read.bRecordRead = true;
            read.Record = record;
            read.ReadTime = clock();
        }
    }
    return read;
}

bool NeedsStartCycle(const _sCycleRead& read) {
    return read.bStateRead && (read.CycleState == CYCLE_IDLE ||
                               (read.CycleState == CYCLE_READY && (read.bRecordRead || read.bRecordSkipped)));
}

bool StartCycleWithAttempts(CQm4750Device& device) {
    bool started = false;
    // Stops at the first success, so there are at most kStartCycleAttempts calls.
    for (int attempt = 0; attempt < CAcquisitionLoop::kStartCycleAttempts && !started; ++attempt)
        started = device.StartCycle(0);
    return started;
}

CAcquisitionLoop::CAcquisitionLoop(GlobalValue& g, CProgrammLogic& logic) : Global(g), Logic(logic) {}

void CAcquisitionLoop::NoAnswer() {
    // Equality rather than >= interrupts once per streak: further failed ticks add nothing until
    // an answered read resets the count.
    if (++iFailedTicks == kFailedTicksForInterruption)
        Logic.Interrupt("instrument did not answer");
}

_sTickResult CAcquisitionLoop::Follow(const _sCycleRead& read) {
    _sTickResult result;
    result.bLinkOpen = read.bOpen;
    if (!read.bOpen)
        return result;
    // A queued command that failed has come back by now.
    Logic.CheckCommands();
    result.bStateRead = read.bStateRead;
    result.CycleState = read.CycleState;
    result.bCycleStarted = NeedsStartCycle(read);
    iLastCycleState = read.CycleState;
    if (!read.bStateRead) {
        NoAnswer();
    } else {
        iFailedTicks = 0;
        // The record stays in the instrument; the next tick reads it again.
        if (read.CycleState == CYCLE_READY && !read.bRecordRead && !read.bRecordSkipped)
            NoAnswer();
    }
    if (read.bRecordRead) {
        result.bRecordRead = true;
        result.Record = read.Record;

        // Without a StartCycle of our own there is no interval to measure; an interval of 0 ms has
        // no rate. In both cases the previous rate stands.
        const std::uint32_t interval = read.ReadTime - uLastTrigger;
        if (bTriggered && interval > 0)
            Global.DataRate = 1000.0 / static_cast<double>(interval);

        if (Logic.IsRunning()) {
            Logic.Process(read.Record);
            result.bProcessed = true;
            if (!bRunFlag) {
                bRunFlag = true;
                result.bRunStarted = true;
            }
            const int mode = Logic.GetMode();
            const int sample = Logic.GetSampleIndex();
            const int temperature = Logic.GetTemperatureIndex();
            if (mode != iCachedMode || sample != iCachedSample || temperature != iCachedTemperature) {
                iCachedMode = mode;
                iCachedSample = sample;
                iCachedTemperature = temperature;
                result.bPositionChanged = true;
            }
        }
        // Checked after Process, so a record that ends the run reports bRunEnded in the same tick,
        // possibly together with bRunStarted.
        if (!Logic.IsRunning() && bRunFlag) {
            bRunFlag = false;
            result.bRunEnded = true;
            result.StopReason = Logic.GetStopReason();
        }
    }
    result.Notices = Logic.TakeNotices();
    return result;
}

void CAcquisitionLoop::CycleStarted(std::uint32_t triggerTime, bool bStarted) {
    // The record counts as taken only when a failed StartCycle followed a ready state; a
    // successful start clears the flag.
    bRecordTaken = !bStarted && iLastCycleState == CYCLE_READY;
    uLastTrigger = triggerTime;
    bTriggered = true;
}

} // namespace qm
