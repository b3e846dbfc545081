#include "model/uglobal.h"

#include "base/uatomicfile.h"
#include "base/unumtext.h"
#include "model/uinifile.h"
#include "model/usettingstable.h"
#include "platform/uprocess.h"

#include <SimpleIni.h>
#include <algorithm>
#include <cstdlib>
#include <limits>

namespace qm {

namespace {
// Largest sample count we accept: far more positions than any instrument carries, small enough
// that the arrays sized by it stay trivial.
constexpr int MaxSampleCount = 64;
// A settings file is a page of keys; anything far larger is not one.
constexpr std::size_t MaxSettingsBytes = std::size_t{1} << 20;

std::string KeyName(const SettingField& f) {
    return std::string(f.Section) + "." + f.Key;
}

// A value as a warning quotes it: a long one is cut, so that the message stays readable.
std::string Quoted(std::string_view text) {
    constexpr std::size_t MaxShown = 40;
    if (text.size() <= MaxShown)
        return "\"" + std::string(text) + "\"";
    return "\"" + std::string(text.substr(0, MaxShown)) + "...\" (" + std::to_string(text.size()) +
           " characters)";
}

// The default of a field in the unit the program uses (kelvin for the temperature range).
std::string DefaultText(const SettingField& f) {
    if (std::holds_alternative<double*>(f.Target))
        return ShortestDouble(f.Default * f.Factor);
    return std::to_string(f.Default);
}

void Assign(const SettingField& f, int stored) {
    struct Visitor {
        int stored;
        double factor;
        void operator()(int* v) const { *v = stored; }
        void operator()(double* v) const { *v = stored * factor; }
        void operator()(bool* v) const { *v = stored != 0; }
    };
    std::visit(Visitor{stored, f.Factor}, f.Target);
}
} // namespace

GlobalValue::GlobalValue(std::filesystem::path iniPath) : m_iniPath(std::move(iniPath)) {
    TimerId = 1000;
    Load();
    DataRate = 1.0;
    Samples.reserve(static_cast<std::size_t>(SampleCount));
    for (int i = 0; i < SampleCount; ++i) {
        auto sample = std::make_unique<CSample>();
        sample->SetDevId(i);
        sample->SetCurrent(40.0, usMilli);
        sample->SetUse(true);
        Samples.push_back(std::move(sample));
    }
}

GlobalValue::~GlobalValue() {
    if (bWriteBackAtExit)
        WriteBack();
}

std::filesystem::path ChooseIniPath(const std::filesystem::path& programFolder, const char* xdgConfigHome,
                                    const char* home) {
    constexpr const char* fileName = "qm4750.INI";
    const std::filesystem::path portable = programFolder / fileName;
    std::error_code ec;
    if (std::filesystem::exists(portable, ec))
        return portable;
    // An installed program's folder is not writable: its settings go where the user's settings go.
    if (xdgConfigHome != nullptr && std::filesystem::path(xdgConfigHome).is_absolute())
        return std::filesystem::path(xdgConfigHome) / "qm4750" / fileName;
    if (home != nullptr && std::filesystem::path(home).is_absolute())
        return std::filesystem::path(home) / ".config" / "qm4750" / fileName;
    return portable;
}

std::filesystem::path GlobalValue::DefaultIniPath() {
    return ChooseIniPath(Platform::ProgramFolder(), std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}

void GlobalValue::Load() {
    CSimpleIniA ini;
    ini.SetUnicode(true);
    std::error_code ec;
    if (std::filesystem::exists(m_iniPath, ec) || std::filesystem::is_symlink(m_iniPath, ec)) {
        // Read through one bounded, non-blocking handle: a folder or a FIFO named as the settings
        // file is refused at once instead of hanging the start.
        std::string text;
        const std::string name = m_iniPath.string();
        if (FileResult read = ReadWholeFile(m_iniPath, text, MaxSettingsBytes); !read)
            Warnings.push_back("The settings file cannot be used: " + read.Message + "; using the defaults");
        else if (text.find('\0') != std::string::npos)
            Warnings.push_back("The settings file " + name +
                               " is not plain text (it holds zero bytes, as binary and UTF-16 files do); "
                               "using the defaults");
        else if (ini.LoadData(text) < 0)
            Warnings.push_back("The settings file " + name + " is not UTF-8 text; using the defaults");
    }

    for (const SettingField& field : SettingFields(*this)) {
        int stored = field.Default;
        if (const char* text = ini.GetValue(field.Section, field.Key, nullptr)) {
            if (auto value = ParseInt32(text))
                stored = *value;
            else
                Warnings.push_back(KeyName(field) + " = " + Quoted(text) + " is not a whole number; using " +
                                   DefaultText(field));
        }
        Assign(field, stored);
    }
    ClampToSoundValues();
    const char* endpoints = ini.GetValue("Link", "Endpoints", nullptr);
    LinkEndpoints = endpoints != nullptr ? endpoints : "";
}

void GlobalValue::ClampToSoundValues() {
    auto clampInt = [this](int& value, int low, int high, const std::string& key) {
        const int used = std::clamp(value, low, high);
        if (used != value)
            Warnings.push_back(key + " = " + std::to_string(value) + " is out of range; using " +
                               std::to_string(used));
        value = used;
    };
    auto clampDouble = [this](double& value, double low, double high, const char* key) {
        const double used = std::clamp(value, low, high);
        if (used != value)
            Warnings.push_back(std::string(key) + " = " + ShortestDouble(value) + " is out of range; using " +
                               ShortestDouble(used));
        value = used;
    };
    constexpr int intMax = std::numeric_limits<int>::max();

    clampInt(Timer1000TimeOut, 1, intMax, "Timers.Timer1000TimeOut");
    clampInt(SampleCount, 1, MaxSampleCount, "Samples.SampleCount");
    // Temperatures are absolute: below 0 K nothing can be planned or reached.
    // A range whose ends are the wrong way round names the key that was changed from its default:
    // a start set too high is the start's fault, an end set too low the end's.
    clampDouble(TRange.Tmin, 0.0, std::numeric_limits<double>::max(), "TRange.Tmin");
    if (TRange.Tmax < TRange.Tmin && TRange.Tmin != decltype(TRange){}.Tmin)
        clampDouble(TRange.Tmin, 0.0, std::max(TRange.Tmax, 0.0), "TRange.Tmin");
    clampDouble(TRange.Tmax, TRange.Tmin, std::numeric_limits<double>::max(), "TRange.Tmax");
    clampInt(sTrackBar.TStepMax, 1, intMax, "sTrackBar.TStepMax");
    clampInt(sTrackBar.TStepMin, 1, sTrackBar.TStepMax, "sTrackBar.TStepMin");
    clampInt(sDataConfig.sAvrData_A1, 1, intMax, "sDataConfig.sAvrData_A1");
    clampInt(sDataConfig.sAvrData_A2, 1, intMax, "sDataConfig.sAvrData_A2");
    clampInt(sDataConfig.sAvrData_A3, 1, intMax, "sDataConfig.sAvrData_A3");
    clampDouble(sDataConfig.sAvrData_dStabVal, 0.0, std::numeric_limits<double>::max(),
                "sDataConfig.sAvrData_dStabVal");
    clampInt(sDataConfig.sAvrPoint, 1, intMax, "sDataConfig.sAvrPoint");
    clampInt(sDataConfig.sWaitPoint_Sec, 0, intMax, "sDataConfig.sWaitPoint_Sec");
    clampInt(sDataConfig.sWaitPointSampleChange_Sec, 0, intMax, "sDataConfig.sWaitPointSampleChange_Sec");
    for (int k = 0; k < PropertyCount; ++k)
        clampInt(sDataConfig.Degree[static_cast<std::size_t>(k)], 0, MaxPolynomialDegree,
                 std::string("sDataConfig.") + PropertyInfo(k).DegreeKey);
    // A tolerance of 0 could never be met; a grace of an hour or a thousand interruptions of one
    // point are already beyond what any instrument needs.
    clampDouble(sRunCheck.SetPointTolerance, 0.01, 100.0, "sRunCheck.SetPointTolerance");
    clampInt(sRunCheck.CurrentTolerance, 0, 100, "sRunCheck.CurrentTolerance");
    clampInt(sRunCheck.CommandGrace_Sec, 0, 3600, "sRunCheck.CommandGrace_Sec");
    clampInt(sRunCheck.InterruptionsPerPoint, 0, 1000, "sRunCheck.InterruptionsPerPoint");
    // The chart keeps up to the sum of the two, so their sum must stay an int.
    clampInt(sChart.iVisiblePoints, 1, intMax / 2, "sChart.iVisiblePoints");
    clampInt(sChart.iInVisiblePoints, 0, intMax / 2, "sChart.iInVisiblePoints");
    clampInt(sChart.iPolOffset, 0, intMax, "sChart.iPolOffset");
}

bool GlobalValue::WriteBack() const {
    return SetIniKeyInFile(m_iniPath, "Timers", "Timer1000TimeOut", std::to_string(Timer1000TimeOut)).Ok;
}

} // namespace qm
