#pragma once

#include <cstdint>
#include <string>

namespace qm {

class CProgrammLogic;
class GlobalValue;

// Where a run stands, for the operator: how many points are measured, which point, sample and
// mode is being measured, and an estimate of the time left.
struct _sRunProgress {
    // Complete points of the samples in use, and all points of the samples in use.
    int iDone = 0;
    int iTotal = 0;
    bool bRunning = false;
    // The point being measured; iTemperature is -1 while none is.
    int iTemperature = -1;
    double dTref = 0.0;
    int iSample = -1;
    int iMode = 0;
    // Time since the run began, and the estimate of the time left (bEstimate false while no point
    // has been finished in this run, so nothing is known yet).
    std::int64_t iElapsedMs = 0;
    bool bEstimate = false;
    std::int64_t iRemainingMs = 0;
};

// Follows one run: remembers when it began and how many points were already complete then, so that
// a run taken up again after an interruption does not count the old points as fast ones. The clock
// is the caller's (the window's wall clock, the command line's instrument clock).
class CRunProgress {
public:
    // g and logic must outlive it.
    CRunProgress(const GlobalValue& g, const CProgrammLogic& logic) : Global(g), Logic(logic) {}

    // A run begins (or is taken up again) at nowMs.
    void Begin(std::int64_t nowMs);
    // Where the run stands at nowMs. Valid without Begin: then nothing is estimated.
    _sRunProgress Get(std::int64_t nowMs) const;

    // Complete and all points of the samples in use, as the planning tree counts them.
    static void CountPoints(const GlobalValue& g, int& done, int& total);

private:
    const GlobalValue& Global;
    const CProgrammLogic& Logic;
    bool bBegun = false;
    std::int64_t iBeginMs = 0;
    int iDoneAtBegin = 0;
};

// "0h 41m", whole minutes rounded up.
std::string FormatRunDuration(std::int64_t ms);

// "3/9 points, T = 310.00 K, sample 0, OFF, about 0h 41m left": the position only while a point is
// being measured; when every point is done (or final is set) the time taken instead of the time
// left. instrumentTime says "of instrument time" with the times (a simulated clock).
std::string FormatRunProgress(const _sRunProgress& progress, bool final = false, bool instrumentTime = false);

} // namespace qm
