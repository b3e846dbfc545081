/*
 * Simulates the QM4750 instrument for the frame server: HandleFrame decodes a request, carries out
 * the command and writes the reply, which an injected fault can spoil. Each public entry point
 * first calls AdvanceTo with the clock's time. AdvanceTo replays due commands and the end of an
 * acquisition cycle in time order, and between them integrates the thermal model in closed form.
 * Commands reach the hardware after configured delays through m_pending. The telemetry record is
 * captured at the end of each cycle and returned unchanged until the next one ends, while flags
 * and cycle state are computed from the model at m_lastMs.
 */
#include "simulator/cqm4750sim.h"

#include "instrument/cqm4750device.h"
#include "instrument/uargcodec.h"
#include "simulator/usimrandom.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>

namespace qm {

namespace {

// Readings go out with the resolution of the instrument's converters; this also keeps every
// telemetry reply well inside the 128-byte payload.
double Quantize(double value, double step) {
    // Example: Quantize(1.23456, 1e-3) gives 1.235, within double rounding.
    return std::round(value / step) * step;
}

// Writes the arguments of one reply; a semicolon ends a list of data. Encoded into a scratch
// buffer first: a reply never runs past its 128 bytes, whatever the values.
class CReplyWriter {
public:
    explicit CReplyWriter(_sSimReply& reply) : m_reply(reply) {}
    // Stops encoding once fewer than 32 bytes of scratch remain, so further arguments are dropped.
    // The scratch is twice kArgScratchSize.
    template <typename T> void Put(T value, bool hex = false) {
        if (m_pos + 32 < static_cast<int>(m_scratch.size()))
            m_pos += EncodeArg(m_scratch.data() + m_pos, value, hex);
    }
    // In text mode the last encoded byte is overwritten with ';'. Then at most Payload.size()
    // bytes are copied and Length is set to that count. A reply that never calls Finish keeps the
    // length it had.
    void Finish() {
        if (ArgTextMode == 1 && m_pos > 0)
            m_scratch[static_cast<std::size_t>(m_pos - 1)] = ';';
        const int n = std::min(m_pos, static_cast<int>(m_reply.Payload.size()));
        std::memcpy(m_reply.Payload.data(), m_scratch.data(), static_cast<std::size_t>(n));
        m_reply.Length = static_cast<std::uint8_t>(n);
    }

private:
    _sSimReply& m_reply;
    std::array<std::uint8_t, 2 * kArgScratchSize> m_scratch{};
    int m_pos = 0;
};

// Reads the arguments of one request from a zero-terminated copy; remembers whether all converted.
class CRequestReader {
public:
    // The array is zero-initialised and longer than kArgScratchSize, so the bytes after a short
    // payload stay zero for CArgReader.
    CRequestReader(std::uint8_t length, const std::uint8_t* payload) : m_args(m_data.data(), length) {
        std::memcpy(m_data.data(), payload, length);
    }
    template <typename T> T Get() {
        T value{};
        m_args.Get(value);
        return value;
    }
    // Tells whether every Get so far converted; callers check it once, after all their Gets.
    bool Ok() const { return m_args.Complete(); }

private:
    std::array<std::uint8_t, kArgScratchSize + 8> m_data{};
    CArgReader m_args;
};

constexpr double kMinSetPoint = 3.0;
constexpr double kMaxSetPoint = 1000.0;

// The set point, in kelvin, that a command's temperature in degrees Celsius gives.
double SetPointOf(float celsius) {
    // Kelvin is the Celsius value plus kCelsiusOffset, held within 3 to 1000 K, so an out-of-range
    // command still sets a bounded set point.
    return std::clamp(static_cast<double>(celsius) + kCelsiusOffset, kMinSetPoint, kMaxSetPoint);
}

// The current source's mode that the two arguments of its command name (none: the command is ignored).
std::optional<TSimCurrentMode> CurrentModeOf(std::uint16_t first, std::uint16_t second) {
    // A first argument of 0 switches the source off, whatever the second. A first argument of 1
    // with 0, 1 or 2 picks DC+, DC- or AC. Any other pair gives no mode, and Handle ignores the
    // command.
    if (first == 0)
        return scmOff;
    if (first == 1 && second == 0)
        return scmDcPlus;
    if (first == 1 && second == 1)
        return scmDcMinus;
    if (first == 1 && second == 2)
        return scmAc;
    return std::nullopt;
}

// Order of a telemetry reply: six values, then for each PID channel its temperature, two values
// and its flags in hexadecimal.
void PutTelemetry(CReplyWriter& out, const _sTelemetry& record) {
    for (float value : {record.T1, record.T2, record.U, record.I, record.T3, record.T4})
        out.Put(value);
    for (const _sPidState& pid : record.Pid) {
        out.Put(pid.T);
        out.Put(pid.Value1);
        out.Put(pid.Value2);
        out.Put(pid.Flags, true);
    }
    out.Finish();
}

} // namespace

CQm4750Sim::CQm4750Sim(CSimClock& clock, _sSimConfig config, std::uint64_t seed)
    : m_clock(clock), m_config(std::move(config)), m_rng(seed) {
    // Samples beyond kMaxPositions are dropped, here and in SetConfig.
    if (m_config.Samples.size() > static_cast<std::size_t>(_sSimConfig::kMaxPositions))
        m_config.Samples.resize(_sSimConfig::kMaxPositions);
    // The model's time starts at the clock's present, so the first AdvanceTo has nothing to
    // integrate.
    m_lastMs = m_clock.NowMs();
    for (Channel& channel : m_channels) {
        channel.T = m_config.RoomTemperature;
        channel.SetPoint = m_config.RoomTemperature;
    }
    m_tm = m_config.RoomTemperature;
    if (!m_config.Samples.empty())
        m_currentMa = m_config.Samples.front().Current;
    CaptureRecord(); // frame 8 before any cycle returns the state at power-up
}

void CQm4750Sim::SetConfig(const _sSimConfig& config) {
    // Time up to now is integrated under the old description before the new one replaces it.
    AdvanceTo(m_clock.NowMs());
    m_config = config;
    if (m_config.Samples.size() > static_cast<std::size_t>(_sSimConfig::kMaxPositions))
        m_config.Samples.resize(_sSimConfig::kMaxPositions);
    // The Peltier offsets of positions that no longer hold a sample are set to zero.
    for (std::size_t p = m_config.Samples.size(); p < m_dt.size(); ++p)
        m_dt[p] = 0.0;
}

void CQm4750Sim::InjectFault(TSimFault fault, int count, std::uint8_t frameId) {
    // A count of zero or below injects nothing. Each matching frame uses up one count.
    if (count > 0)
        m_faults.push_back({fault, count, frameId});
}

void CQm4750Sim::ClearFaults() {
    m_faults.clear();
}

// --- the model -----------------------------------------------------------------------------------

void CQm4750Sim::AdvanceTo(std::int64_t nowMs) {
    // Model time never runs backwards, even if the clock does.
    nowMs = std::max(nowMs, m_lastMs);
    // Commands that reach the hardware and the end of a conversion, in the order they happen.
    for (;;) {
        // Picks the earliest due command. Among equal times the first one queued wins, since only
        // a strictly earlier time replaces it.
        auto next = m_pending.end();
        for (auto it = m_pending.begin(); it != m_pending.end(); ++it)
            if (it->AtMs <= nowMs && (next == m_pending.end() || it->AtMs < next->AtMs))
                next = it;
        std::int64_t readyMs = -1;
        // A cycle ends CycleTime after it started, unless it is ready already or simulated as
        // stuck.
        if (m_cycleStarted && !m_cycleReady && !m_cycleStuck)
            readyMs = m_cycleStartMs + static_cast<std::int64_t>(std::llround(m_config.CycleTime * 1000.0));
        const bool capture = readyMs >= 0 && readyMs <= nowMs;
        // A command due no later than the end of the conversion is applied first, so the record
        // already sees a command due in the same millisecond. Each pass handles one event and then
        // loops, because a capture can still follow a command.
        if (next != m_pending.end() && (!capture || next->AtMs <= readyMs)) {
            AdvanceUntil(next->AtMs);
            const Pending pending = *next;
            m_pending.erase(next);
            Apply(pending);
        } else if (capture) {
            // The record is what the converters saw at the end of the conversion.
            AdvanceUntil(readyMs);
            CaptureRecord();
            m_cycleReady = true;
        } else {
            break;
        }
    }
    // Once no event is left due, the model runs on to nowMs.
    AdvanceUntil(nowMs);
}

void CQm4750Sim::AdvanceUntil(std::int64_t ms) {
    // Only forward steps are taken; m_lastMs is the model's time.
    if (ms > m_lastMs) {
        AdvanceBy(static_cast<double>(ms - m_lastMs) * 1e-3);
        m_lastMs = ms;
    }
}

void CQm4750Sim::Schedule(TPending kind, double value, double delaySec) {
    // The due time is the model's time plus the delay, with a negative delay counted as zero. A
    // due time not after now takes effect at once; for example, a delay under half a millisecond
    // rounds to 0.
    const Pending pending{
        m_lastMs + static_cast<std::int64_t>(std::llround(std::max(0.0, delaySec) * 1000.0)), kind, value};
    if (pending.AtMs <= m_lastMs)
        Apply(pending);
    else
        m_pending.push_back(pending);
}

void CQm4750Sim::Apply(const Pending& pending) {
    switch (pending.Kind) {
        case TPending::Select:
            // Select, Current and Mode carry their value as a double and are cast back here.
            m_selected = static_cast<int>(pending.Value);
            break;
        case TPending::Current:
            m_currentMa = pending.Value;
            break;
        case TPending::Mode:
            m_mode = static_cast<TSimCurrentMode>(static_cast<int>(pending.Value));
            break;
    }
}

double CQm4750Sim::Target(int channel) const {
    const Channel& c = m_channels[static_cast<std::size_t>(channel)];
    // Channel 0 settles ControlOffset away from its set point. Ready compares against this target,
    // while Value1 in the record still shows the set point.
    return c.SetPoint + (channel == 0 ? m_config.ControlOffset : 0.0);
}

bool CQm4750Sim::Ready(int channel) const {
    const Channel& c = m_channels[static_cast<std::size_t>(channel)];
    // An inactive channel is never ready, and the ReadyBand limit is inclusive.
    return c.Active && std::abs(c.T - Target(channel)) <= m_config.ReadyBand;
}

void CQm4750Sim::AdvanceBy(double seconds) {
    if (seconds <= 0.0)
        return;
    AdvanceChannel(m_channels[0], Target(0), seconds, &m_tm);
    AdvanceChannel(m_channels[1], Target(1), seconds, nullptr);

    // Each position's offset relaxes toward its target with PeltierTau, in closed form. Positions
    // other than the selected one have target 0, so their offsets die away.
    const double decay = std::exp(-seconds / m_config.PeltierTau);
    for (int p = 0; p < static_cast<int>(m_dt.size()); ++p) {
        const double target = PeltierTarget(p);
        double& dt = m_dt[static_cast<std::size_t>(p)];
        dt = target + (dt - target) * decay;
    }
}

// A channel moves at the ramp limit while far from its set point, then relaxes exponentially:
// dT/dt = clamp((S - T) / tau, -v, v). The samples' mean temperature follows channel 0 with its
// own lag; both are advanced in closed form, so the step size does not matter.
void CQm4750Sim::AdvanceChannel(Channel& channel, double target, double seconds, double* sampleT) {
    // Example: StageTau 10 s and RampRate 6 K/min give v = 0.1 K/s and v*tau = 1 K. A gap of 11 K
    // is ramped for (11 - 1) / 0.1 = 100 s and then relaxes from 1 K, where the exponential's
    // slope, 1 K / 10 s, equals v.
    const double tau = m_config.StageTau;
    const double tauS = m_config.SampleTau;
    const double v = m_config.RampRate / 60.0;

    // Follower over a stretch where the channel moves linearly with slope k.
    auto followLinear = [&](double t0, double k, double h) {
        if (!sampleT)
            return;
        // Solves Ts' = (T - Ts) / tauS with T = t0 + k*t: Ts lags the ramp by k*tauS, and the
        // starting mismatch decays with e^(-h/tauS).
        const double e = std::exp(-h / tauS);
        *sampleT = (t0 + k * h) - k * tauS + (*sampleT - t0 + k * tauS) * e;
    };

    double left = seconds;
    if (channel.Active) {
        const double gap = target - channel.T;
        if (std::abs(gap) > v * tau) {
            const double k = gap > 0 ? v : -v;
            // The linear stretch lasts until the gap shrinks to v*tau or the step ends, whichever
            // comes first. When the step ends first, left drops to 0 and the exponential stretch
            // is skipped.
            const double h = std::min(left, (std::abs(gap) - v * tau) / v);
            const double t0 = channel.T;
            channel.T = t0 + k * h;
            followLinear(t0, k, h);
            left -= h;
        }
    }
    if (left <= 0.0)
        return;

    // Exponential stretch toward S (an idle channel stays where it is: D = 0).
    const double s = channel.Active ? target : channel.T;
    const double d = channel.T - s;
    const double e = std::exp(-left / tau);
    channel.T = s + d * e;
    if (sampleT) {
        const double eS = std::exp(-left / tauS);
        // With T = s + d*e^(-t/tau), the follower is s + K*e^(-t/tau) + (Ts0 - s - K)*e^(-t/tauS),
        // where K = d*tau/(tau - tauS). When the two constants lie within a millionth of each
        // other K would blow up, so the limit form with d*(t/tau)*e^(-t/tau) is used instead.
        if (std::abs(tau - tauS) < 1e-6 * tau) {
            *sampleT = s + (*sampleT - s) * eS + d * (left / tau) * e;
        } else {
            const double k = d * tau / (tau - tauS);
            *sampleT = s + k * e + (*sampleT - s - k) * eS;
        }
    }
}

double CQm4750Sim::PeltierTarget(int position) const {
    // Only the selected, mounted sample under DC current gets a nonzero target; in every other
    // case the target is 0.
    if (position != m_selected || position >= static_cast<int>(m_config.Samples.size()))
        return 0.0;
    if (m_mode != scmDcPlus && m_mode != scmDcMinus)
        return 0.0;
    const _sSimSample& s = m_config.Samples[static_cast<std::size_t>(position)];
    const double sign = m_mode == scmDcPlus ? 1.0 : -1.0;
    // Alpha at the sample temperature, times that temperature, times the current in amperes, over
    // the sample's conductance plus half the wires' conductance. DC- reverses the sign.
    const double conductance = s.SampleConductance(m_tm) + s.WireConductance() / 2.0;
    return sign * s.Alpha.At(m_tm) * m_tm * (m_currentMa * 1e-3) / conductance;
}

void CQm4750Sim::GetReadings(double& t1, double& t2, double& u, double& i) {
    AdvanceTo(m_clock.NowMs());
    Readings(t1, t2, u, i);
}

void CQm4750Sim::Readings(double& t1, double& t2, double& u, double& i) const {
    // An empty position still gives temperatures, but no voltage or current.
    const bool mounted = m_selected < static_cast<int>(m_config.Samples.size());
    const double dt = m_dt[static_cast<std::size_t>(m_selected)];
    // T1 and T2 lie symmetrically around the sample temperature, so T1 - T2 = Gradient + dt.
    t1 = m_tm + m_config.Gradient / 2.0 + dt / 2.0;
    t2 = m_tm - m_config.Gradient / 2.0 - dt / 2.0;
    u = 0.0;
    i = 0.0;
    if (!mounted || m_mode == scmOff)
        return;
    const _sSimSample& s = m_config.Samples[static_cast<std::size_t>(m_selected)];
    const double i0 = m_currentMa * 1e-3;
    // Ohmic voltage at the present current. In DC modes the term Alpha*dt is added; in AC it is
    // left out. The result is reported in microvolts.
    double volts = i0 * s.Resistance(m_tm);
    if (m_mode != scmAc)
        volts += s.Alpha.At(m_tm) * dt;
    u = volts * 1e6;
    i = m_currentMa;
}

double CQm4750Sim::GetStageTemperature() {
    return GetChannelTemperature(0);
}

double CQm4750Sim::GetChannelTemperature(int channel) {
    AdvanceTo(m_clock.NowMs());
    // A channel outside 0..1 is clamped, so -1 reads channel 0 and 5 reads channel 1.
    return m_channels[static_cast<std::size_t>(std::clamp(channel, 0, 1))].T;
}

double CQm4750Sim::GetSampleTemperature() {
    AdvanceTo(m_clock.NowMs());
    return m_tm;
}

int CQm4750Sim::GetSelectedPosition() {
    AdvanceTo(m_clock.NowMs());
    return m_selected;
}

TSimCurrentMode CQm4750Sim::GetCurrentMode() {
    AdvanceTo(m_clock.NowMs());
    return m_mode;
}

double CQm4750Sim::GetSourceCurrent() {
    AdvanceTo(m_clock.NowMs());
    return m_currentMa;
}

double CQm4750Sim::GetPeltierDelta(int position) {
    AdvanceTo(m_clock.NowMs());
    if (position < 0 || position >= static_cast<int>(m_dt.size()))
        return 0.0;
    return m_dt[static_cast<std::size_t>(position)];
}

// Box-Muller over splitmix64: the same sequence for a seed with every compiler and library.
double CQm4750Sim::Gaussian() {
    // uniform in (0, 1)
    auto next = [this] { return (static_cast<double>(SplitMix64(m_rng) >> 11) + 0.5) * 0x1.0p-53; };
    // next() keeps the top 53 bits and adds half a step, so u1 is never 0 and log(u1) stays
    // finite.
    const double u1 = next();
    const double u2 = next();
    // One normal value per call: the sine partner is discarded, so each call draws two uniforms.
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

void CQm4750Sim::CaptureRecord() {
    double t1 = 0, t2 = 0, u = 0, i = 0;
    Readings(t1, t2, u, i);
    // Noise goes on T1, T2 and U only. The current and the PID values are exact apart from
    // quantising.
    if (m_noise) {
        t1 += Gaussian() * m_config.NoiseT;
        t2 += Gaussian() * m_config.NoiseT;
        u += Gaussian() * m_config.NoiseU;
    }
    auto celsius = [](double kelvin) { return static_cast<float>(Quantize(kelvin - kCelsiusOffset, 1e-4)); };
    m_record.T1 = celsius(t1);
    m_record.T2 = celsius(t2);
    m_record.U = static_cast<float>(Quantize(u, 1e-3));
    m_record.I = static_cast<float>(Quantize(i, 1e-3));
    m_record.T3 = celsius(m_tm);
    m_record.T4 = celsius(m_config.RoomTemperature);
    for (std::size_t c = 0; c < 2; ++c) {
        const Channel& channel = m_channels[c];
        _sPidState& pid = m_record.Pid[c];
        pid.T = celsius(channel.T);
        // Value1: the set point; Value2: heater output in percent, a rough picture of the effort.
        pid.Value1 =
            channel.Active ? static_cast<float>(Quantize(channel.SetPoint - kCelsiusOffset, 0.01)) : 0.0f;
        // Example: a set point 2 K above the channel gives 50 + 20 = 70 %. A set point 5 K or more
        // above gives 100 %, and 5 K or more below gives 0 %.
        pid.Value2 = channel.Active
                         ? static_cast<float>(Quantize(
                               std::clamp(50.0 + 10.0 * (channel.SetPoint - channel.T), 0.0, 100.0), 0.1))
                         : 0.0f;
        pid.Flags = ChannelFlags(static_cast<int>(c));
    }
}

std::uint8_t CQm4750Sim::ChannelFlags(int channel) const {
    const Channel& c = m_channels[static_cast<std::size_t>(channel)];
    if (!c.Active)
        return 0;
    std::uint8_t flags = PID_ACTIVE;
    if (Target(channel) > c.T)
        flags |= PID_HEAT;
    // While a hold runs, the flag shows the snapshot that HoldReadyFlags took; after it ends, the
    // live Ready.
    if (m_lastMs < m_readyHeldUntilMs ? m_readyHeld[static_cast<std::size_t>(channel)] : Ready(channel))
        flags |= PID_READY;
    return flags;
}

// A new set point: the flags keep showing what they show now for ReadyDelay.
void CQm4750Sim::HoldReadyFlags() {
    // A hold already running keeps its snapshot and only has its end moved, so several set points
    // in quick succession still show the state from before the first one.
    if (m_lastMs >= m_readyHeldUntilMs)
        for (int c = 0; c < 2; ++c)
            m_readyHeld[static_cast<std::size_t>(c)] = Ready(c);
    m_readyHeldUntilMs = m_lastMs + static_cast<std::int64_t>(std::llround(m_config.ReadyDelay * 1000.0));
}

std::uint8_t CQm4750Sim::StatusB() const {
    // The selected position sits in the low bits, and the no-vacuum bit is added while vacuum loss
    // is simulated. The mask drops any higher bits of m_selected.
    return static_cast<std::uint8_t>((m_selected & STATUSB_SAMPLE_MASK) |
                                     (m_vacuumLost ? STATUSB_NO_VACUUM : 0));
}

std::uint8_t CQm4750Sim::CycleState() const {
    if (!m_cycleStarted)
        return CYCLE_IDLE;
    if (m_cycleReady)
        return CYCLE_READY;
    // Running states step through 1 to 6 in equal sixths of CycleTime. Example: with CycleTime 1.2
    // s, 500 ms in gives 500*6/1200 = 2, so state 3. The max keeps a zero cycle time from dividing
    // by zero.
    const double cycleMs = std::max(1.0, m_config.CycleTime * 1000.0);
    const auto step =
        static_cast<std::int64_t>(static_cast<double>(m_lastMs - m_cycleStartMs) * 6.0 / cycleMs);
    return static_cast<std::uint8_t>(1 + step % 6); // a stuck cycle keeps running through 1..6
}

// --- frames -------------------------------------------------------------------------------------

bool CQm4750Sim::HandleFrame(std::uint8_t id, std::uint8_t length, const std::uint8_t* payload,
                             _sSimReply& reply) {
    // The model is brought to now before the fault lookup and the command, so a command is
    // scheduled from the present time.
    AdvanceTo(m_clock.NowMs());

    std::optional<TSimFault> fault;
    // Uses the first fault aimed at this frame or at any frame (FrameId 0). Its count goes down by
    // one and it is removed at zero, so later faults in the list wait their turn.
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        if (it->FrameId == 0 || it->FrameId == id) {
            fault = it->Kind;
            if (--it->Count <= 0)
                m_faults.erase(it);
            break;
        }
    }

    // Reset so that Handle starts from an empty reply. Commands that write nothing reply with
    // length 0.
    reply = _sSimReply{};
    Handle(id, length, payload, reply); // a lost reply still leaves the command carried out
    reply.StatusA = 0;
    reply.StatusB = StatusB();
    // false tells the caller to send nothing for this request.
    if (fault == sfNoReply)
        return false;
    // The id differs from the request's in one bit, so the reply belongs to another frame.
    if (fault == sfWrongId)
        reply.Id = static_cast<std::uint8_t>(id ^ 0x40);
    if (fault == sfGarbled) {
        static constexpr char kNoise[] = "?#x";
        // Replaces whatever payload the command wrote with three fixed bytes.
        reply.Payload = {};
        std::memcpy(reply.Payload.data(), kNoise, 3);
        reply.Length = 3;
    }
    return true;
}

void CQm4750Sim::Handle(std::uint8_t id, std::uint8_t length, const std::uint8_t* payload,
                        _sSimReply& reply) {
    reply.Id = id;
    CRequestReader request(length, payload);
    CReplyWriter out(reply);
    switch (id) {
        case fiSetSampleCurrent: {
            // The first argument is read and not used. The current is clamped to 0..1000 before it
            // is scheduled.
            request.Get<std::uint16_t>();
            const float current = request.Get<float>();
            if (request.Ok())
                Schedule(TPending::Current, std::clamp(static_cast<double>(current), 0.0, 1000.0),
                         m_config.CurrentDelay);
            break;
        }
        case fiStartCycle:
            // A new start restarts the conversion even while one is running. The record from the
            // previous cycle stays readable until this one ends.
            m_cycleStarted = true;
            m_cycleReady = false;
            m_cycleStartMs = m_lastMs;
            break;
        case fiSetCurrentSource: {
            const auto first = request.Get<std::uint16_t>();
            const auto second = request.Get<std::uint16_t>();
            if (const std::optional<TSimCurrentMode> mode = CurrentModeOf(first, second);
                request.Ok() && mode)
                Schedule(TPending::Mode, *mode, m_config.CurrentDelay);
            break;
        }
        case fiReadCycleState:
            // The cycle state, then four zero bytes, all in hexadecimal.
            out.Put(CycleState(), true);
            for (int b = 0; b < 4; ++b)
                out.Put<std::uint8_t>(0, true);
            out.Finish();
            break;
        case fiReadTelemetry:
            // Sends the record captured at the end of the last cycle, not live readings.
            PutTelemetry(out, m_record);
            break;
        case fiSelectSample: {
            const auto position = request.Get<std::uint8_t>();
            // Any position below kMaxPositions may be selected; an empty one reads no voltage.
            if (request.Ok() && position < _sSimConfig::kMaxPositions)
                Schedule(TPending::Select, position, m_config.RelayDelay);
            break;
        }
        case fiSetPid: {
            // The second byte and the second float are read only so that Ok can tell whether the
            // list was complete.
            const auto channel = request.Get<std::uint8_t>();
            request.Get<std::uint8_t>();
            const float celsius = request.Get<float>();
            request.Get<float>();
            if (request.Ok() && channel < 2) {
                // The snapshot is taken before the set point changes, so the held flags show the
                // old state.
                HoldReadyFlags();
                m_channels[channel].SetPoint = SetPointOf(celsius);
                m_channels[channel].Active = true;
            }
            break;
        }
        case fiSetTemperature: {
            const float celsius = request.Get<float>();
            if (request.Ok()) {
                HoldReadyFlags();
                m_channels[0].SetPoint = SetPointOf(celsius);
                m_channels[0].Active = true;
            }
            break;
        }
        default: // frame 16 and frames this instrument does not know: acknowledged, nothing changes
            break;
    }
}

} // namespace qm
