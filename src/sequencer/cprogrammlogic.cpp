#include "sequencer/cprogrammlogic.h"

#include "conditioning/ureadingspread.h"
#include "instrument/cqm4750device.h"
#include "model/uglobal.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

namespace qm {

namespace {
std::uint32_t AvrCapacity(int size) {
    return size < 1 ? 1u : static_cast<std::uint32_t>(size);
}
} // namespace

CProgrammLogic::CProgrammLogic(GlobalValue& g)
    : Global(g), StabA(g.sDataConfig.sAvrData_A1, g.sDataConfig.sAvrData_A2, g.sDataConfig.sAvrData_A3,
                       g.sDataConfig.sAvrData_dStabVal),
      StabB(g.sDataConfig.sAvrData_A1, g.sDataConfig.sAvrData_A2, g.sDataConfig.sAvrData_A3,
            g.sDataConfig.sAvrData_dStabVal),
      Avr{CValueAvr<double>(AvrCapacity(g.sDataConfig.sAvrPoint)),
          CValueAvr<double>(AvrCapacity(g.sDataConfig.sAvrPoint)),
          CValueAvr<double>(AvrCapacity(g.sDataConfig.sAvrPoint)),
          CValueAvr<double>(AvrCapacity(g.sDataConfig.sAvrPoint)),
          CValueAvr<double>(AvrCapacity(g.sDataConfig.sAvrPoint))} {}

CProgrammLogic::~CProgrammLogic() = default;

double CProgrammLogic::WallTime() const {
    if (WallClock)
        return WallClock();
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

CResult CProgrammLogic::CheckMeasurable() const {
    const CMeasrueData& store = Global.MeasureData;
    char text[256];
    for (std::size_t t = 0; t < store.GetTemperatureCount(); ++t) {
        if (store.IsTemperatureDone(t))
            continue;
        const double tref = store.GetTref(t);
        if (!Global.WithinTemperatureLimits(tref)) {
            std::snprintf(
                text, sizeof(text),
                "the reference temperature %g K lies outside the limits %g K to %g K (TRange in the "
                "settings); it is never sent to the instrument",
                tref, Global.TRange.Tmin, Global.TRange.Tmax);
            return CResult::Failure(text);
        }
        for (std::size_t s = 0; s < store.GetPointCount(t); ++s) {
            const _sMeasurePoint& point = store.GetPoint(t, s);
            if (!point.pSample || !point.pSample->GetUse() || point.IsComplete())
                continue;
            const CSample& sample = *point.pSample;
            auto fault = [&](const char* what, double value, const char* unit, const char* expected) {
                std::snprintf(text, sizeof(text), "sample %zu cannot be measured: its %s is %g %s; %s", s,
                              what, value, unit, expected);
                return CResult::Failure(text);
            };
            // The size and the lead wire never reach the instrument: a sample without them is
            // measured, and evaluated once they are entered.
            if (const double current = sample.GetCurrent(usMilli); !(std::isfinite(current) && current > 0.0))
                return fault("current", current, "mA", "a positive number is needed");
            if (sample.GetDevId() < 0 || sample.GetDevId() > 255) {
                std::snprintf(text, sizeof(text),
                              "sample %zu cannot be measured: its channel number %d lies outside 0 to 255", s,
                              static_cast<int>(sample.GetDevId()));
                return CResult::Failure(text);
            }
        }
    }
    return CResult::Success();
}

TStartResult CProgrammLogic::Start() {
    const CResult measurable = CheckMeasurable();
    sStartError = measurable.Message;
    sStopReason.clear();
    if (!measurable)
        return StartNotMeasurable;
    // With every sample switched off every temperature counts as done; that is not "nothing left".
    if (NoSampleInUse())
        return StartNoSampleInUse;
    bRunning = true;
    iTemperature = NextTemperature();
    if (iTemperature < 0) {
        bRunning = false;
        return StartNothingToDo;
    }
    const int sample = NextSample(iTemperature);
    if (sample < 0) {
        bRunning = false;
        iTemperature = -1;
        return sample == -1 ? StartNoUnfinishedPoint : StartNoSampleInUse;
    }
    // A countdown left by a stopped run means nothing for this one.
    iCountdown = 0;
    iInterruptions = 0;
    // A failure of a command sent before this run is no news for it.
    TakeFailedCommand();
    iFlagElsewhere = 0;
    ChoosePoint(iTemperature, sample);
    ChangeSample(iTemperature, iSample);
    ChangeMode(mmOff);
    ChangeTemperature(Global.MeasureData.GetTref(static_cast<std::size_t>(iTemperature)));
    iState = lsWaitSetPoint;
    // Start comes between records: the next record was taken before these commands went out.
    bRecordBeforeCommands = true;
    // A command that did not get through is sent again with the first record.
    CheckCommands();
    return StartOk;
}

void CProgrammLogic::Stop(bool bRestState) {
    bRunning = false;
    if (pDevice && bRestState) {
        Send([&] { return pDevice->SetMode(mmOff); });
        Send([&] { return pDevice->SetPid(0, RestTemperatureK, RestPidValue); });
        Send([&] { return pDevice->SetPid(1, RestTemperatureK, RestPidValue); });
    }
    // There is no run left to interrupt.
    TakeFailedCommand();
    iTemperature = -1;
    iSample = -1;
}

void CProgrammLogic::Interrupt(const std::string& cause) {
    if (bRunning)
        Interruption(cause);
}

void CProgrammLogic::CheckCommands() {
    if (const std::string failed = TakeFailedCommand(); !failed.empty() && bRunning)
        Interruption("the instrument did not take the command " + failed);
}

std::string CProgrammLogic::TakeFailedCommand() {
    return pDevice ? pDevice->TakeFailedCommand() : std::string();
}

std::vector<std::string> CProgrammLogic::TakeNotices() {
    std::vector<std::string> out;
    out.swap(Notices);
    return out;
}

void CProgrammLogic::Process(const _sTelemetry& record) {
    if (!bRunning)
        return;
    // The store may have changed under the run (a temperature deleted, a file opened): end the
    // run rather than measure into a point that is no longer the one chosen.
    if (!PointStillCurrent()) {
        iState = lsIdle;
        Stop();
        return;
    }
    if (bRecordBeforeCommands) {
        // Neither proof of a fault nor of the commanded state.
        bRecordBeforeCommands = false;
        if (iState != lsResume)
            return;
    }
    if (iState == lsResume) {
        // This record was taken before the commands go out again; the next one is the first that
        // can show them.
        if (SendPointCommands()) {
            iState = lsWaitSetPoint;
            iFlagElsewhere = 0;
        }
        return;
    }
    // A record within the grace after a command may still show the state before it: it is judged
    // only when it is used.
    const bool inGrace = iGrace > 0;
    if (inGrace)
        --iGrace;
    if (!inGrace || UsesRecord()) {
        if (const std::string mismatch = CheckState(record); !mismatch.empty()) {
            Interruption(mismatch);
            return;
        }
    }
    if (iState == lsWaitSetPoint) {
        if (!inGrace && SetPointReached(record))
            iState = lsSetPointReached;
    } else {
        Step(record);
    }
    CheckCommands();
}

void CProgrammLogic::Step(const _sTelemetry& record) {
    switch (iState) {
        case lsSetPointReached:
            iState = lsWaitStable;
            break;
        case lsWaitStable:
            if (CountDown())
                break;
            StabA.Add(record.T1);
            StabB.Add(record.T2);
            if (StabA.IsStable() && StabB.IsStable())
                iState = lsStable;
            break;
        case lsStable:
            ChangeMode(mmOff);
            iState = lsCollect;
            break;
        case lsCollect:
            if (CountDown())
                break;
            if (Avr[0].Count() == 0)
                dModeStart = WallTime();
            Avr[0].Add(record.T1);
            Avr[1].Add(record.T2);
            Avr[2].Add(record.U);
            Avr[3].Add(record.I);
            Avr[4].Add(record.Pid[0].T);
            for (const auto& avr : Avr)
                if (avr.Count() < avr.Capacity())
                    return;
            // Stored in this same step; StoreMode always leaves lsStoreMode for the next state.
            iState = lsStoreMode;
            StoreMode();
            break;
        default:
            break;
    }
}

void CProgrammLogic::StoreMode() {
    const auto t = static_cast<std::size_t>(iTemperature);
    const auto s = static_cast<std::size_t>(iSample);
    CMeasrueData& store = Global.MeasureData;
    store.SetModeData(t, s, iMode, Avr[0].Mean(), Avr[1].Mean(), Avr[2].Mean(), Avr[3].Mean(), true);
    store.SetModeSpread(t, s, iMode, ModeSpread());

    const int waitPoint = CountdownFromSeconds(Global.sDataConfig.sWaitPoint_Sec);
    switch (iMode) {
        case mmOff:
            store.SetTamb(t, s, Avr[4].Mean());
            ChangeMode(mmDcPlus);
            iCountdown = waitPoint;
            iState = lsCollect;
            return;
        case mmDcPlus:
            ChangeMode(mmAc);
            iCountdown = waitPoint;
            iState = lsCollect;
            return;
        case mmAc:
            ChangeMode(mmDcMinus);
            iCountdown = waitPoint;
            iState = lsCollect;
            return;
        default: // DC-: the sample is done
            ChangeMode(mmOff);
            iCountdown = 0;
            break;
    }

    // Next work: another sample here, else the first temperature in store order that is not done.
    // The second look is bounded: a temperature that is not done but offers no sample (which a
    // consistent store never shows) ends the run instead of looping.
    int temperature = iTemperature;
    int sample = NextSample(temperature);
    if (sample < 0) {
        temperature = NextTemperature();
        sample = temperature < 0 ? -1 : NextSample(temperature);
    }
    if (sample < 0) {
        iState = lsIdle;
        Stop();
        return;
    }
    ChoosePoint(temperature, sample);
    iInterruptions = 0;
    ChangeSample(temperature, sample);
    if (temperature != iTemperature) {
        iTemperature = temperature;
        ChangeTemperature(Global.MeasureData.GetTref(static_cast<std::size_t>(temperature)));
        iState = lsWaitSetPoint;
        iFlagElsewhere = 0;
    } else {
        iCountdown = CountdownFromSeconds(Global.sDataConfig.sWaitPointSampleChange_Sec);
        iState = lsCollect;
    }
}

// Worked out once per mode from the values the averagers hold: nothing is added to a record's step.
_sModeSpread CProgrammLogic::ModeSpread() const {
    _sModeSpread spread;
    spread.bKnown = true;
    spread.iCount = Avr[0].Count();
    spread.T1 = ReadingSpread(Avr[0].Values());
    spread.T2 = ReadingSpread(Avr[1].Values());
    spread.U = ReadingSpread(Avr[2].Values());
    spread.I = ReadingSpread(Avr[3].Values());
    std::vector<double> difference(Avr[0].Count());
    for (std::size_t i = 0; i < difference.size(); ++i)
        difference[i] = Avr[0].Values()[i] - Avr[1].Values()[i];
    spread.DeltaT = ReadingSpread(difference);
    spread.dStart = dModeStart;
    spread.dEnd = WallTime();
    return spread;
}

// One command. The commands give it its attempts; one that fails them all comes back by name
// through TakeFailedCommand.
template <typename F> void CProgrammLogic::Send(F command) {
    if (!pDevice)
        return;
    // Whether it gets through or not, the instrument may be acting on it for a while.
    iGrace = CountdownFromSeconds(Global.sRunCheck.CommandGrace_Sec);
    static_cast<void>(command());
}

bool CProgrammLogic::SendPointCommands() {
    // Only what these commands do counts.
    TakeFailedCommand();
    iCountdown = 0;
    ChangeSample(iTemperature, iSample);
    ChangeMode(mmOff);
    ChangeTemperature(dPointTref);
    // A failure that comes back later (the window's queue) interrupts the point again then.
    return TakeFailedCommand().empty();
}

std::string CProgrammLogic::CheckState(const _sTelemetry& record) const {
    if (!(record.Pid[0].Flags & PID_ACTIVE))
        return "instrument restarted";
    char text[160];
    if (pPointSample) {
        const int position = pPointSample->GetDevId() & STATUSB_SAMPLE_MASK;
        if ((record.StatusB & STATUSB_SAMPLE_MASK) != position) {
            std::snprintf(text, sizeof(text), "instrument has sample position %d selected instead of %d",
                          record.StatusB & STATUSB_SAMPLE_MASK, position);
            return text;
        }
        const double commanded = iMode == mmOff ? 0.0 : pPointSample->GetCurrent(usMilli);
        const double measured = std::abs(static_cast<double>(record.I));
        const double tolerance = Global.sRunCheck.CurrentTolerance / 100.0 * commanded + 0.05;
        if (!(std::abs(measured - commanded) <= tolerance)) {
            std::snprintf(text, sizeof(text), "instrument drives %.2f mA instead of %.2f mA (%s)", measured,
                          commanded, MeasureModeLabel(iMode));
            return text;
        }
    }
    return {};
}

// Whether this record goes to the stability detectors or the averagers (the countdown ends with it).
bool CProgrammLogic::UsesRecord() const {
    return (iState == lsWaitStable || iState == lsCollect) && iCountdown <= 1;
}

bool CProgrammLogic::SetPointReached(const _sTelemetry& record) {
    const _sPidState& pid = record.Pid[0];
    if (!(pid.Flags & PID_READY))
        return false;
    const double tolerance = Global.sRunCheck.SetPointTolerance;
    const double offset = static_cast<double>(pid.T) - dPointTref;
    if (std::abs(offset) <= tolerance)
        return true;
    // The flag of another set point, or a controller that holds its channel off the set point:
    // not reached yet. Said once per set point when it lasts, so that the operator sees what the
    // run waits for (-1: said).
    if (iFlagElsewhere >= 0 &&
        ++iFlagElsewhere >= std::max(1, CountdownFromSeconds(kReachedElsewhereNoticeSec))) {
        iFlagElsewhere = -1;
        char text[256];
        std::snprintf(text, sizeof(text),
                      "instrument reports the set point reached at %.2f K, %.2f K from %.2f K; waiting until "
                      "it is within %g K (sRunCheck.SetPointTolerance in the settings)",
                      static_cast<double>(pid.T), std::abs(offset), dPointTref, tolerance);
        Notices.push_back(text);
    }
    return false;
}

void CProgrammLogic::Interruption(const std::string& cause) {
    // One notice per interruption: further failures before the commands went out again add nothing.
    if (iState == lsResume)
        return;
    char point[96];
    std::snprintf(point, sizeof(point), "point %g K, sample %d", dPointTref, iSample);
    const bool measuring = iState == lsStable || iState == lsCollect || iState == lsStoreMode;
    // Counted over the whole measurement of the point: an instrument that holds the commanded state
    // only now and then would otherwise be measured for ever.
    const int allowed = Global.sRunCheck.InterruptionsPerPoint;
    if (++iInterruptions > allowed) {
        sStopReason = cause + "; " + point + " interrupted " + std::to_string(iInterruptions) +
                      " times, the run is stopped (sRunCheck.InterruptionsPerPoint in the settings allows " +
                      std::to_string(allowed) + ")";
        Notices.push_back(sStopReason);
        iState = lsIdle;
        Stop();
        return;
    }
    Notices.push_back(cause + "; " + point + (measuring ? " measured again" : ": commands sent again"));
    for (auto& avr : Avr)
        avr.Clear();
    StabA.Reset();
    StabB.Reset();
    iMode = mmOff;
    iCountdown = 0;
    iState = lsResume;
}

void CProgrammLogic::ChangeTemperature(double t) {
    StabA.Reset();
    StabB.Reset();
    Send([&] { return pDevice->SetTemperature(static_cast<float>(t)); });
}

void CProgrammLogic::ChangeSample(int temperature, int sample) {
    const _sMeasurePoint& point =
        Global.MeasureData.GetPoint(static_cast<std::size_t>(temperature), static_cast<std::size_t>(sample));
    if (!point.pSample)
        return;
    const CSample& s = *point.pSample;
    Send([&] { return pDevice->SelectSample(static_cast<std::uint8_t>(s.GetDevId())); });
    Send([&] { return pDevice->SetSampleCurrent(static_cast<float>(s.GetCurrent(usMilli))); });
}

void CProgrammLogic::ChangeMode(int mode) {
    for (auto& avr : Avr)
        avr.Clear();
    Send([&] { return pDevice->SetMode(mode); });
    iMode = mode;
}

bool CProgrammLogic::CountDown() {
    if (iCountdown > 0)
        --iCountdown;
    return iCountdown > 0;
}

int CProgrammLogic::CountdownFromSeconds(int seconds) const {
    const double records = std::trunc(static_cast<double>(seconds) * Global.DataRate);
    // A rate that is not a sound number (or absurdly high) must not turn into an undefined cast.
    if (!(records > 0.0))
        return 0;
    if (records >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return static_cast<int>(records);
}

// Whether the store has points and the sample of none of them is in use.
bool CProgrammLogic::NoSampleInUse() const {
    const CMeasrueData& store = Global.MeasureData;
    bool anyPoint = false;
    for (std::size_t t = 0; t < store.GetTemperatureCount(); ++t)
        for (std::size_t s = 0; s < store.GetPointCount(t); ++s) {
            const CSample* sample = store.GetPoint(t, s).pSample;
            anyPoint = anyPoint || sample != nullptr;
            if (sample && sample->GetUse())
                return false;
        }
    return anyPoint;
}

int CProgrammLogic::NextTemperature() const {
    const CMeasrueData& store = Global.MeasureData;
    for (std::size_t t = 0; t < store.GetTemperatureCount(); ++t)
        if (!store.IsTemperatureDone(t))
            return static_cast<int>(t);
    return -1;
}

int CProgrammLogic::NextSample(int temperature) const {
    const CMeasrueData& store = Global.MeasureData;
    const auto t = static_cast<std::size_t>(temperature);
    bool anyInUse = false;
    for (std::size_t s = 0; s < store.GetPointCount(t); ++s) {
        const _sMeasurePoint& point = store.GetPoint(t, s);
        if (!point.pSample || !point.pSample->GetUse())
            continue;
        anyInUse = true;
        if (!point.IsComplete())
            return static_cast<int>(s);
    }
    return anyInUse ? -1 : -2;
}

void CProgrammLogic::ChoosePoint(int temperature, int sample) {
    const auto t = static_cast<std::size_t>(temperature);
    iSample = sample;
    dPointTref = Global.MeasureData.GetTref(t);
    pPointSample = Global.MeasureData.GetPoint(t, static_cast<std::size_t>(sample)).pSample;
}

bool CProgrammLogic::PointStillCurrent() const {
    if (iTemperature < 0 || iSample < 0)
        return false;
    const CMeasrueData& store = Global.MeasureData;
    const auto t = static_cast<std::size_t>(iTemperature);
    const auto s = static_cast<std::size_t>(iSample);
    // Same index, same reference temperature, same sample: whatever else changed in the store,
    // the averages still belong to this point.
    return store.HasPoint(t, s) && store.GetTref(t) == dPointTref &&
           store.GetPoint(t, s).pSample == pPointSample;
}

} // namespace qm
