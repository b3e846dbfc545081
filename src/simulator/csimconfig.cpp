/*
 * Builds the simulator description from INI text. ParseSimConfig checks the section names, then
 * reads [Simulator] and the consecutive [SampleN] sections through ReadSection. ReadSection
 * matches each key, ignoring case, against a table of KeyRule entries that point into the config
 * being filled, checks the value's range and stores it scaled. All work is done on a copy of the
 * defaults, so an error leaves the caller's config as it was. The file also holds the sample
 * formulas, the built-in samples, the pace options and the copy into a program sample.
 */
#include "simulator/csimconfig.h"

#include "base/uatomicfile.h"
#include "base/unumtext.h"
#include "model/csample.h"

#include <SimpleIni.h>

#include <cmath>
#include <numbers>
#include <optional>

namespace qm {

// Lengths are stored in mm, so each is scaled by 1e-3 to get W/K. Example: A = B = 1.5, L = 4 and
// kappa 1.5 give 1.5 * 1.5e-3 * 1.5e-3 / 4e-3 = 8.4e-4 W/K.
double _sSimSample::SampleConductance(double kelvin) const {
    return Kappa.At(kelvin) * (A * 1e-3) * (B * 1e-3) / (L * 1e-3);
}

double _sSimSample::WireConductance() const {
    // A zero length or diameter means no lead wires, which also avoids dividing by zero.
    if (WireL <= 0.0 || WireD <= 0.0)
        return 0.0;
    const double d = WireD * 1e-3;
    // The leading 2 counts both lead wires; the diameter is converted from mm to m before the
    // circular cross-section is formed.
    return 2.0 * 300.0 * std::numbers::pi * d * d / (4.0 * (WireL * 1e-3));
}

double _sSimSample::Resistance(double kelvin) const {
    // Example with the built-in Bi2Te3-like sample at 300 K: 4e-3 / (1e5 * 1.5e-3 * 1.5e-3) is
    // about 0.018 Ohm.
    return (L * 1e-3) / (Sigma.At(kelvin) * (A * 1e-3) * (B * 1e-3));
}

// Fields that are not set here keep the struct defaults, so the first sample has A = B = 1.5 mm, L
// = 4 mm and 40 mA.
_sSimConfig _sSimConfig::Defaults() {
    _sSimConfig config;
    _sSimSample bite;
    bite.Name = "Bi2Te3-like";
    bite.Alpha = {200e-6, 0.0015};
    bite.Sigma = {1.0e5, -0.003};
    bite.Kappa = {1.5, 0.001};

    _sSimSample skutterudite;
    skutterudite.Name = "Skutterudite-like";
    skutterudite.A = 2.0;
    skutterudite.B = 2.0;
    skutterudite.L = 5.0;
    skutterudite.Current = 50.0;
    skutterudite.Alpha = {150e-6, 0.002};
    skutterudite.Sigma = {1.5e5, -0.002};
    skutterudite.Kappa = {3.0, -0.001};

    _sSimSample sige;
    sige.Name = "SiGe-like";
    sige.A = 3.0;
    sige.B = 3.0;
    sige.L = 6.0;
    sige.Current = 60.0;
    sige.Alpha = {120e-6, 0.001};
    sige.Sigma = {5.0e4, -0.001};
    sige.Kappa = {4.5, -0.0005};

    config.Samples = {bite, skutterudite, sige};
    return config;
}

namespace {

// Compares ASCII names ignoring case: OR-ing 0x20 into 'A'..'Z' lowers them. The names match only
// if both end at the same time, so "Sample" does not match "Sample0".
bool SameName(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        const auto la = static_cast<unsigned char>(*a | ((*a >= 'A' && *a <= 'Z') ? 0x20 : 0));
        const auto lb = static_cast<unsigned char>(*b | ((*b >= 'A' && *b <= 'Z') ? 0x20 : 0));
        if (la != lb)
            return false;
    }
    return *a == *b;
}

// A value may carry a comment after it: "40 ; mA". The reader itself keeps it in the value.
std::string WithoutComment(std::string value) {
    // Starting at 1 and requiring a blank before ';' or '#' keeps a value such as "a;b" whole,
    // while "40 ; mA" becomes "40".
    for (std::size_t i = 1; i < value.size(); ++i)
        if ((value[i] == ';' || value[i] == '#') && (value[i - 1] == ' ' || value[i - 1] == '\t')) {
            value.resize(i);
            break;
        }
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.pop_back();
    return value;
}

// One number of the description: its key, where it goes, the factor from the file's unit and the
// range of sound values in the file's unit.
struct KeyRule {
    const char* Key;
    double* Target;
    double Scale;
    double Min;
    double Max;
    bool MinExclusive;
};

// Reads the numbers of one section; the first problem comes back as text.
std::optional<std::string> ReadSection(const CSimpleIniA& ini, const char* section,
                                       const std::vector<KeyRule>& rules, std::string* name) {
    CSimpleIniA::TNamesDepend keys;
    ini.GetAllKeys(section, keys);
    for (const auto& entry : keys) {
        const std::string value = WithoutComment(ini.GetValue(section, entry.pItem, ""));
        // An empty Name keeps the name the caller set in advance, for example "Sample2".
        if (name && SameName(entry.pItem, "Name")) {
            *name = value.empty() ? *name : value;
            continue;
        }
        const KeyRule* rule = nullptr;
        for (const KeyRule& candidate : rules)
            if (SameName(entry.pItem, candidate.Key))
                rule = &candidate;
        const std::string where = std::string("[") + section + "] " + entry.pItem;
        // The first unknown key stops the whole parse with a message naming its section and key.
        if (!rule)
            return where + ": unknown key";
        const std::optional<double> number = ParseDouble(value);
        if (!number)
            return where + " = \"" + value + "\": not a number";
        // Example: StageTau is exclusive at 0, so 0 is rejected, while RelayDelay is inclusive, so
        // 0 is accepted.
        const bool tooLow = rule->MinExclusive ? *number <= rule->Min : *number < rule->Min;
        if (tooLow || *number > rule->Max)
            return where + " = " + value + ": must be " + (rule->MinExclusive ? "above " : "at least ") +
                   ShortestDouble(rule->Min) + " and at most " + ShortestDouble(rule->Max);
        *rule->Target = *number * rule->Scale;
    }
    return std::nullopt;
}

// Each rule holds a pointer into c, so c must outlive the returned vector and be the config that
// gets filled.
std::vector<KeyRule> SimulatorRules(_sSimConfig& c) {
    return {
        {"RoomTemperature", &c.RoomTemperature, 1.0, 3.0, 1000.0, false},
        {"StageTau", &c.StageTau, 1.0, 0.0, 1e5, true},
        {"RampRate", &c.RampRate, 1.0, 0.0, 1e4, true},
        {"SampleTau", &c.SampleTau, 1.0, 0.0, 1e5, true},
        {"PeltierTau", &c.PeltierTau, 1.0, 0.0, 1e5, true},
        {"Gradient", &c.Gradient, 1.0, -10.0, 10.0, false},
        {"ReadyBand", &c.ReadyBand, 1.0, 0.0, 100.0, true},
        {"NoiseT", &c.NoiseT, 1.0, 0.0, 10.0, false},
        {"NoiseU", &c.NoiseU, 1.0, 0.0, 1e4, false},
        {"CycleTime", &c.CycleTime, 1.0, 0.0, 60.0, true},
        {"RelayDelay", &c.RelayDelay, 1.0, 0.0, 3600.0, false},
        {"CurrentDelay", &c.CurrentDelay, 1.0, 0.0, 3600.0, false},
        {"ReadyDelay", &c.ReadyDelay, 1.0, 0.0, 3600.0, false},
        {"ControlOffset", &c.ControlOffset, 1.0, -100.0, 100.0, false},
    };
}

// Alpha is given in uV/K in the file and stored in V/K, so 200 becomes 200e-6.
std::vector<KeyRule> SampleRules(_sSimSample& s) {
    return {
        {"A", &s.A, 1.0, 0.0, 1000.0, true},
        {"B", &s.B, 1.0, 0.0, 1000.0, true},
        {"L", &s.L, 1.0, 0.0, 1000.0, true},
        {"WireL", &s.WireL, 1.0, 0.0, 10000.0, false},
        {"WireD", &s.WireD, 1.0, 0.0, 10.0, false},
        {"Current", &s.Current, 1.0, 0.0, 1000.0, false},
        {"Alpha", &s.Alpha.At300, 1e-6, -1e5, 1e5, false},
        {"AlphaTc", &s.Alpha.Tc, 1.0, -0.01, 0.01, false},
        {"Sigma", &s.Sigma.At300, 1.0, 0.0, 1e10, true},
        {"SigmaTc", &s.Sigma.Tc, 1.0, -0.01, 0.01, false},
        {"Kappa", &s.Kappa.At300, 1.0, 0.0, 1e4, true},
        {"KappaTc", &s.Kappa.Tc, 1.0, -0.01, 0.01, false},
    };
}

CResult Fail(const std::string& origin, const std::string& what) {
    return CResult::Failure(origin + ": " + what);
}

} // namespace

CResult ParseSimConfig(const std::string& text, _sSimConfig& parsed, const std::string& origin) {
    CSimpleIniA ini;
    ini.SetUnicode(true);
    if (ini.LoadData(text.data(), text.size()) < 0)
        return Fail(origin, "cannot be read as an INI file");

    // Everything is written into this local copy; parsed is replaced only at the end, on success.
    _sSimConfig config = _sSimConfig::Defaults();

    CSimpleIniA::TNamesDepend sections;
    ini.GetAllSections(sections);
    std::vector<bool> present(_sSimConfig::kMaxPositions, false);
    for (const auto& section : sections) {
        // [Simulator] is read further down; here only the section names are checked.
        if (SameName(section.pItem, "Simulator"))
            continue;
        bool known = false;
        for (int p = 0; p < _sSimConfig::kMaxPositions; ++p) {
            const std::string name = "Sample" + std::to_string(p);
            if (SameName(section.pItem, name.c_str())) {
                present[static_cast<std::size_t>(p)] = known = true;
            }
        }
        // The library lists the keys that come before any header under the empty section name,
        // which is allowed only if it holds no keys.
        if (!known && *section.pItem)
            return Fail(origin, std::string("[") + section.pItem + "]: unknown section");
        if (!known) {
            // keys before any section
            CSimpleIniA::TNamesDepend keys;
            ini.GetAllKeys("", keys);
            if (!keys.empty())
                return Fail(origin, std::string(keys.front().pItem) + ": key outside a section");
        }
    }

    if (auto error = ReadSection(ini, "Simulator", SimulatorRules(config), nullptr))
        return Fail(origin, *error);

    // Counts the positions present from 0 without gaps. Example: with [Sample0] and [Sample2],
    // count is 1, and the loop below then fails at position 2.
    int count = 0;
    while (count < _sSimConfig::kMaxPositions && present[static_cast<std::size_t>(count)])
        ++count;
    for (int p = count; p < _sSimConfig::kMaxPositions; ++p)
        if (present[static_cast<std::size_t>(p)])
            return Fail(origin, "[Sample" + std::to_string(p) + "] without [Sample" + std::to_string(count) +
                                    "]: positions are described from 0 without gaps");
    // With no sample section at all, the three default samples stay.
    if (count > 0) {
        config.Samples.clear();
        for (int p = 0; p < count; ++p) {
            _sSimSample sample; // every key starts from the Bi2Te3-like sample
            // Every position starts from the first built-in sample, named "SampleN" unless the
            // section sets Name.
            sample = _sSimConfig::Defaults().Samples.front();
            sample.Name = "Sample" + std::to_string(p);
            const std::string section = "Sample" + std::to_string(p);
            if (auto error = ReadSection(ini, section.c_str(), SampleRules(sample), &sample.Name))
                return Fail(origin, *error);
            config.Samples.push_back(sample);
        }
    }
    parsed = std::move(config);
    return CResult::Success();
}

CResult LoadSimConfig(const std::filesystem::path& path, _sSimConfig& config) {
    std::string text;
    // Files larger than 1 MiB (1 << 20 bytes) are not read.
    if (FileResult read = ReadWholeFile(path, text, std::size_t{1} << 20); !read)
        return read; // names the file already
    return ParseSimConfig(text, config, path.string());
}

// The range checks are written as negations so that a NaN value fails them as well. "pace" matches
// all three delay branches at once.
CResult ApplySimPaceOption(const std::string& option, const std::string& value, _sSimConfig& config) {
    const std::optional<double> number = ParseDouble(value);
    if (option == "control-offset") {
        if (!number || !(*number >= -100.0 && *number <= 100.0))
            return CResult::Failure("--control-offset takes kelvin from -100 to 100");
        config.ControlOffset = *number;
        return CResult::Success();
    }
    if (!number || !(*number >= 0.0 && *number <= 3600.0))
        return CResult::Failure("--" + option + " takes seconds from 0 to 3600");
    if (option == "relay-delay" || option == "pace")
        config.RelayDelay = *number;
    if (option == "current-delay" || option == "pace")
        config.CurrentDelay = *number;
    if (option == "ready-delay" || option == "pace")
        config.ReadyDelay = *number;
    return CResult::Success();
}

// The simulated sample holds lengths and current in milli units, which is why usMilli is passed
// with each value.
void ApplySimSample(const _sSimSample& sim, std::int32_t devId, CSample& sample) {
    sample.SetA(sim.A, usMilli);
    sample.SetB(sim.B, usMilli);
    sample.SetL(sim.L, usMilli);
    sample.SetWireL(sim.WireL, usMilli);
    sample.SetWireD(sim.WireD, usMilli);
    sample.SetCurrent(sim.Current, usMilli);
    sample.SetDevId(devId);
    sample.SetUse(true);
}

} // namespace qm
