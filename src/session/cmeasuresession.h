#pragma once

#include "base/uatomicfile.h"
#include "files/crecoverykeeper.h"
#include "files/ctelemetrylog.h"
#include "sequencer/cacquisitionloop.h"
#include "sequencer/cprogrammlogic.h"
#include "session/crunlog.h"
#include "session/ctelemetryhistory.h"
#include "session/ctickinstrument.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qm {

class CInstrumentCommands;
class CInstrumentSide;
class CMeasrueData;
class CSample;
class GlobalValue;
struct _sMeasureFile;

// The values of a mode of a point that the operator may edit, in the order of the points table.
enum TPointField { pfT1 = 0, pfT2, pfU, pfI };

// One measurement while the program runs: the store and the samples in use (kept in the settings
// record), the sequencer, the acquisition loop and the recovery keeper, and whether the measurement
// is saved. Every change of the measurement is an operation of the session that takes the new value,
// checks it, writes it and marks the change, so that the saved state and the recovery copy always
// follow: MarkChanged and MarkSaved are the only two places that set them. Callers read the store and
// the samples through Store() and Sample(); they do not write them.
//
// The session lives on the thread that owns the store (the window's GUI thread, or the command
// line's only thread). It never speaks to the device itself: its sequencer sends commands through
// the CInstrumentCommands it is given (the device's side directly, or the window's queue to the
// instrument thread), and it drives the acquisition tick (BeginTick) through a CTickInstrument,
// whose answers reach it by value. Tick, Connect and Disconnect with a CInstrumentSide do both
// halves on one thread.
class CMeasureSession {
public:
    // g and commands must outlive the session.
    CMeasureSession(GlobalValue& g, CInstrumentCommands& commands);
    ~CMeasureSession();
    CMeasureSession(const CMeasureSession&) = delete;
    CMeasureSession& operator=(const CMeasureSession&) = delete;

    // The settings, the store and the samples, to read; they change only through the session's
    // operations (and the sequencer and the loaders it runs).
    const GlobalValue& Global() const { return m_global; }
    const CMeasrueData& Store() const;
    std::size_t SampleCount() const;
    // The sample at position index (index < SampleCount()).
    const CSample& Sample(std::size_t index) const;
    CProgrammLogic& Logic() { return m_logic; }
    const CProgrammLogic& Logic() const { return m_logic; }
    const CAcquisitionLoop& Loop() const { return m_loop; }

    // --- saved state ---
    bool IsSaved() const;
    // The measurement changed: it is unsaved, and the recovery copy is written anew.
    void MarkChanged();
    // The measurement in memory is on disk: the recovery copy goes.
    void MarkSaved();
    // Runs after every MarkChanged and MarkSaved (the window's caption shows the saved state).
    void SetSavedStateListener(std::function<void()> listener) { m_savedStateListener = std::move(listener); }
    // The program ends: with nothing unsaved the recovery copy goes; otherwise it waits for the next
    // start.
    void Closing();

    // --- recovery copy ---
    // From now on file is kept up to date with the measurement while it has unsaved changes.
    // bBackground: written by a worker thread of the keeper from a byte snapshot. A recovery copy is
    // this session's alone: when another program keeps it, no copy is kept and the failure says so.
    FileResult EnableRecovery(std::filesystem::path file, TKeptFormat format, bool bBackground);
    CRecoveryKeeper* Recovery() const { return m_recovery.get(); }
    // Loads the recovery copy into the measurement; restored, not saved, so the copy stays.
    FileResult RestoreRecovery();

    // --- changes of the measurement ---
    // Whether kelvin may be sent to the instrument as a what ("reference temperature", "set
    // point"): within the temperature limits of the settings and a number. The failure says so in
    // the words the operator reads.
    [[nodiscard]] CResult CheckTemperature(double kelvin, const char* what = "reference temperature") const;
    // A reference temperature with one point for every sample; refused (nothing added) outside the
    // temperature limits. AddTemperatures adds all of trefs or, when one is refused, none.
    [[nodiscard]] CResult AddTemperature(double tref);
    [[nodiscard]] CResult AddTemperatures(const std::vector<double>& trefs);
    // False (nothing deleted) while a run holds indexes into the store, or for an index out of range.
    bool DeleteTemperature(std::size_t index);
    // One value of one mode of a point, as the operator committed it. Refused, with nothing changed,
    // for a point the store does not hold, a mode out of range or a value that is not a number.
    [[nodiscard]] CResult EditPoint(std::size_t temperature, std::size_t point, int mode, TPointField field,
                                    double value);
    // The sample at position index takes description (sizes, lead wire, current, use and id). A
    // change of what the measurement file keeps makes the measurement unsaved; the use alone does
    // not (the recovery copy still follows it). Refused, with nothing changed, for a position out of
    // range or a value that is not a number or is negative.
    [[nodiscard]] CResult EditSample(std::size_t index, const CSample& description);
    // The sample at position index is measured in a run or not; a running sequence sees it at its
    // next choice of sample. The measurement stays as saved as it was.
    [[nodiscard]] CResult SetSampleUse(std::size_t index, bool bUse);
    // A measurement file resumed before a run: its measured points are kept and its sample
    // descriptions replace the ones in memory. The measurement is changed.
    void Resume(const _sMeasureFile& file);
    // An empty measurement; an empty store has nothing to lose, so it is saved.
    void New();
    // The measurement of fileName replaces the one in memory, which is then exactly what is on disk.
    // warning, when given, says why extra data of the file (spread, tolerances, runs) was left out.
    FileResult Open(const std::filesystem::path& fileName, std::string* warning = nullptr);
    FileResult Save(const std::filesystem::path& fileName);
    // The results export: it cannot be opened again, so the measurement stays as saved as it was.
    FileResult Export(const std::filesystem::path& fileName) const;

    // --- evaluation settings (the results page); not part of the measurement ---
    // The polynomial degree of property (TPropertyIndex), 0..MaxPolynomialDegree.
    [[nodiscard]] CResult SetFitDegree(int property, int degree);
    void SetUseCorrection(bool bUse);
    void SetShowPolynomial(bool bShow);

    // --- the run ---
    // StartOk or one of the sequencer's refusals. A run that starts is recorded in the store with
    // the program's version, the settings in force, the endpoint and its start; its notices and its
    // end follow.
    TStartResult Start();
    // The instrument the runs speak to, as the operator named it ("sim:", "tcp:host:5025").
    void SetEndpoint(std::string endpoint) { m_endpoint = std::move(endpoint); }
    // Ends the run; the instrument is put into its rest state when it is connected (otherwise the
    // run ends here and the instrument is not spoken to).
    void Stop();
    bool IsRunning() const;

    // --- the instrument ---
    // The instrument side connected (bOk) or failed to. A run that was suspended by a disconnection
    // is taken up again: the disconnection put the instrument to rest, so the interrupted point is
    // measured again from its beginning with its commands sent anew; finished points stay.
    void Connected(int port, bool bOk);
    // The instrument side put the instrument to rest and closed the link (bClosed), or could not.
    void Disconnected(bool bClosed);
    bool IsConnected() const { return m_port >= 0; }
    // The port connected, or -1.
    int ConnectedPort() const { return m_port; }
    // The operator's own commands (the header's sample box and set point).
    void SelectSample(int index);
    // Refused (nothing sent) outside the temperature limits.
    [[nodiscard]] CResult SetSetPoint(double kelvin);

    // --- acquisition ---
    using TTickShown = std::function<void(const _sTickResult&)>;
    // The acquisition tick, the one for every program: asks instrument for the cycle state (and
    // the record), follows what it read in the store (FollowCycle), asks for the StartCycle that
    // follows and takes its time. shown gets what the tick did as soon as it was followed (the
    // StartCycle has been asked for by then); the caller only displays it. On the caller's thread
    // all of it is done before BeginTick returns; through the window's instrument thread the
    // answers come later. False, with nothing asked, while the previous tick is still under way:
    // ticks do not pile up behind a slow instrument.
    bool BeginTick(CTickInstrument& instrument, TTickShown shown);
    // The store's half of a tick: DataRate, the sequencer step, the position; a stored mode marks
    // the measurement changed. (BeginTick calls it; tests give it reads of their own.)
    _sTickResult FollowCycle(const _sCycleRead& read);

    // --- what happened: the run log and the temperature log ---
    // Every notice of the sequencer and every event of the session, with its time.
    CRunLog& RunLog() { return m_runLog; }
    const CRunLog& RunLog() const { return m_runLog; }
    // T1 and T2 of every record received, in bounded memory (the telemetry chart's hours).
    const CTelemetryHistory& History() const { return m_history; }
    // From now on every record received is appended to file as a CSV line (ctelemetrylog.h).
    FileResult EnableTelemetryLog(const std::filesystem::path& file);
    const CTelemetryLog& TelemetryLog() const { return m_telemetryLog; }
    // The log clock, ms since the epoch. Records are stamped with the instrument's own time (the
    // intervals of their read times), anchored to the wall clock at the first record after a
    // connection: a simulator at x60 gives a log of instrument hours. Between records the wall clock
    // moves it on.
    std::int64_t LogNowMs() const;
    // The wall clock (ms since the epoch); tests give a fixed one.
    void SetWallClock(std::function<std::int64_t()> clock) { m_wallClock = std::move(clock); }
    // Ticks in a row in which the open link did not answer, and the log time of the first; from
    // kSilentTicksLogged on the instrument counts as not answering.
    static constexpr int kSilentTicksLogged = 2;
    bool IsSilent() const { return m_silentTicks >= kSilentTicksLogged; }
    std::int64_t SilentSinceMs() const { return m_silentSinceMs; }

    // A whole tick on the caller's thread (BeginTick through side), for a program with one thread.
    _sTickResult Tick(CInstrumentSide& side);
    bool Connect(CInstrumentSide& side, int port);
    bool Disconnect(CInstrumentSide& side);

private:
    GlobalValue& m_global;
    CInstrumentCommands& m_commands;
    CProgrammLogic m_logic;
    CAcquisitionLoop m_loop;
    std::unique_ptr<CRecoveryKeeper> m_recovery;
    int m_port = -1;
    std::function<void()> m_savedStateListener;
    std::string m_endpoint;
    bool m_bRunRecorded = false; // the last of the store's runs is the one in progress

    _sRunRecord* CurrentRun();
    void EndRun();

    CRunLog m_runLog;
    CTelemetryHistory m_history;
    CTelemetryLog m_telemetryLog;
    std::function<std::int64_t()> m_wallClock;
    // The log clock: the stamp of the last record, the read time it came with and the wall clock
    // then; bAnchored false until the first record after a connection.
    bool m_bAnchored = false;
    std::int64_t m_stampMs = 0;
    std::uint32_t m_lastReadTime = 0;
    std::int64_t m_wallAtStamp = 0;
    int m_silentTicks = 0;
    std::int64_t m_silentSinceMs = 0;
    // The operator's Stop was logged; the end of the run it causes is not logged again.
    bool m_bStopLogged = false;
    // The reference temperature the run is at (index and value), for the entry when it moves on.
    int m_runTemperature = -1;
    double m_runTref = 0.0;

    // The tick asked for by BeginTick has not had all its answers yet.
    bool m_bTickUnderWay = false;
    // Answers that come after the session has gone are dropped.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    void CycleStarted(const _sCycleStart& start);
    std::int64_t WallMs() const;
    void Log(std::string text) { m_runLog.Add(LogNowMs(), std::move(text)); }
    std::string PointsText() const;
    void FollowRecord(const _sCycleRead& read);

    // The recovery copy follows the measurement as it is now (written only while unsaved).
    void KeepRecovery();
};

} // namespace qm
