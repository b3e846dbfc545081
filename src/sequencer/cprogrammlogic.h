#pragma once

#include "base/uresult.h"
#include "conditioning/cvalueavr.h"
#include "conditioning/cvaluestab.h"
#include "instrument/cinstrumentcommands.h"
#include "model/cmeasuredata.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qm {

class GlobalValue;
class CSample;
struct _sTelemetry;

// States of the sequencer. The numbers are part of its contract: the window and the tests read them.
enum class TLogicState : std::uint32_t {
    Idle = 0,            // no run, or the run has finished
    WaitStable = 1,      // waiting for T1 and T2 to become stable
    Stable = 2,          // both stable; the mode measurement begins
    Collect = 3,         // skipping the countdown, then averaging
    StoreMode = 4,       // averages complete; store them and move on
    WaitSetPoint = 5,    // a new set point was sent; waiting for PID channel 0 to report it
    SetPointReached = 6, // one record's pause before the stability wait
    Resume = 7,          // interrupted: the point's commands go out again with the next record
};
// The states by their established names.
inline constexpr TLogicState lsIdle = TLogicState::Idle;
inline constexpr TLogicState lsWaitStable = TLogicState::WaitStable;
inline constexpr TLogicState lsStable = TLogicState::Stable;
inline constexpr TLogicState lsCollect = TLogicState::Collect;
inline constexpr TLogicState lsStoreMode = TLogicState::StoreMode;
inline constexpr TLogicState lsWaitSetPoint = TLogicState::WaitSetPoint;
inline constexpr TLogicState lsSetPointReached = TLogicState::SetPointReached;
inline constexpr TLogicState lsResume = TLogicState::Resume;

// What Start did. The numbers are the established result codes.
enum class TStartResult : int {
    Ok = 0,
    NothingToDo = -100,       // every reference temperature is done (or none)
    NoUnfinishedPoint = -200, // chosen temperature has no unfinished point
    NoSampleInUse = -300,     // no sample in use (at all, or at the chosen temperature)
    // The work left holds a reference temperature outside Tmin..Tmax or not a number, or a sample
    // in use whose description cannot be measured; GetStartError() names it. Nothing was sent.
    NotMeasurable = -400,
};
inline constexpr TStartResult StartOk = TStartResult::Ok;
inline constexpr TStartResult StartNothingToDo = TStartResult::NothingToDo;
inline constexpr TStartResult StartNoUnfinishedPoint = TStartResult::NoUnfinishedPoint;
inline constexpr TStartResult StartNoSampleInUse = TStartResult::NoSampleInUse;
inline constexpr TStartResult StartNotMeasurable = TStartResult::NotMeasurable;

// The measurement sequencer: walks the reference temperatures of the store in store order and,
// at each, the point of every sample in use; measures OFF, DC+, AC, DC- and stores the averages.
// It has no timer of its own: the acquisition loop calls Process once per telemetry record while
// IsRunning is true, so every wait is a count of records (seconds times DataRate).
//
// The settings, the samples and the store are those of the GlobalValue given at construction;
// the detector and averager sizes are read there once. Commands go to the device attached with
// SetDevice (the instrument itself, or the window's queue to it); without one they are dropped.
//
// The run trusts no record blindly, but it judges a record only where the instrument has had time
// to act: a real instrument shows a command's effect (the relay, the current source, the "set
// point reached" flag) some records after the command. A record is checked against what was
// commanded for the current point (the selected sample position in StatusB, PID channel 0 active,
// the sample current for the mode) when it feeds the stability detectors or the averagers, and any
// record once the grace after the last command (sRunCheck.CommandGrace_Sec) has passed. A record
// that does not match, a command that still fails after its attempts, or an interruption reported
// by the acquisition loop (the instrument stopped answering, or a queued command failed) abandons
// the averages in progress, sends the point's commands again and measures the point again from OFF.
// Nothing averaged under other conditions is stored. Each such event leaves a notice for the caller
// to show; more than sRunCheck.InterruptionsPerPoint of one point stop the run (GetStopReason).
//
// The set point counts as reached when, after the grace, PID channel 0 shows its flag with its
// temperature within sRunCheck.SetPointTolerance of the set point; a flag with the temperature
// elsewhere is waited out (a notice says so once it lasts).
class CProgrammLogic {
public:
    // Seconds since 1970-01-01 UTC: when each mode's averaging began and ended.
    using TWallClock = std::function<double()>;

    // Attempts per command (given by the commands) before it counts as an interruption.
    static constexpr int kCommandAttempts = qm::kCommandAttempts;
    // Seconds a "set point reached" flag may show with the channel temperature outside the
    // tolerance before a notice says what the run is waiting for.
    static constexpr int kReachedElsewhereNoticeSec = 60;

    explicit CProgrammLogic(GlobalValue& g);
    ~CProgrammLogic();
    CProgrammLogic(const CProgrammLogic&) = delete;
    CProgrammLogic& operator=(const CProgrammLogic&) = delete;

    void SetDevice(CInstrumentCommands* device) { pDevice = device; }
    // The system clock unless set (a run on a simulator's virtual clock gives its own).
    void SetWallClock(TWallClock clock) { WallClock = std::move(clock); }
    double WallTime() const;
    CInstrumentCommands* GetDevice() const { return pDevice; }

    // Begins a run at the first unfinished work of the store: StartOk, or one of the negative
    // results above (then nothing was sent and no run is in progress).
    TStartResult Start();
    // Why the last Start returned StartNotMeasurable, in the operator's words; "" otherwise.
    const std::string& GetStartError() const { return sStartError; }
    // Why the last run was stopped by the sequencer itself, in the operator's words ("" while a run
    // is in progress, after a run that finished its work and after a stop from outside).
    const std::string& GetStopReason() const { return sStopReason; }
    // What keeps the unfinished work of the store from being measured (the first reference
    // temperature outside Tmin..Tmax or not finite, the first sample in use with a current that is
    // not a positive number or a channel number outside 0..255) as a failure. The size of a sample
    // never reaches the instrument: it is needed only for the evaluation.
    CResult CheckMeasurable() const;
    // Ends a run at once and puts the instrument into its rest state (current off, both PID
    // channels to 300 K). Also valid without a run; it then sends the same commands. With
    // bRestState false nothing is sent (the instrument is not reachable).
    void Stop(bool bRestState = true);
    // The instrument was out of reach or restarted (cause says which, in the operator's words):
    // the point in progress is measured again once records come back.
    void Interrupt(const std::string& cause);
    // A command that failed every attempt since the last look (the commands keep its name) is an
    // interruption of the run; without a run it is dropped. The sequencer looks after its own
    // steps, where a command sent on the caller's thread has failed already; the acquisition loop
    // looks before each tick's record, where a queued command's failure has come back by then.
    void CheckCommands();
    // What happened since the last call ("instrument restarted; point 300 K, sample 0 measured
    // again"), oldest first; the list is emptied.
    std::vector<std::string> TakeNotices();
    // One step of the state machine for one record. Ignored while no run is in progress.
    void Process(const _sTelemetry& record);

    bool IsRunning() const { return bRunning; }
    int GetMode() const { return iMode; }
    int GetSampleIndex() const { return iSample; }
    int GetTemperatureIndex() const { return iTemperature; }
    TLogicState GetState() const { return iState; }
    int GetCountdown() const { return iCountdown; }

private:
    GlobalValue& Global;
    CInstrumentCommands* pDevice = nullptr;

    bool bRunning = false;
    TLogicState iState = lsIdle;
    int iMode = 0;
    int iCountdown = 0;
    int iTemperature = -1;
    int iSample = -1;

    // What the current point was when it was chosen: the store can change under a running
    // sequencer, and it must never write its averages into a point of another temperature or
    // sample.
    double dPointTref = 0.0;
    const CSample* pPointSample = nullptr;

    std::string sStartError;
    std::string sStopReason;
    int iGrace = 0;                     // records still to come before a record that is not used is judged
    int iFlagElsewhere = 0;             // records since the set point with the flag up, the channel elsewhere
    bool bRecordBeforeCommands = false; // the next record was taken before Start's commands
    int iInterruptions = 0;             // of the current point since it was chosen
    std::vector<std::string> Notices;
    TWallClock WallClock;
    double dModeStart = 0.0; // first averaged record of the mode in progress

    CValueStab StabA; // T1
    CValueStab StabB; // T2
    // T1, T2, U, I and the T of PID channel 0 (Tamb).
    std::array<CValueAvr<double>, 5> Avr;

    template <typename F> void Send(F command);
    std::string TakeFailedCommand();
    bool SendPointCommands();
    std::string CheckState(const _sTelemetry& record) const;
    bool UsesRecord() const;
    bool SetPointReached(const _sTelemetry& record);
    void Interruption(const std::string& cause);
    void Step(const _sTelemetry& record);
    void ChangeTemperature(double t);
    void ChangeSample(int temperature, int sample);
    void ChangeMode(int mode);
    bool CountDown();
    int CountdownFromSeconds(int seconds) const;
    bool NoSampleInUse() const;
    int NextTemperature() const;
    int NextSample(int temperature) const;
    void ChoosePoint(int temperature, int sample);
    bool PointStillCurrent() const;
    void StoreMode();
    _sModeSpread ModeSpread() const;
};

} // namespace qm
