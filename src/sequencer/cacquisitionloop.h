#pragma once

#include "instrument/cqm4750device.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qm {

class GlobalValue;
class CProgrammLogic;

// Millisecond tick count of the acquisition; it may wrap around at 2^32 (intervals are taken modulo
// 2^32).
using TAcquisitionClock = std::function<std::uint32_t()>;

// The instrument's half of one tick, done on the thread that owns the device: the cycle state and,
// on state 7, the telemetry record. Passed by value to the thread that owns the store.
struct _sCycleRead {
    // The link was open when the tick began; nothing else was tried otherwise.
    bool bOpen = false;
    // The cycle state was read; CycleState holds its low four bits (otherwise -1).
    bool bStateRead = false;
    int CycleState = -1;
    // The telemetry record was read (state 7); ReadTime is the clock when it was.
    bool bRecordRead = false;
    // State 7 with a record already processed whose StartCycle failed: it was not read again.
    bool bRecordSkipped = false;
    _sTelemetry Record{};
    std::uint32_t ReadTime = 0;
};

// Reads the cycle state and, on 7, the telemetry record unless bRecordTaken (the loop processed it
// already). A state that was not read is not acted on.
_sCycleRead ReadCycle(CQm4750Device& device, const TAcquisitionClock& clock, bool bRecordTaken = false);
// What step 4 did: whether a StartCycle went through, and the clock then.
struct _sCycleStart {
    bool bStarted = false;
    std::uint32_t TriggerTime = 0;
};

// Whether the tick ends with StartCycle: the state was 0, or 7 and its record was read or already
// taken (a failed read leaves the cycle unstarted, so the record is read again next tick).
bool NeedsStartCycle(const _sCycleRead& read);
// StartCycle with its attempts (CAcquisitionLoop::kStartCycleAttempts); true when one went through.
bool StartCycleWithAttempts(CQm4750Device& device);

// What one acquisition tick did, for the caller to show. The loop has already done the work
// (DataRate, the sequencer step); the caller only displays.
struct _sTickResult {
    // The link was open when the tick began.
    bool bLinkOpen = false;
    // The cycle state was read; CycleState holds its low four bits (otherwise -1). A state that was
    // not read is not acted on: no telemetry read, no StartCycle.
    bool bStateRead = false;
    int CycleState = -1;
    // A telemetry record was read in this tick: Record holds it; show it and chart it. A failed
    // read leaves this false and Record all zero, and nothing was passed to the sequencer.
    bool bRecordRead = false;
    _sTelemetry Record{};
    // The record went to the sequencer's Process.
    bool bProcessed = false;
    // The loop saw the sequencer running for the first time since the last run ended (repaint the
    // tree of temperature points).
    bool bRunStarted = false;
    // The sequencer's mode, sample or temperature index changed in this tick (repaint the tree; the
    // measurement has changed).
    bool bPositionChanged = false;
    // The loop saw the run end in this tick, whether it finished by itself or was stopped (repaint
    // the tree, set the buttons). Set at the first record read after the end.
    bool bRunEnded = false;
    // With bRunEnded: why the sequencer stopped the run itself ("" when it finished its work or was
    // stopped from outside).
    std::string StopReason;
    // StartCycle is sent at the end of this tick (the cycle state was 0 or 7).
    bool bCycleStarted = false;
    // What the run had to do about the instrument in this tick, in the operator's words
    // ("instrument restarted; point 300 K, sample 0 measured again"); show each once.
    std::vector<std::string> Notices;
};

// The store's side of an acquisition tick, shared by the main window and the command-line program:
//   1. nothing while the link is closed;
//   2. read the cycle state; unless it is 0 or 7, wait for a later tick;
//   3. on 7, read the telemetry record; measure DataRate as 1000 / (ms since the last
//      StartCycle); while a run is active pass the record to the sequencer and follow its
//      position; notice the end of a run;
//   4. on 0 or 7, StartCycle and take the trigger time.
// Steps 1, 2 and 4 speak to the instrument (ReadCycle, StartCycle) on the thread that owns the
// device; step 3 is Follow, on the thread that owns the store. The measurement session drives the
// four steps in order (CMeasureSession::BeginTick), on one thread or across two.
// A telemetry read that fails leaves the cycle unstarted, so the record is read again next tick.
// kFailedTicksForInterruption ticks in a row without an answer interrupt a running sequencer (the
// point in progress is measured again). A StartCycle that fails its attempts leaves the record just
// processed in the instrument; it is not processed a second time.
class CAcquisitionLoop {
public:
    static constexpr int kFailedTicksForInterruption = 3;
    static constexpr int kStartCycleAttempts = 3;

    // g and logic must outlive the loop.
    CAcquisitionLoop(GlobalValue& g, CProgrammLogic& logic);

    // Step 3 for what the instrument's thread read.
    _sTickResult Follow(const _sCycleRead& read);
    // Step 4 was done at triggerTime; bStarted: a StartCycle went through.
    void CycleStarted(std::uint32_t triggerTime, bool bStarted = true);
    // The record in the instrument was processed but its StartCycle failed: the next read skips it.
    bool IsRecordTaken() const { return bRecordTaken; }

    // The run flag: the loop has seen the sequencer running and not yet seen it end.
    bool IsRunFlagSet() const { return bRunFlag; }
    // The sequencer position as last seen (0, 0, 0 before the first run).
    int GetCachedMode() const { return iCachedMode; }
    int GetCachedSample() const { return iCachedSample; }
    int GetCachedTemperature() const { return iCachedTemperature; }
    // Time of the last StartCycle, 0 before the first.
    std::uint32_t GetLastTriggerTime() const { return uLastTrigger; }

private:
    void NoAnswer();

    GlobalValue& Global;
    CProgrammLogic& Logic;

    bool bRunFlag = false;
    int iCachedMode = 0;
    int iCachedSample = 0;
    int iCachedTemperature = 0;
    std::uint32_t uLastTrigger = 0;
    bool bTriggered = false;   // a StartCycle has been sent by this loop
    int iFailedTicks = 0;      // ticks in a row without an answer
    bool bRecordTaken = false; // the record in the instrument was processed; its StartCycle failed
    int iLastCycleState = -1;  // of the last tick followed
};

} // namespace qm
