#include "session/cmeasuresession.h"

#include "files/uexportfile.h"
#include "files/urecoveryfile.h"
#include "files/usaveloadfile.h"
#include "instrument/cinstrumentcommands.h"
#include "model/uglobal.h"
#include "model/usettingstable.h"
#include "session/cinstrumentside.h"

CMeasureSession::CMeasureSession(GlobalValue& g, CInstrumentCommands& commands)
    : m_global(g), m_commands(commands), m_logic(g), m_loop(g, m_logic) {
    m_logic.SetDevice(&m_commands);
}

CMeasureSession::~CMeasureSession() = default;

const CMeasrueData& CMeasureSession::Store() const {
    return m_global.MeasureData;
}

// --- saved state -------------------------------------------------------------------------------

bool CMeasureSession::IsSaved() const {
    return m_global.bMeasureSaved;
}

void CMeasureSession::MarkChanged() {
    m_global.bMeasureSaved = false;
    KeepRecovery();
    if (m_savedStateListener)
        m_savedStateListener();
}

void CMeasureSession::MarkSaved() {
    m_global.bMeasureSaved = true;
    if (m_recovery)
        m_recovery->Discard();
    if (m_savedStateListener)
        m_savedStateListener();
}

void CMeasureSession::Closing() {
    if (m_recovery && m_global.bMeasureSaved)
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
    FileResult locked = m_recovery->Lock();
    if (!locked)
        m_recovery.reset();
    return locked;
}

FileResult CMeasureSession::RestoreRecovery() {
    if (!m_recovery)
        return FileResult::Failure("There is no recovery copy.");
    FileResult result = LoadRecoveryFile(m_recovery->File(), m_global.MeasureData, m_global.Samples);
    // Restored, not saved: the copy stays until the operator saves.
    if (result) {
        m_global.bMeasureSaved = false;
        if (m_savedStateListener)
            m_savedStateListener();
    }
    return result;
}

// --- changes of the measurement ----------------------------------------------------------------

void CMeasureSession::AddTemperature(double tref) {
    m_global.MeasureData.AddTemperatureWithPoints(tref, m_global.Samples);
    MarkChanged();
}

void CMeasureSession::AddTemperatures(const std::vector<double>& trefs) {
    for (double tref : trefs)
        m_global.MeasureData.AddTemperatureWithPoints(tref, m_global.Samples);
    MarkChanged();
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

void CMeasureSession::PointEdited() {
    MarkChanged();
}

void CMeasureSession::SampleEdited(bool bSavedPartChanged) {
    if (bSavedPartChanged)
        MarkChanged();
    else
        KeepRecovery();
}

void CMeasureSession::New() {
    m_global.MeasureData.ClearAll();
    MarkSaved();
}

FileResult CMeasureSession::Open(const std::filesystem::path& fileName, std::string* warning) {
    FileResult result = LoadMeasureFile(fileName, m_global, warning);
    if (result)
        MarkSaved();
    return result;
}

FileResult CMeasureSession::Save(const std::filesystem::path& fileName) {
    FileResult result = SaveMeasureFile(fileName, m_global);
    if (result)
        MarkSaved();
    return result;
}

FileResult CMeasureSession::Export(const std::filesystem::path& fileName) const {
    return ExportResultFile(fileName, m_global.MeasureData);
}

// --- the run -----------------------------------------------------------------------------------

TStartResult CMeasureSession::Start() {
    const TStartResult result = m_logic.Start();
    if (result != StartOk)
        return result;
    _sRunRecord run;
    run.Version = QM4750_VERSION;
    run.Endpoint = m_endpoint;
    for (const SettingField& field : SettingFields(m_global))
        run.Settings += std::string(field.Section) + "." + field.Key + "=" + FormatSettingValue(field) + "\n";
    run.dStart = m_logic.WallTime();
    m_global.MeasureData.Runs.push_back(std::move(run));
    m_bRunRecorded = true;
    return result;
}

void CMeasureSession::Stop() {
    m_logic.Stop(IsConnected());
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
    if (!bOk)
        return;
    m_port = port;
    m_logic.Interrupt("device connected again");
}

void CMeasureSession::Disconnected(bool bClosed) {
    if (bClosed)
        m_port = -1;
}

void CMeasureSession::SelectSample(int index) {
    if (index >= 0)
        m_commands.SelectSample(static_cast<std::uint8_t>(index));
}

void CMeasureSession::SetSetPoint(double kelvin) {
    m_commands.SetTemperature(static_cast<float>(kelvin));
}

// --- acquisition -------------------------------------------------------------------------------

_sTickResult CMeasureSession::FollowCycle(const _sCycleRead& read) {
    const _sTickResult tick = m_loop.Follow(read);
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

void CMeasureSession::CycleStarted(std::uint32_t triggerTime, bool bStarted) {
    m_loop.CycleStarted(triggerTime, bStarted);
}

_sTickResult CMeasureSession::Tick(CInstrumentSide& side) {
    const _sTickResult tick = FollowCycle(side.ReadCycle(m_loop.IsRecordTaken()));
    if (tick.bCycleStarted) {
        const _sCycleStart start = side.StartCycle();
        CycleStarted(start.TriggerTime, start.bStarted);
    }
    return tick;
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
