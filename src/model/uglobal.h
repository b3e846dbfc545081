#pragma once

#include "model/cmeasuredata.h"
#include "model/csample.h"
#include "model/csamplelist.h"
#include "model/uproperties.h"

#include <filesystem>
#include <string>
#include <vector>

namespace qm {

// The rule of GlobalValue::DefaultIniPath with the program's folder and the environment given:
// programFolder/qm4750.INI when that file exists; otherwise xdgConfigHome/qm4750/qm4750.INI, or
// home/.config/qm4750/qm4750.INI when xdgConfigHome is unset or not absolute; programFolder/qm4750.INI
// again when neither is known. Null pointers stand for unset variables.
std::filesystem::path ChooseIniPath(const std::filesystem::path& programFolder, const char* xdgConfigHome,
                                    const char* home);

// The program-wide settings record and the owner of the samples and the measurement store.
// Settings are read once from the INI file at construction; only Timer1000TimeOut is written back.
// Field names are the INI keys; the nested records are the INI sections.
class GlobalValue {
public:
    // Reads the settings from iniPath; a missing file or key gives the defaults.
    explicit GlobalValue(std::filesystem::path iniPath);
    // Writes Timer1000TimeOut back when bWriteBackAtExit is set; a failure is not fatal.
    ~GlobalValue();

    GlobalValue(const GlobalValue&) = delete;
    GlobalValue& operator=(const GlobalValue&) = delete;

    // The settings file the GUI and the command-line program share: qm4750.INI beside the program
    // when it exists there (a portable copy), otherwise $XDG_CONFIG_HOME/qm4750/qm4750.INI. The
    // stored sample list lives beside it.
    static std::filesystem::path DefaultIniPath();

    // --- settings, in the order of the file ---
    int Timer1000TimeOut = 1000;
    int SampleCount = 3;
    struct {
        double Tmin = 220.0; // stored in 0.01 K
        double Tmax = 400.0;
    } TRange;
    struct {
        int TStepMin = 1;
        int TStepMax = 20;
    } sTrackBar;
    struct {
        int sAvrData_A1 = 10;
        int sAvrData_A2 = 5;
        int sAvrData_A3 = 3;
        double sAvrData_dStabVal = 0.3; // stored in 0.001 K
        int sAvrPoint = 50;
        int sWaitPoint_Sec = 20;
        int sWaitPointSampleChange_Sec = 30;
        int KappaIteration = 1;
        TPropertyDegrees Degree = HighestDegrees(); // indexed as PropertyTable
        bool bUseCorrection = true;
    } sDataConfig;
    // What a run accepts from the instrument before it counts a record as an interruption.
    struct {
        double SetPointTolerance = 2.0; // K between PID channel 0 and the set point; stored in 0.01 K
        int CurrentTolerance = 5;       // percent of the commanded current (plus 0.05 mA)
        int CommandGrace_Sec = 5;       // after a command, records not used are not judged for so long
        int InterruptionsPerPoint = 10; // interruptions of one point allowed; the next stops the run
    } sRunCheck;
    struct {
        int TPointPenColor = 16711680;
        int TPointBrushColor = 255;
        int SamplePenColor = 16711680;
        int SampleBrushColor = 255;
    } sTreeView;
    struct {
        int iVisiblePoints = 1200;
        int iInVisiblePoints = 1200;
        bool bShowPol = false;
        int iPolOffset = 20;
    } sChart;
    struct {
        int ColorHeat = 255;
        int ColorCool = 16711680;
        int ColorIdle = 12632256;
    } sPID;

    // --- program-wide state ---
    int TimerId = 1000;
    int TimerHandle = 0;
    double DataRate = 1.0;
    // Whether the measurement in memory is saved. Changed only through the measurement session's
    // MarkChanged and MarkSaved, which keep the recovery copy in step with it.
    bool IsMeasureSaved() const { return m_bMeasureSaved; }

    // One sample per position; the store's points point into it, so it never reallocates after
    // construction (SampleCount does not change while the program runs).
    CSampleList Samples;
    CMeasrueData MeasureData;

    // The `Endpoints` key of the `Link` section: the byte-stream endpoints offered behind the
    // built-in simulator, separated by ';' (empty when there is none).
    std::string LinkEndpoints;

    // Values of the settings file that could not be used as they stood, one line each:
    // the key, the value found and the value used instead.
    std::vector<std::string> Warnings;

    // Whether the destructor writes Timer1000TimeOut back (the command-line program never writes).
    bool bWriteBackAtExit = true;

    // Whether kelvin lies within the temperature limits, TRange.Tmin to TRange.Tmax (a NaN does
    // not): the one test of a reference temperature or a set point, wherever it is made.
    bool WithinTemperatureLimits(double kelvin) const {
        return kelvin >= TRange.Tmin && kelvin <= TRange.Tmax;
    }

    const std::filesystem::path& IniPath() const { return m_iniPath; }

    // Writes Timer1000TimeOut into the settings file, keeping every other line of it as it is.
    // Returns false (and changes nothing) when the file cannot be read or written.
    bool WriteBack() const;

    // Reads the settings file into the fields above (called by the constructor).
    void Load();

private:
    // The session keeps the saved state; the tests of the layers below it set it through
    // TestAccess (tests/support).
    friend class CMeasureSession;
    friend struct TestAccess;
    bool m_bMeasureSaved = true;

    std::filesystem::path m_iniPath;
    void ClampToSoundValues();
};

} // namespace qm
