/*
 * Exercises the built-in instrument simulator through the real device driver on a virtual clock.
 * The tests cover the port link's interface list, the stage and sample thermal response, command
 * delays, cycle states, mode-dependent current and Peltier difference, seeded noise, injected
 * faults, the binary argument form, parsing of the simulator description, and clock behaviour.
 * Bench wires a CVirtualClock into a CSimPortLink whose simulator the CQm4750Device talks to.
 * Simulated time moves only when a test calls clock.Advance, so every timing check is
 * deterministic. Bench::Record runs one whole acquisition cycle and moves time on by one second.
 */
#include "evaluation/ccalccore.h"
#include "instrument/cqm4750device.h"
#include "model/csample.h"
#include "simulator/csimlink.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace qm;

namespace {

// The instrument as the program sees it: device, program link, simulator, virtual clock.
struct Bench {
    // Members initialise in declaration order: the link's constructor takes the clock, and the
    // device takes the link, so this order must stay.
    CVirtualClock clock;
    CSimPortLink link;
    CQm4750Device device{link};

    // The seed feeds the simulator's noise. The constructor opens interface 0, the built-in
    // simulator, and reports a failed open through EXPECT rather than stopping.
    explicit Bench(std::uint64_t seed = 1, _sSimConfig config = _sSimConfig::Defaults())
        : link(clock, std::move(config), seed) {
        EXPECT_TRUE(device.Open(0));
    }
    CQm4750Sim& sim() { return link.GetSimulator(); }

    // One acquisition cycle: start it, let it complete, read the record.
    _sTelemetry Record() {
        EXPECT_TRUE(device.StartCycle(0));
        // The cycle finishes within 200 ms (see CycleStates), so after one second it must be
        // ready. As a result, every Record call advances the simulation by exactly 1 s.
        clock.Advance(1000);
        std::array<std::uint8_t, 5> state{};
        EXPECT_TRUE(device.ReadCycleState(state));
        EXPECT_EQ(state[0], CYCLE_READY);
        _sTelemetry t;
        EXPECT_TRUE(device.ReadTelemetry(0, t));
        return t;
    }
    std::uint8_t CycleState() {
        std::array<std::uint8_t, 5> state{};
        EXPECT_TRUE(device.ReadCycleState(state));
        // Only the low four bits of the first byte hold the cycle state; Record compares the whole
        // byte with CYCLE_READY instead.
        return state[0] & 0x0F;
    }
};

TEST(SimPortLink, ListsTheBuiltInSimulatorFirst) {
    CVirtualClock clock;
    CSimPortLink link(clock);
    // Starting at -2 shows that GetIntrCount really wrote the count.
    std::int32_t count = -2;
    link.GetIntrCount(count);
    EXPECT_EQ(count, 1);
    char text[CFrameLink::kDescriptionSize] = {};
    link.GetIntrDescription(0, text);
    EXPECT_STREQ(text, "Built-in simulator");

    // a later endpoint joins the list behind it
    auto second = std::make_unique<CSimLink>(link.GetSimulator());
    // AddInterface returns the new entry's index, which places it behind the simulator at 0.
    EXPECT_EQ(link.AddInterface("TCP 127.0.0.1:4750", std::move(second)), 1);
    link.GetIntrCount(count);
    EXPECT_EQ(count, 2);
    std::memset(text, 0, sizeof text);
    link.GetIntrDescription(1, text);
    EXPECT_STREQ(text, "TCP 127.0.0.1:4750");
    std::memset(text, 0, sizeof text);
    // An index past the end of the list leaves the text empty.
    link.GetIntrDescription(2, text);
    EXPECT_STREQ(text, "");

    const std::uint8_t payload[] = "0 ";
    // Sending before any OpenIntr fails, and so does opening index 2, which is past the end of the
    // list.
    EXPECT_FALSE(link.TxFrame(5, 2, payload)); // nothing open
    EXPECT_FALSE(link.OpenIntr(2));
    EXPECT_TRUE(link.OpenIntr(0));
    EXPECT_TRUE(link.TxFrame(5, 2, payload));
    // Opening another index while one is open switches to it instead of failing.
    EXPECT_TRUE(link.OpenIntr(1)); // moves the connection
    EXPECT_EQ(link.GetOpenIndex(), 1);
    EXPECT_TRUE(link.CloseIntr());
    EXPECT_EQ(link.GetOpenIndex(), -1);
    // A second close, with nothing open, still returns true.
    EXPECT_TRUE(link.CloseIntr());
}

TEST(Simulator, ReachesTheSetPointWithRampLimitAndReadyFlag) {
    Bench b;
    _sTelemetry t = b.Record();
    EXPECT_EQ(t.Pid[0].Flags, 0); // idle before any set point
    // With the default description, the stage starts at 296.16 K, and the record shows that before
    // any set point is given.
    EXPECT_NEAR(t.Pid[0].T, 296.16f, 1e-3);

    ASSERT_TRUE(b.device.SetTemperature(320.0f));
    t = b.Record();
    EXPECT_EQ(t.Pid[0].Flags, PID_ACTIVE | PID_HEAT);
    // far from the set point the stage moves at the ramp limit, 10 K/min
    b.clock.Advance(59'000);
    EXPECT_NEAR(b.sim().GetStageTemperature(), 296.16 + 10.0, 1e-9);

    int seconds = 60;
    // Each Record adds one simulated second, so seconds counts the time until PID_READY; the loop
    // stops at 3600. The ramp from 296.16 K to 320 K alone takes about 143 s at 10 K/min, and
    // settling takes the rest.
    while (!(b.Record().Pid[0].Flags & PID_READY) && seconds < 3600)
        ++seconds;
    EXPECT_GT(seconds, 200);
    EXPECT_LT(seconds, 600);
    EXPECT_NEAR(b.sim().GetStageTemperature(), 320.0, 0.1);

    // the samples lag behind the stage, then settle
    EXPECT_LT(b.sim().GetSampleTemperature(), b.sim().GetStageTemperature() - 0.05);
    // Ten more minutes let the sample temperature catch up with the stage.
    b.clock.Advance(600'000);
    t = b.Record();
    EXPECT_NEAR(b.sim().GetSampleTemperature(), 320.0, 1e-3);
    EXPECT_NEAR(t.Pid[0].T, 320.0f, 2e-3);
    // Here the mean of T1 and T2 must agree with the settled set point within 10 mK.
    EXPECT_NEAR((t.T1 + t.T2) / 2, 320.0f, 0.01);

    // cooling below: heat flag clears
    ASSERT_TRUE(b.device.SetPid(0, 300.0f, 2.0f));
    b.clock.Advance(1000);
    // With the set point below the stage temperature, only PID_ACTIVE remains set.
    EXPECT_EQ(b.Record().Pid[0].Flags, PID_ACTIVE);
}

// A real instrument's pace: the relay, the current source and the set point flag act late, and
// the control channel settles beside its set point (and says it has reached it there).
TEST(Simulator, CommandsActAsLateAsTheDescriptionSays) {
    // The delays are in seconds, and Record takes one record a second, so each delay maps to a
    // count of records.
    _sSimConfig config = _sSimConfig::Defaults();
    config.RelayDelay = 2.0;
    config.CurrentDelay = 3.0;
    config.ReadyDelay = 2.0;
    config.ControlOffset = 1.5;
    Bench b(1, config);
    b.sim().SetNoise(false);
    ASSERT_TRUE(b.device.SetTemperature(300.0f));
    b.clock.Advance(3'600'000);
    _sTelemetry t = b.Record();
    EXPECT_EQ(t.Pid[0].Flags, PID_ACTIVE | PID_READY);
    // The control channel settles ControlOffset above the set point (300 + 1.5 = 301.5 K), yet
    // PID_READY is set there.
    EXPECT_NEAR(t.Pid[0].T, 301.5f, 1e-3);
    // Value1 carries the set point as commanded, converted to Celsius.
    EXPECT_NEAR(t.Pid[0].Value1, 300.0f - kCelsiusOffset, 1e-3); // the set point as commanded

    // A record a second (each taken 0.2 s after its cycle starts, read 0.8 s later).
    ASSERT_TRUE(b.device.SetTemperature(320.0f));
    ASSERT_TRUE(b.device.SelectSample(1));
    ASSERT_TRUE(b.device.SetSampleCurrent(50.0f));
    ASSERT_TRUE(b.device.SetMode(1));
    struct Seen {
        bool ready;
        int position;
        float current;
    };
    // One entry per record: the relay shows the new position from the second record, the ready
    // flag clears from the third, and the 50 mA current appears in the fourth.
    const Seen expected[] = {{true, 0, 0.0f}, {true, 1, 0.0f}, {false, 1, 0.0f}, {false, 1, 50.0f}};
    for (const Seen& e : expected) {
        t = b.Record();
        EXPECT_EQ((t.Pid[0].Flags & PID_READY) != 0, e.ready);
        EXPECT_EQ(t.StatusB & STATUSB_SAMPLE_MASK, e.position);
        EXPECT_EQ(t.I, e.current);
    }
    b.clock.Advance(3'600'000);
    t = b.Record();
    EXPECT_EQ(t.Pid[0].Flags & PID_READY, PID_READY);
    // After an hour the new set point is reached: 320 K plus the 1.5 K offset.
    EXPECT_NEAR(t.Pid[0].T, 321.5f, 1e-3);

    // Without delays every command shows in the next record.
    config.RelayDelay = config.CurrentDelay = config.ReadyDelay = 0.0;
    // SetConfig replaces the description of the running simulator. With zero delays, position 2
    // and the zero current of mode 0 appear in the very next record.
    b.sim().SetConfig(config);
    ASSERT_TRUE(b.device.SelectSample(2));
    ASSERT_TRUE(b.device.SetMode(0));
    t = b.Record();
    EXPECT_EQ(t.StatusB & STATUSB_SAMPLE_MASK, 2);
    EXPECT_EQ(t.I, 0.0f);
}

// The model's state after 900 s must not depend on how the time was split: one 900 s step and 900
// one-second steps agree to 1e-9.
TEST(Simulator, AdvancesTheSameInOneStepOrInMany) {
    CVirtualClock a, b;
    CQm4750Sim one(a), many(b);
    for (CQm4750Sim* sim : {&one, &many}) {
        _sSimReply reply;
        const std::uint8_t setPoint[] = "-40 ";
        // Both simulators get the same text-form set point frame directly, bypassing the device
        // driver.
        sim->HandleFrame(fiSetTemperature, 4, setPoint, reply);
    }
    a.Advance(900'000);
    for (int i = 0; i < 900; ++i) {
        b.Advance(1000);
        // The reading brings `many` up to date with its clock after each one-second step, while
        // `one` is brought up to date once, in the checks below.
        many.GetSampleTemperature();
    }
    EXPECT_NEAR(one.GetStageTemperature(), many.GetStageTemperature(), 1e-9);
    EXPECT_NEAR(one.GetSampleTemperature(), many.GetSampleTemperature(), 1e-9);
}

TEST(Simulator, CycleStates) {
    Bench b;
    EXPECT_EQ(b.CycleState(), CYCLE_IDLE);
    ASSERT_TRUE(b.device.StartCycle(0));
    // Right after a start the state is 1. After 100 ms it lies strictly between 1 and 7, and after
    // 200 ms it is ready.
    EXPECT_EQ(b.CycleState(), 1);
    b.clock.Advance(100);
    const std::uint8_t running = b.CycleState();
    EXPECT_GT(running, 1);
    EXPECT_LT(running, 7);
    b.clock.Advance(100);
    EXPECT_EQ(b.CycleState(), CYCLE_READY);
    b.clock.Advance(5000);
    EXPECT_EQ(b.CycleState(), CYCLE_READY); // stays ready until the next start

    // the record is what the converters saw at the end of the conversion
    ASSERT_TRUE(b.device.SetTemperature(350.0f));
    ASSERT_TRUE(b.device.StartCycle(0));
    b.clock.Advance(60'000);
    _sTelemetry t;
    ASSERT_TRUE(b.device.ReadTelemetry(0, t));
    // The record holds the temperature at the end of the conversion, not at the time of reading.
    // At 10 K/min, 0.2 s of ramp gives 10 / 60 × 0.2 = 0.2 / 6 ≈ 0.033 K, even though the record
    // is read 60 s later.
    EXPECT_NEAR(t.Pid[0].T, 296.16f + 0.2f / 6.0f, 1e-3);

    // While stuck, the cycle stays in a running state from 1 to 6; 20 steps of 250 ms cover 5 s.
    b.sim().SetCycleStuck(true);
    ASSERT_TRUE(b.device.StartCycle(0));
    for (int i = 0; i < 20; ++i) {
        b.clock.Advance(250);
        const std::uint8_t s = b.CycleState();
        EXPECT_TRUE(s >= 1 && s <= 6) << int(s);
    }
    b.sim().SetCycleStuck(false);
    // Releasing the stuck cycle lets it finish at once, without advancing the clock.
    EXPECT_EQ(b.CycleState(), CYCLE_READY);
}

// A settled, noise-free point in the four modes evaluates back to the material at Tm.
TEST(Simulator, SettledModesEvaluateBackToTheMaterial) {
    // For each temperature and each described sample position, a fresh noise-free bench settles
    // for an hour. The four modes are then measured, and the evaluation is checked against the
    // material's own values.
    const _sSimConfig config = _sSimConfig::Defaults();
    for (double kelvin : {300.0, 350.0, 230.0}) {
        for (int position = 0; position < static_cast<int>(config.Samples.size()); ++position) {
            SCOPED_TRACE(testing::Message() << kelvin << " K, position " << position);
            Bench b;
            b.sim().SetNoise(false);
            const _sSimSample& material = config.Samples[static_cast<std::size_t>(position)];
            CSample sample;
            // ApplySimSample copies the described material's size and current into the CSample
            // that the evaluation uses.
            ApplySimSample(material, position, sample);
            ASSERT_TRUE(b.device.SelectSample(static_cast<std::uint8_t>(position)));
            ASSERT_TRUE(b.device.SetSampleCurrent(static_cast<float>(sample.GetCurrent(usMilli))));
            ASSERT_TRUE(b.device.SetTemperature(static_cast<float>(kelvin)));
            b.clock.Advance(3'600'000);

            _sMeasurePoint wire, exact;
            wire.pSample = exact.pSample = &sample;
            // The modes run in the order 0, 1, 3, 2, and each gets 200 s to settle before its
            // record is taken.
            for (int mode : {0, 1, 3, 2}) {
                ASSERT_TRUE(b.device.SetMode(mode));
                b.clock.Advance(200'000);
                const _sTelemetry t = b.Record();
                // wire holds the float values from the telemetry record, while exact holds the
                // simulator's own double readings from GetReadings.
                wire.Mode[static_cast<std::size_t>(mode)] = {true, t.T1, t.T2, t.U, t.I};
                _sModeData& m = exact.Mode[static_cast<std::size_t>(mode)];
                m.bMeasured = true;
                b.sim().GetReadings(m.dT1, m.dT2, m.dU, m.dI);
            }
            const double tm = b.sim().GetSampleTemperature();
            // The material's Alpha may be negative (a description may give -180), so the evaluated
            // Alpha is compared with its magnitude.
            const double alpha = std::abs(material.Alpha.At(tm));
            const double sigma = material.Sigma.At(tm);
            const double kappa = material.Kappa.At(tm);

            const CCalcCore calc(&exact);
            EXPECT_NEAR(calc.GetTavr(), tm, 1e-9);
            EXPECT_NEAR(calc.GetAlpha() / alpha, 1.0, 1e-9);
            EXPECT_NEAR(calc.GetSigma() / sigma, 1.0, 1e-9);
            EXPECT_NEAR(calc.GetKappaCorr() / kappa, 1.0, 1e-5); // three correction rounds
            // Z corrected for the wires is the material's own figure of merit
            EXPECT_NEAR(calc.GetZCorr() / (alpha * alpha * sigma / kappa), 1.0, 1e-2);

            // the same through the wire: six significant digits and 0.1 mK resolution
            const CCalcCore viaWire(&wire);
            // The wire values are rounded, so the tolerances widen from 1e-9 to 5e-4 for Alpha and
            // Sigma and to 1e-3 for KappaCorr.
            EXPECT_NEAR(viaWire.GetAlpha() / alpha, 1.0, 5e-4);
            EXPECT_NEAR(viaWire.GetSigma() / sigma, 1.0, 5e-4);
            EXPECT_NEAR(viaWire.GetKappaCorr() / kappa, 1.0, 1e-3);
        }
    }
}

TEST(Simulator, ModesDriveCurrentVoltageAndPeltierDifference) {
    Bench b;
    b.sim().SetNoise(false);
    ASSERT_TRUE(b.device.SetSampleCurrent(40.0f));
    ASSERT_TRUE(b.device.SetMode(1));
    b.clock.Advance(1000); // the current source settles
    b.clock.Advance(3000); // one Peltier time constant
    // After one time constant, a first-order approach reaches 1 - e^-1 ≈ 63.2 % of its final
    // value, which is checked against the value 60 s later.
    const double target = b.sim().GetPeltierDelta(0);
    b.clock.Advance(60'000);
    const double settled = b.sim().GetPeltierDelta(0);
    EXPECT_NEAR(target / settled, 1.0 - std::exp(-1.0), 1e-9);
    EXPECT_GT(settled, 0.5);
    EXPECT_EQ(b.sim().GetPeltierDelta(1), 0.0); // only the selected sample carries current

    _sTelemetry t = b.Record();
    EXPECT_FLOAT_EQ(t.I, 40.0f);
    // Without current, T1 - T2 is 0.02 K (seen in mode 0 below); in mode 1 the Peltier difference
    // adds to that offset.
    EXPECT_NEAR(t.T1 - t.T2, 0.02 + settled, 1e-3);
    ASSERT_TRUE(b.device.SetMode(2));
    b.clock.Advance(60'000);
    // Mode 2 reverses the current, so the settled difference flips sign with the same size.
    EXPECT_NEAR(b.sim().GetPeltierDelta(0), -settled, 1e-6);
    ASSERT_TRUE(b.device.SetMode(0));
    b.clock.Advance(60'000);
    t = b.Record();
    // Mode 0 drives no current and reads no voltage.
    EXPECT_EQ(t.I, 0.0f);
    EXPECT_EQ(t.U, 0.0f);
    EXPECT_NEAR(t.T1 - t.T2, 0.02, 1e-3);

    // an empty position: no current, no voltage
    ASSERT_TRUE(b.device.SelectSample(3));
    ASSERT_TRUE(b.device.SetMode(1));
    b.clock.Advance(1000); // relay and current source settle
    t = b.Record();
    EXPECT_EQ(t.StatusB & STATUSB_SAMPLE_MASK, 3);
    EXPECT_EQ(t.I, 0.0f);
}

TEST(Simulator, NoiseIsRepeatableForASeed) {
    auto run = [](std::uint64_t seed) {
        Bench b(seed);
        // Mode 3 is held for 60 s before the 20 records are read, so the spread below comes from
        // the noise rather than from settling.
        b.device.SetMode(3);
        b.clock.Advance(60'000);
        std::vector<float> values;
        for (int i = 0; i < 20; ++i) {
            const _sTelemetry t = b.Record();
            values.insert(values.end(), {t.T1, t.T2, t.U});
        }
        return values;
    };
    const auto first = run(7);
    // The same seed gives bit-identical sequences; another seed gives different ones.
    EXPECT_EQ(first, run(7));
    EXPECT_NE(first, run(8));
    // a few mK and a fraction of a uV
    float spreadT = 0, spreadU = 0;
    // values holds one triple (T1, T2, U) per record. Stepping by 3 compares each record's T1 and
    // U with those of the first record.
    for (std::size_t i = 3; i < first.size(); i += 3) {
        spreadT = std::max(spreadT, std::abs(first[i] - first[0]));
        spreadU = std::max(spreadU, std::abs(first[i + 2] - first[2]));
    }
    EXPECT_GT(spreadT, 0.0f);
    EXPECT_LT(spreadT, 0.02f);
    EXPECT_GT(spreadU, 0.0f);
    EXPECT_LT(spreadU, 2.0f);
}

TEST(Simulator, InjectedFaults) {
    Bench b;
    b.sim().InjectFault(sfNoReply);
    EXPECT_FALSE(b.device.StartCycle(0));
    // A lost reply sets both ERR_RX and ERR_RETRY.
    EXPECT_EQ(b.device.GetErrorFlags(), ERR_RX | ERR_RETRY);
    EXPECT_EQ(b.CycleState(), 1); // the command was carried out; only its reply was lost

    b.sim().InjectFault(sfWrongId);
    std::array<std::uint8_t, 5> state{};
    EXPECT_FALSE(b.device.ReadCycleState(state));
    // Without a frame id, the fault hits the very next exchange, here the cycle state read.
    EXPECT_EQ(b.device.GetErrorFlags(), ERR_ID);

    // a fault aimed at one frame id waits for it
    b.sim().InjectFault(sfGarbled, 1, fiReadTelemetry);
    b.clock.Advance(1000);
    // The cycle state read is not a telemetry frame, so the targeted fault lets it pass.
    EXPECT_EQ(b.CycleState(), CYCLE_READY);
    _sTelemetry t;
    t.T1 = -1.0f;
    EXPECT_FALSE(b.device.ReadTelemetry(0, t));
    EXPECT_EQ(b.device.GetErrorFlags(), ERR_DATA);
    // A garbled reply sets ERR_DATA and leaves t untouched (T1 stays -1). The count of 1 garbles
    // only one reply, so the next read succeeds.
    EXPECT_EQ(t.T1, -1.0f);
    EXPECT_TRUE(b.device.ReadTelemetry(0, t));

    b.sim().SetVacuumLost(true);
    EXPECT_EQ(b.Record().StatusB & STATUSB_NO_VACUUM, STATUSB_NO_VACUUM);
    b.sim().SetVacuumLost(false);
    EXPECT_EQ(b.Record().StatusB & STATUSB_NO_VACUUM, 0);
}

TEST(Simulator, AnswersInTheBinaryFormToo) {
    // ArgTextMode is global: 0 selects the binary argument form. The inner block destroys the
    // Bench before the mode is set back to 1 for the tests that follow.
    ArgTextMode = 0;
    {
        Bench b;
        b.device.SetTemperature(310.0f);
        const _sTelemetry t = b.Record();
        EXPECT_EQ(t.Pid[0].Flags, PID_ACTIVE | PID_HEAT);
        EXPECT_NEAR(t.T1, 296.17f, 0.02);
    }
    ArgTextMode = 1;
}

TEST(SimConfig, ReadsTheDescriptionFile) {
    _sSimConfig config;
    // Key names ignore case ("rampRate"), spaces around '=' are optional, and ';' starts a
    // trailing comment.
    const CResult r = ParseSimConfig("[Simulator]\n"
                                     "StageTau = 30\n"
                                     "rampRate=20\n"
                                     "NoiseT = 0\n"
                                     "RelayDelay = 2.5\nCurrentDelay = 0\nReadyDelay = 3\n"
                                     "ControlOffset = -0.5\n"
                                     "[Sample0]\n"
                                     "Name = Test pellet\n"
                                     "A = 2\nB = 3\nL = 5\n"
                                     "WireL = 0\nWireD = 0\n"
                                     "Current = 25 ; mA, a comment after the value\n"
                                     "Alpha = -180\nAlphaTc = 0.001\n"
                                     "Sigma = 2e4\nKappa = 1.2\n"
                                     "[Sample1]\n",
                                     config);
    ASSERT_TRUE(r.Ok) << r.Message;
    EXPECT_EQ(config.StageTau, 30.0);
    EXPECT_EQ(config.RampRate, 20.0);
    EXPECT_EQ(config.NoiseT, 0.0);
    EXPECT_EQ(config.SampleTau, 30.0); // untouched keys keep the defaults
    EXPECT_EQ(config.RelayDelay, 2.5);
    EXPECT_EQ(config.CurrentDelay, 0.0);
    EXPECT_EQ(config.ReadyDelay, 3.0);
    EXPECT_EQ(config.ControlOffset, -0.5);
    ASSERT_EQ(config.Samples.size(), 2u);
    const _sSimSample& s = config.Samples[0];
    EXPECT_EQ(s.Name, "Test pellet");
    EXPECT_EQ(s.A, 2.0);
    EXPECT_EQ(s.Current, 25.0);
    // Alpha is given in µV/K and stored in V/K: -180 becomes -180e-6.
    EXPECT_DOUBLE_EQ(s.Alpha.At300, -180e-6);
    // AlphaTc scales Alpha linearly from 300 K: At(310) = At300 × (1 + 0.001 × 10) = At300 × 1.01.
    EXPECT_DOUBLE_EQ(s.Alpha.At(310.0), -180e-6 * 1.01);
    // With WireL and WireD both zero, the wires conduct no heat.
    EXPECT_EQ(s.WireConductance(), 0.0);
    EXPECT_EQ(config.Samples[1].Name, "Sample1");
    // A section with no keys gets the section name as its name and the default sample's values.
    EXPECT_DOUBLE_EQ(config.Samples[1].Alpha.At300, 200e-6); // a bare section is the default sample

    CSample sample;
    ApplySimSample(s, 0, sample);
    EXPECT_DOUBLE_EQ(sample.GetB(usMilli), 3.0);
    EXPECT_DOUBLE_EQ(sample.GetCurrent(usMilli), 25.0);
    EXPECT_TRUE(sample.GetUse());
}

TEST(SimConfig, RefusesBadDescriptions) {
    const struct {
        const char* Text;
        const char* Message;
    } cases[] = {
        {"[Simulator]\nStageTauu = 3\n", "[Simulator] StageTauu: unknown key"},
        {"[Sample0]\nA = wide\n", "[Sample0] A = \"wide\": not a number"},
        {"[Sample0]\nL = 0\n", "[Sample0] L = 0: must be above 0"},
        {"[Sample0]\nSigma = -5\n", "must be above 0"},
        {"[Sample0]\n[Sample2]\n", "[Sample2] without [Sample1]"},
        {"[Sample4]\n", "[Sample4]: unknown section"},
        {"[Simulator]\nCycleTime = 1e400\n", "not a number"},
        {"[Simulator]\nRelayDelay = -1\n", "[Simulator] RelayDelay = -1: must be at least 0"},
    };
    // Each message must contain the expected fragment and start with the file name; rfind at
    // position 0 checks for a prefix. A value of 1e400 overflows a double and is refused as not a
    // number.
    for (const auto& c : cases) {
        _sSimConfig config;
        const CResult r = ParseSimConfig(c.Text, config, "sim.ini");
        EXPECT_FALSE(r.Ok) << c.Text;
        EXPECT_NE(r.Message.find(c.Message), std::string::npos) << r.Message;
        EXPECT_EQ(r.Message.rfind("sim.ini: ", 0), 0u) << r.Message;
    }
    _sSimConfig config;
    const CResult missing = LoadSimConfig("/nonexistent/sim.ini", config);
    EXPECT_FALSE(missing.Ok);
    const auto named = missing.Message.find("/nonexistent/sim.ini");
    EXPECT_NE(named, std::string::npos) << missing.Message;
    // The path must appear exactly once in the message.
    EXPECT_EQ(missing.Message.find("/nonexistent/sim.ini", named + 1), std::string::npos) << missing.Message;
}

TEST(SimConfig, LoadsAFileAndDrivesTheModel) {
    TempDir dir;
    const auto path = dir / "sim.ini";
    TempDir::Write(path, "[Sample0]\nAlpha = 100\nSigma = 1e5\nKappa = 1.5\nWireD = 0\n");
    _sSimConfig config;
    const CResult r = LoadSimConfig(path, config);
    ASSERT_TRUE(r.Ok) << r.Message;
    ASSERT_EQ(config.Samples.size(), 1u);
    Bench b(1, config);
    b.sim().SetNoise(false);
    b.device.SetSampleCurrent(40.0f);
    b.device.SetMode(1);
    b.clock.Advance(100'000);
    // dT = alpha * Tm * I / Ks with no wires; the keys not given keep the default sample's
    const _sSimSample& s = config.Samples[0];
    const double tm = 296.16;
    // Ks is Kappa × A × B / L, using the default sample's 1.5 mm × 1.5 mm × 4 mm in metres,
    // because the file gives no size. No set point was given, so Tm stays at the starting 296.16
    // K.
    const double ks = s.Kappa.At(tm) * 1.5e-3 * 1.5e-3 / 4e-3;
    // Alpha of 100 µV/K, corrected by Tc at Tm, times Tm times 40 mA (0.04 A), divided by Ks.
    EXPECT_NEAR(b.sim().GetPeltierDelta(0), 100e-6 * (1 + s.Alpha.Tc * (tm - 300)) * tm * 0.04 / ks, 1e-9);
}

TEST(SimClock, InstrumentTimeNeverGoesBackwards) {
    CVirtualClock virtualClock(500);
    // A negative step is ignored, so the time stays at 500 ms.
    virtualClock.Advance(-100);
    EXPECT_EQ(virtualClock.NowMs(), 500);
    virtualClock.Advance(250);
    EXPECT_EQ(virtualClock.NowMs(), 750);

    CRealTimeClock real(60.0);
    const std::int64_t before = real.NowMs();
    real.SetSpeed(1.0); // a change of speed keeps the time reached so far
    EXPECT_GE(real.NowMs(), before);
    EXPECT_EQ(real.GetSpeed(), 1.0);
    real.SetSpeed(0.0);
    // A speed of 0 is not taken as given; the clock keeps a positive speed.
    EXPECT_GT(real.GetSpeed(), 0.0);
}

} // namespace
