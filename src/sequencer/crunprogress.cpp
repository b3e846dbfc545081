/*
 * Counts the complete points and all points of the samples in use, builds a snapshot of where a
 * run stands with a linear estimate of the time left, and formats that snapshot as one line for
 * the operator. Begin notes the start time and how many points were complete then. Get counts the
 * store again on every call and reads the sequencer's position, so a snapshot reflects the store
 * as it is now. The two format functions only read a snapshot.
 */
#include "sequencer/crunprogress.h"

#include "model/uglobal.h"
#include "sequencer/cprogrammlogic.h"

#include <algorithm>
#include <cstdio>

namespace qm {

void CRunProgress::CountPoints(const GlobalValue& g, int& done, int& total) {
    done = total = 0;
    const CMeasrueData& store = g.MeasureData;
    for (std::size_t t = 0; t < store.GetTemperatureCount(); ++t)
        for (std::size_t s = 0; s < store.GetPointCount(t); ++s) {
            const _sMeasurePoint& point = store.GetPoint(t, s);
            // A point without a sample, or whose sample is not in use, counts in neither number.
            if (!point.pSample || !point.pSample->GetUse())
                continue;
            ++total;
            done += point.IsComplete() ? 1 : 0;
        }
}

void CRunProgress::Begin(std::int64_t nowMs) {
    int total = 0;
    // The total is not kept; only the complete count at the beginning matters for the estimate.
    CountPoints(Global, iDoneAtBegin, total);
    iBeginMs = nowMs;
    bBegun = true;
}

_sRunProgress CRunProgress::Get(std::int64_t nowMs) const {
    _sRunProgress p;
    CountPoints(Global, p.iDone, p.iTotal);
    p.bRunning = Logic.IsRunning();
    const int t = Logic.GetTemperatureIndex();
    // The sequencer's index is checked against the store before it is read; outside it the
    // position keeps its defaults, iTemperature -1.
    if (p.bRunning && t >= 0 && static_cast<std::size_t>(t) < Global.MeasureData.GetTemperatureCount()) {
        p.iTemperature = t;
        p.dTref = Global.MeasureData.GetTref(static_cast<std::size_t>(t));
        p.iSample = Logic.GetSampleIndex();
        p.iMode = Logic.GetMode();
    }
    if (!bBegun)
        return p;
    p.iElapsedMs = nowMs > iBeginMs ? nowMs - iBeginMs : 0;
    // Points can be deleted or switched off during a run; only those finished in it count.
    const int doneHere = p.iDone - iDoneAtBegin;
    // Example: 12 minutes elapsed, 9 of 12 points done, 3 of them in this run: remaining = 12 ×
    // (12 − 9) / 3 = 12 minutes. Requiring iDone <= iTotal keeps the remaining count from going
    // negative.
    if (doneHere > 0 && p.iDone <= p.iTotal) {
        p.bEstimate = true;
        p.iRemainingMs = p.iElapsedMs * (p.iTotal - p.iDone) / doneHere;
    }
    return p;
}

std::string FormatRunDuration(std::int64_t ms) {
    // Rounds up to whole minutes, and negative durations count as 0: 1 ms gives 0h 01m, 60000 ms
    // gives 0h 01m, 60001 ms gives 0h 02m.
    const std::int64_t minutes = (std::max<std::int64_t>(ms, 0) + 59999) / 60000;
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%lldh %02lldm", static_cast<long long>(minutes / 60),
                  static_cast<long long>(minutes % 60));
    return buffer;
}

std::string FormatRunProgress(const _sRunProgress& p, bool final, bool instrumentTime) {
    const std::string of = instrumentTime ? " of instrument time" : "";
    std::string line = std::to_string(p.iDone) + "/" + std::to_string(p.iTotal) + " points";
    if (!final && p.iTemperature >= 0) {
        char position[128];
        std::snprintf(position, sizeof(position), ", T = %.2f K, sample %d, %s", p.dTref, p.iSample,
                      MeasureModeLabel(p.iMode));
        line += position;
    }
    // Once every point is done the elapsed time replaces the estimate; 0 of 0 points takes this
    // branch too.
    if (p.iDone == p.iTotal || final)
        line += ", " + FormatRunDuration(p.iElapsedMs) + of;
    else if (p.bEstimate)
        line += ", about " + FormatRunDuration(p.iRemainingMs) + of + " left";
    else
        line += instrumentTime ? ", instrument time left not known yet" : ", time left not known yet";
    return line;
}

} // namespace qm
