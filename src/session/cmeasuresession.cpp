/*
 * Ties the measurement store, the sequencer, the acquisition loop and the instrument commands into
 * one session that the window or the command-line program drives. Edits of the store check their
 * input, apply it and then call MarkChanged, which clears the saved flag, updates the recovery
 * copy and tells the listener; opening, saving and New call MarkSaved, which discards the recovery
 * copy. A tick reads a cycle through a CTickInstrument and passes it to the loop and to
 * FollowCycle, which logs, fills the run record and marks the store changed when the sequencer
 * moved on; the next cycle is started only if the loop asks for one. Once anchored to the wall
 * clock, the log clock advances by the instrument's read times.
 */
#include "session/cmeasuresession.h"

#include "files/uexportfile.h"
#include "files/urecoveryfile.h"
#include "files/usaveloadfile.h"
#include "instrument/cinstrumentcommands.h"
#include "model/uglobal.h"
#include "model/usettingstable.h"
#include "sequencer/crunprogress.h"
#include "session/cinstrumentside.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <utility>

namespace qm {

CMeasureSession::CMeasureSession(GlobalValue& g, CInstrumentCommands& commands)
    : m_global(g), m_commands(commands), m_logic(g), m_loop(g, m_logic) {
    // The sequencer sends through the same command interface the session uses for manual sample
    // selection and set points.
    m_logic.SetDevice(&m_commands);
}

CMeasureSession::~CMeasureSession() = default;

const CMeasrueData& CMeasureSession::Store() const {
    return m_global.MeasureData;
}

std::size_t CMeasureSession::SampleCount() const {
    return m_global.Samples.size();
}

const CSample& CMeasureSession::Sample(std::size_t index) const {
    return *m_global.Samples.at(index);
}

// --- saved state -------------------------------------------------------------------------------

bool CMeasureSession::IsSaved() const {
    return m_global.m_bMeasureSaved;
}

void CMeasureSession::MarkChanged() {
    m_global.m_bMeasureSaved = false;
    // The recovery copy is updated before the listener runs, so the listener sees both the cleared
    // flag and the updated copy.
    KeepRecovery();
    if (m_savedStateListener)
        m_savedStateListener();
}

void CMeasureSession::MarkSaved() {
    m_global.m_bMeasureSaved = true;
    if (m_recovery)
        m_recovery->Discard();
    if (m_savedStateListener)
        m_savedStateListener();
}

void CMeasureSession::Closing() {
    // Only a saved measurement drops its recovery copy on closing; an unsaved one keeps it.
    if (m_recovery && m_global.m_bMeasureSaved)
        m_recovery->Discard();
}

void CMeasureSession::KeepRecovery() {
    if (m_recovery)
        m_recovery->MeasureChanged();
}

// --- recovery copy -----------------------------------------------------------------------------

FileResult CMeasureSession::EnableRecovery(std::filesystem::path file, TKeptFormat format, bool bBackground) {
    m_recovery = std::make_unique<CRecoveryKeeper>(m_global, std::move(file), format, bBackground);
    // A measurement file named on the command line is locked by the run itself.
    if (format != kfRecoveryCopy)
        return FileResult::Success();
    // If the lock fails, the keeper is dropped so later changes do not write the copy, and the
    // failure goes back to the caller.
    FileResult locked = m_recovery->Lock();
    if (!locked)
        m_recovery.reset();
    return locked;
}

FileResult CMeasureSession::RestoreRecovery() {
    if (!m_recovery)
        return FileResult::Failure("There is no recovery copy.");
    FileResult result = LoadRecoveryFile(m_recovery->File(), m_global.MeasureData, m_global.Samples);
    // Restored, not saved: the copy stays until the operator saves (written anew from what it gave).
    if (result) {
        m_runLog.MarkMeasurementBegin();
        Log("measurement restored from the recovery copy (" + PointsText() + ")");
        MarkChanged();
    }
    return result;
}

// --- changes of the measurement ----------------------------------------------------------------

CResult CMeasureSession::CheckTemperature(double kelvin, const char* what) const {
    char text[200];
    // Not-a-number is reported with its own message before the limits are checked.
    if (std::isnan(kelvin)) {
        std::snprintf(text, sizeof(text), "The temperature is not a number.\nType a %s in kelvin.", what);
        return CResult::Failure(text);
    }
    if (!m_global.WithinTemperatureLimits(kelvin)) {
        std::snprintf(text, sizeof(text),
                      "%.2f K lies outside the temperature limits, %.2f K to %.2f K.\nType a %s within them.",
                      kelvin, m_global.TRange.Tmin, m_global.TRange.Tmax, what);
        return CResult::Failure(text);
    }
    return CResult::Success();
}

CResult CMeasureSession::AddTemperature(double tref) {
    return AddTemperatures({tref});
}

CResult CMeasureSession::AddTemperatures(const std::vector<double>& trefs) {
    // Every temperature is checked before any is added, so one bad value in the list adds none of
    // them.
    for (double tref : trefs)
        if (CResult within = CheckTemperature(tref); !within)
            return within;
    for (double tref : trefs)
        m_global.MeasureData.AddTemperatureWithPoints(tref, m_global.Samples);
    MarkChanged();
    return CResult::Success();
}

bool CMeasureSession::DeleteTemperature(std::size_t index) {
    // A running sequencer holds indexes into the store.
    if (m_logic.IsRunning() || index >= m_global.MeasureData.GetTemperatureCount())
        return false;
    m_global.MeasureData.DeleteTemperature(index);
    // A deletion is a change like any other: New, Open and Exit ask, the recovery copy follows.
    MarkChanged();
    return true;
}

CResult CMeasureSession::EditPoint(std::size_t temperature, std::size_t point, int mode, TPointField field,
                                   double value) {
    if (!m_global.MeasureData.HasPoint(temperature, point))
        return CResult::Failure("There is no point " + std::to_string(point) + " at reference temperature " +
                                std::to_string(temperature) + ".");
    // mode indexes the point's Mode array and field the table of four value pointers below; both
    // are checked before either is used.
    if (mode < 0 || mode >= MeasureModeCount || field < pfT1 || field > pfI)
        return CResult::Failure("There is no such value in a point.");
    if (!std::isfinite(value))
        return CResult::Failure("A value of a point must be a number.");
    _sModeData& data = m_global.MeasureData.GetPoint(temperature, point).Mode[static_cast<std::size_t>(mode)];
    double* const fields[] = {&data.dT1, &data.dT2, &data.dU, &data.dI};
    *fields[field] = value;
    MarkChanged();
    return CResult::Success();
}

CResult CMeasureSession::EditSample(std::size_t index, const CSample& description) {
    if (index >= m_global.Samples.size())
        return CResult::Failure("There is no sample # " + std::to_string(index) + ".");
    // Every field, then every tolerance, in the order of the sample field table.
    std::vector<std::pair<std::string, double>> values;
    for (const _sSampleFieldInfo& field : SampleFields)
        values.emplace_back(field.Noun, description.*field.Value);
    for (const _sSampleFieldInfo& field : SampleFields)
        if (field.IsSize())
            values.emplace_back(std::string("the uncertainty of ") + field.Noun,
                                description.*field.Uncertainty);
    // The first value that is negative or not finite stops the edit before anything is written,
    // and the message names it.
    for (const auto& [name, value] : values)
        if (!std::isfinite(value) || value < 0.0)
            return CResult::Failure("Sample # " + std::to_string(index) + ": " + name +
                                    " must be a number of 0 or more.");
    CSample& sample = *m_global.Samples[index];
    // Compared before the assignment, after which both would be equal. Only a change in the saved
    // part marks the measurement unsaved; otherwise just the recovery copy follows.
    const bool savedPartChanged = SavedDescriptionDiffers(sample, description);
    sample = description;
    if (savedPartChanged)
        MarkChanged();
    else
        KeepRecovery();
    return CResult::Success();
}

CResult CMeasureSession::SetSampleUse(std::size_t index, bool bUse) {
    if (index >= m_global.Samples.size())
        return CResult::Failure("There is no sample # " + std::to_string(index) + ".");
    // The use flag is not part of the measurement file; the recovery copy keeps it.
    m_global.Samples[index]->SetUse(bUse);
    KeepRecovery();
    return CResult::Success();
}

void CMeasureSession::Resume(const _sMeasureFile& file) {
    // The applied file has not been saved by this session, so it counts as a change.
    ApplyMeasureFile(file, m_global.MeasureData, m_global.Samples);
    MarkChanged();
}

void CMeasureSession::New() {
    m_global.MeasureData.ClearAll();
    // A cleared measurement counts as saved, which also discards the recovery copy.
    MarkSaved();
    m_runLog.MarkMeasurementBegin();
    Log("new measurement");
}

FileResult CMeasureSession::Open(const std::filesystem::path& fileName, std::string* warning) {
    FileResult result = LoadMeasureFile(fileName, m_global, warning);
    if (result) {
        MarkSaved();
        m_runLog.MarkMeasurementBegin();
        Log("opened " + fileName.string() + " (" + PointsText() + ")");
    }
    return result;
}

FileResult CMeasureSession::Save(const std::filesystem::path& fileName) {
    FileResult result = SaveMeasureFile(fileName, m_global);
    if (result) {
        MarkSaved();
        Log("saved as " + fileName.string() + " (" + PointsText() + ")");
    }
    return result;
}

FileResult CMeasureSession::Export(const std::filesystem::path& fileName) const {
    return ExportResultFile(fileName, m_global.MeasureData);
}

// --- evaluation settings ----------------------------------------------------------------------

CResult CMeasureSession::SetFitDegree(int property, int degree) {
    auto& degrees = m_global.sDataConfig.Degree;
    if (property < 0 || static_cast<std::size_t>(property) >= degrees.size())
        return CResult::Failure("There is no property " + std::to_string(property) + ".");
    if (degree < 0 || degree > MaxPolynomialDegree)
        return CResult::Failure("A polynomial degree is from 0 to " + std::to_string(MaxPolynomialDegree) +
                                ".");
    degrees[static_cast<std::size_t>(property)] = degree;
    return CResult::Success();
}

void CMeasureSession::SetUseCorrection(bool bUse) {
    m_global.sDataConfig.bUseCorrection = bUse;
}

void CMeasureSession::SetShowPolynomial(bool bShow) {
    m_global.sChart.bShowPol = bShow;
}

// --- the run -----------------------------------------------------------------------------------

TStartResult CMeasureSession::Start() {
    // When the sequencer refuses to start, nothing is logged or recorded and its result is passed
    // on unchanged.
    const TStartResult result = m_logic.Start();
    if (result != StartOk)
        return result;
    m_bStopLogged = false;
    Log("run started (" + PointsText() + ")");
    _sRunRecord run;
    run.Version = QM4750_VERSION;
    run.Endpoint = m_endpoint;
    // The run record keeps every setting as a Section.Key=value line.
    for (const SettingField& field : SettingFields(m_global))
        run.Settings += std::string(field.Section) + "." + field.Key + "=" + FormatSettingValue(field) + "\n";
    run.dStart = m_logic.WallTime();
    m_global.MeasureData.Runs.push_back(std::move(run));
    m_bRunRecorded = true;
    return result;
}

void CMeasureSession::Stop() {
    const bool running = m_logic.IsRunning();
    // Without a connection nothing is sent, but the run still ends.
    m_logic.Stop(IsConnected());
    if (running) {
        // m_bStopLogged keeps FollowCycle from logging a second end line when the loop later
        // reports that the run ended.
        m_bStopLogged = true;
        Log("run stopped by the operator (" + PointsText() + ")");
    }
    EndRun();
}

_sRunRecord* CMeasureSession::CurrentRun() {
    // A new measurement or a file opened during the run took its record away.
    if (!m_bRunRecorded || m_global.MeasureData.Runs.empty())
        return nullptr;
    return &m_global.MeasureData.Runs.back();
}

void CMeasureSession::EndRun() {
    if (_sRunRecord* run = CurrentRun())
        run->dEnd = m_logic.WallTime();
    m_bRunRecorded = false;
}

bool CMeasureSession::IsRunning() const {
    return m_logic.IsRunning();
}

// --- the instrument ----------------------------------------------------------------------------

void CMeasureSession::Connected(int port, bool bOk) {
    if (!bOk) {
        // Ports are logged counting from 1 and kept counting from 0.
        Log("could not connect to port " + std::to_string(port + 1));
        return;
    }
    m_port = port;
    // Clearing m_bAnchored makes the next record set the log clock from the wall clock, instead of
    // adding a difference to the read time of the previous connection.
    m_bAnchored = false;
    m_silentTicks = 0;
    Log("connected to port " + std::to_string(port + 1));
    // The sequencer is told of the new connection so that the point in progress is measured again.
    m_logic.Interrupt("device connected again");
}

void CMeasureSession::Disconnected(bool bClosed) {
    if (bClosed) {
        m_port = -1;
        m_silentTicks = 0;
        Log(m_logic.IsRunning() ? "disconnected; the run waits for the instrument to be connected again"
                                : "disconnected");
    } else {
        Log("the link to the instrument could not be closed");
    }
}

void CMeasureSession::SelectSample(int index) {
    // A negative index means no sample and sends nothing.
    if (index >= 0)
        m_commands.SelectSample(static_cast<std::uint8_t>(index));
}

CResult CMeasureSession::SetSetPoint(double kelvin) {
    if (CResult within = CheckTemperature(kelvin, "set point"); !within)
        return within;
    m_commands.SetTemperature(static_cast<float>(kelvin));
    return CResult::Success();
}

// --- acquisition -------------------------------------------------------------------------------

namespace {
// "40 s" below a minute, "0h 05m" from there on.
std::string FormatSilence(std::int64_t ms) {
    // Seconds are rounded up: 1 ms gives "1 s", 59999 ms gives "60 s".
    if (ms < 60000)
        return std::to_string((std::max<std::int64_t>(ms, 0) + 999) / 1000) + " s";
    return FormatRunDuration(ms);
}
} // namespace

std::int64_t CMeasureSession::WallMs() const {
    if (m_wallClock)
        return m_wallClock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::int64_t CMeasureSession::LogNowMs() const {
    const std::int64_t wall = WallMs();
    // Before the first record the log clock follows the wall clock but never goes back before the
    // last stamp.
    if (!m_bAnchored)
        return std::max(wall, m_stampMs);
    // Between records, the wall-clock time since the last record is added to its stamp, never less
    // than zero.
    return m_stampMs + std::max<std::int64_t>(0, wall - m_wallAtStamp);
}

std::string CMeasureSession::PointsText() const {
    int done = 0;
    int total = 0;
    CRunProgress::CountPoints(m_global, done, total);
    return std::to_string(done) + " of " + std::to_string(total) + " points measured";
}

FileResult CMeasureSession::EnableTelemetryLog(const std::filesystem::path& file) {
    FileResult opened = m_telemetryLog.Open(file);
    if (opened)
        Log("telemetry log: " + file.string());
    return opened;
}

void CMeasureSession::FollowRecord(const _sCycleRead& read) {
    const std::int64_t wall = WallMs();
    if (!m_bAnchored) {
        m_stampMs = std::max(wall, m_stampMs);
        m_bAnchored = true;
    } else {
        // Read times wrap around at 2^32 ms; their difference does not.
        m_stampMs += static_cast<std::uint32_t>(read.ReadTime - m_lastReadTime);
    }
    m_lastReadTime = read.ReadTime;
    m_wallAtStamp = wall;
    m_history.Add(m_stampMs, read.Record.T1, read.Record.T2);
    if (!m_telemetryLog.IsOpen())
        return;
    _sTelemetryRow row;
    row.TimeMs = m_stampMs;
    row.Record = read.Record;
    const int t = m_logic.GetTemperatureIndex();
    // The position is written only while a run is in progress and its index lies within the store.
    if (m_logic.IsRunning() && t >= 0 &&
        static_cast<std::size_t>(t) < m_global.MeasureData.GetTemperatureCount()) {
        row.dTref = m_global.MeasureData.GetTref(static_cast<std::size_t>(t));
        row.iSample = m_logic.GetSampleIndex();
        row.iMode = m_logic.GetMode();
    }
    if (FileResult appended = m_telemetryLog.Append(row); !appended)
        Log(appended.Message + " No more rows are kept in it.");
}

_sTickResult CMeasureSession::FollowCycle(const _sCycleRead& read) {
    const _sTickResult tick = m_loop.Follow(read);
    // The log clock moves to this record before anything of the tick is logged.
    if (read.bRecordRead)
        FollowRecord(read);
    if (read.bOpen && !read.bStateRead) {
        // The first silent tick remembers when the silence began; the entry is written only when
        // the silence reaches kSilentTicksLogged ticks, with that earlier time.
        if (m_silentTicks++ == 0)
            m_silentSinceMs = LogNowMs();
        if (m_silentTicks == kSilentTicksLogged)
            m_runLog.Add(m_silentSinceMs, "instrument not answering");
    } else if (read.bStateRead) {
        // The return is logged only after a silence that was long enough to be logged itself.
        if (m_silentTicks >= kSilentTicksLogged)
            Log("instrument answers again after " + FormatSilence(LogNowMs() - m_silentSinceMs) +
                " without an answer");
        m_silentTicks = 0;
    }
    for (const std::string& notice : tick.Notices)
        Log(notice);
    if (tick.bRunStarted || tick.bPositionChanged) {
        // The run moved on to another reference temperature: the one it left is done.
        const int t = m_logic.GetTemperatureIndex();
        // t differs from m_runTemperature at a start, where m_runTemperature is -1 and nothing is
        // logged, and whenever the sequencer changed temperature; a change of sample or mode alone
        // logs nothing.
        if (m_logic.IsRunning() && t != m_runTemperature) {
            if (m_runTemperature >= 0) {
                char text[64];
                std::snprintf(text, sizeof(text), "reference temperature %g K finished", m_runTref);
                Log(text + (" (" + PointsText() + ")"));
            }
            m_runTemperature = t;
            m_runTref = t >= 0 && static_cast<std::size_t>(t) < m_global.MeasureData.GetTemperatureCount()
                            ? m_global.MeasureData.GetTref(static_cast<std::size_t>(t))
                            : 0.0;
        }
    }
    if (tick.bRunEnded)
        m_runTemperature = -1;
    // Read only when the run ended, and cleared in the same step, so an operator's stop suppresses
    // exactly one end line.
    if (tick.bRunEnded && !std::exchange(m_bStopLogged, false)) {
        int done = 0;
        int total = 0;
        CRunProgress::CountPoints(m_global, done, total);
        // The reason of a run the sequencer stopped itself is the entry before this one.
        Log(done >= total             ? "run finished (" + PointsText() + ")"
            : tick.StopReason.empty() ? "run ended (" + PointsText() + ")"
                                      : "run stopped after too many interruptions (" + PointsText() + ")");
    }

    if (_sRunRecord* run = CurrentRun())
        for (const std::string& notice : tick.Notices)
            run->Notices.push_back({m_logic.WallTime(), notice});
    if (tick.bRunEnded)
        EndRun();
    // A stored mode always moves the sequencer on to the next mode, sample or temperature. The end
    // of a run is included: a run stopped between two modes may still have moved on.
    if (tick.bPositionChanged)
        MarkChanged();
    else if (tick.bRunEnded)
        KeepRecovery();
    return tick;
}

void CMeasureSession::CycleStarted(const _sCycleStart& start) {
    m_loop.CycleStarted(start.TriggerTime, start.bStarted);
}

bool CMeasureSession::BeginTick(CTickInstrument& instrument, TTickShown shown) {
    // Only one tick may be under way: a call made before the answers have come back does nothing
    // and returns false.
    if (m_bTickUnderWay)
        return false;
    m_bTickUnderWay = true;
    // The answers hold only a weak reference to m_alive, so an answer that arrives after the
    // session is gone does nothing.
    const std::weak_ptr<bool> alive = m_alive;
    instrument.RequestCycleRead(m_loop.IsRecordTaken(), [this, alive, &instrument,
                                                         shown = std::move(shown)](const _sCycleRead& read) {
        if (alive.expired())
            return;
        const _sTickResult tick = FollowCycle(read);
        // When the loop asked for a new cycle, the tick ends only once its start has been
        // answered; otherwise it ends here.
        if (tick.bCycleStarted) {
            instrument.RequestCycleStart([this, alive](const _sCycleStart& start) {
                if (alive.expired())
                    return;
                CycleStarted(start);
                m_bTickUnderWay = false;
            });
        } else {
            m_bTickUnderWay = false;
        }
        // shown receives the tick even while the cycle start is still pending.
        if (shown)
            shown(tick);
    });
    return true;
}

_sTickResult CMeasureSession::Tick(CInstrumentSide& side) {
    _sTickResult result;
    // CInstrumentSide answers on this thread before returning, so result is filled when BeginTick
    // returns.
    BeginTick(side, [&result](const _sTickResult& tick) { result = tick; });
    return result;
}

bool CMeasureSession::Connect(CInstrumentSide& side, int port) {
    const bool ok = side.Connect(port);
    Connected(port, ok);
    return ok;
}

bool CMeasureSession::Disconnect(CInstrumentSide& side) {
    const bool closed = side.Disconnect();
    Disconnected(closed);
    return closed;
}

} // namespace qm
