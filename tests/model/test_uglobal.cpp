/*
 * Checks the settings loaded from the INI file. A missing key or file gives defaults, scaled whole
 * numbers become decimals, and senseless values are clamped with a warning. The write-back on
 * destruction changes only Timer1000TimeOut and keeps the rest of the file byte for byte. Also
 * covers SetIniKeyInText, which edits one key inside the file text, and ChooseIniPath, which picks
 * the file from the program folder, XDG_CONFIG_HOME and HOME. Tests that load a prepared file set
 * bWriteBackAtExit to false so the destructor leaves that file alone.
 */
#include "model/uglobal.h"
#include "model/uinifile.h"
#include "support/tempdir.h"

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utility>

using namespace qm;

namespace {
// True if any warning contains key. Warnings name the key they are about, so a substring search
// tells which setting was changed.
bool HasWarningAbout(const GlobalValue& g, const std::string& key) {
    for (const auto& w : g.Warnings)
        if (w.find(key) != std::string::npos)
            return true;
    return false;
}
} // namespace

TEST(GlobalValue, DefaultsWithoutFileAndWriteBackCreatesOnlyTheTimerKey) {
    TempDir dir;
    const auto ini = dir / "qm4750.INI";
    {
        // With no file every setting holds its default and no warning is made. The file is created
        // only when g is destroyed at the end of this block.
        GlobalValue g(ini);
        EXPECT_TRUE(g.Warnings.empty());
        EXPECT_EQ(g.Timer1000TimeOut, 1000);
        EXPECT_EQ(g.SampleCount, 3);
        EXPECT_EQ(g.TRange.Tmin, 220.0);
        EXPECT_EQ(g.TRange.Tmax, 400.0);
        EXPECT_EQ(g.sTrackBar.TStepMin, 1);
        EXPECT_EQ(g.sTrackBar.TStepMax, 20);
        EXPECT_EQ(g.sDataConfig.sAvrData_A1, 10);
        EXPECT_EQ(g.sDataConfig.sAvrData_A2, 5);
        EXPECT_EQ(g.sDataConfig.sAvrData_A3, 3);
        EXPECT_DOUBLE_EQ(g.sDataConfig.sAvrData_dStabVal, 0.3);
        EXPECT_EQ(g.sDataConfig.sAvrPoint, 50);
        EXPECT_EQ(g.sDataConfig.sWaitPoint_Sec, 20);
        EXPECT_EQ(g.sDataConfig.sWaitPointSampleChange_Sec, 30);
        EXPECT_EQ(g.sDataConfig.Degree, (std::array<int, 4>{5, 5, 5, 5}));
        EXPECT_TRUE(g.sDataConfig.bUseCorrection);
        EXPECT_FALSE(g.sChart.bShowPol);
        EXPECT_EQ(g.sChart.iPolOffset, 20);
        EXPECT_EQ(g.sPID.ColorIdle, 12632256);
        EXPECT_DOUBLE_EQ(g.sRunCheck.SetPointTolerance, 2.0);
        EXPECT_EQ(g.sRunCheck.CurrentTolerance, 5);
        EXPECT_EQ(g.sRunCheck.CommandGrace_Sec, 5);
        EXPECT_EQ(g.sRunCheck.InterruptionsPerPoint, 10);
        EXPECT_EQ(g.TimerId, 1000);
        EXPECT_EQ(g.DataRate, 1.0);
        EXPECT_TRUE(g.IsMeasureSaved());
        EXPECT_EQ(g.MeasureData.GetTemperatureCount(), 0u);
        ASSERT_EQ(g.Samples.size(), 3u);
        EXPECT_FALSE(std::filesystem::exists(ini)) << "nothing is written before exit";
    }
    // The write-back creates a file holding only the Timers section with Timer1000TimeOut, not
    // every setting.
    EXPECT_EQ(TempDir::Read(ini), "[Timers]\nTimer1000TimeOut=1000\n");
}

TEST(GlobalValue, FactorsBoolRuleAndSampleCount) {
    TempDir dir;
    const auto ini = dir / "qm4750.INI";
    // Scaled keys are whole numbers in hundredths, so Tmin=22050 reads as 220.5 and
    // sAvrData_dStabVal=50 as 0.05. Flags read true for 7 and -3 but false for 0, so any nonzero
    // value is true.
    TempDir::Write(ini, "[TRange]\nTmin=22050\n[sDataConfig]\nsAvrData_dStabVal=50\nbUseCorrection=7\n"
                        "DegreeOfKappa=2\n[sChart]\nbShowPol=0\n[Samples]\nSampleCount=5\n");
    GlobalValue g(ini);
    g.bWriteBackAtExit = false;
    EXPECT_DOUBLE_EQ(g.TRange.Tmin, 220.5);
    EXPECT_DOUBLE_EQ(g.sDataConfig.sAvrData_dStabVal, 0.05);
    EXPECT_TRUE(g.sDataConfig.bUseCorrection);
    EXPECT_FALSE(g.sChart.bShowPol);
    EXPECT_EQ(g.sDataConfig.Degree[piKappa], 2);
    ASSERT_EQ(g.Samples.size(), 5u);
    // SampleCount=5 makes five samples with device ids 0 to 4, each in use with a current of 40 in
    // milli units.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(g.Samples[i]->GetDevId(), i);
        EXPECT_DOUBLE_EQ(g.Samples[i]->GetCurrent(usMilli), 40.0);
        EXPECT_TRUE(g.Samples[i]->GetUse());
    }
    EXPECT_TRUE(g.Warnings.empty());

    TempDir::Write(ini, "[sDataConfig]\nbUseCorrection=0\n[sChart]\nbShowPol=-3\n");
    GlobalValue h(ini);
    h.bWriteBackAtExit = false;
    EXPECT_FALSE(h.sDataConfig.bUseCorrection);
    EXPECT_TRUE(h.sChart.bShowPol);
}

TEST(GlobalValue, SectionAndKeyNamesIgnoreCase) {
    TempDir dir;
    const auto ini = dir / "qm4750.INI";
    // Section and key names match regardless of case, CR LF line ends are accepted, and spaces
    // around the equals sign are ignored.
    TempDir::Write(ini, "[samples]\r\nSAMPLECOUNT = 2\r\n");
    GlobalValue g(ini);
    g.bWriteBackAtExit = false;
    EXPECT_EQ(g.SampleCount, 2);
}

TEST(GlobalValue, WriteBackKeepsEverythingElseOfTheFile) {
    TempDir dir;
    const auto ini = dir / "qm4750.INI";
    // The file has comments, blank lines, a lower-case section and an upper-case key with spaces,
    // yet write-back changes only the digits of that value.
    const std::string before = "; lab settings\n[Samples]\nSampleCount=2\n\n[timers]\n; how often we poll\n"
                               "TIMER1000TIMEOUT = 500\nOther=x\n\n[Zeta]\nk=v\n; last words\n";
    TempDir::Write(ini, before);
    {
        GlobalValue g(ini);
        EXPECT_EQ(g.Timer1000TimeOut, 500);
        g.Timer1000TimeOut = 250;
    }
    std::string expected = before;
    // Only the text 500 becomes 250; every other byte of the file must match.
    expected.replace(expected.find("500"), 3, "250");
    EXPECT_EQ(TempDir::Read(ini), expected);
}

TEST(IniFile, SetKeyAddsToSectionOrFile) {
    struct Case {
        const char* name;
        std::string before;
        std::string after;
    };
    // The key goes in different places depending on the file. With no Timers section, a new one is
    // appended after a blank line, first adding a missing final newline, and an empty file gets no
    // blank line. In an existing section without the key, it goes after the section's last line
    // and before the blank line. An existing value is replaced in place, keeping CR LF. A line
    // starting with a semicolon is a comment, not the key.
    const Case cases[] = {
        {"empty file", "", "[Timers]\nTimer1000TimeOut=7\n"},
        {"other section, no final newline", "[A]\nx=1", "[A]\nx=1\n\n[Timers]\nTimer1000TimeOut=7\n"},
        {"section without the key", "[Timers]\nfoo=1\n\n[B]\ny=2\n",
         "[Timers]\nfoo=1\nTimer1000TimeOut=7\n\n[B]\ny=2\n"},
        {"CR LF kept", "[Timers]\r\nTimer1000TimeOut=1\r\n", "[Timers]\r\nTimer1000TimeOut=7\r\n"},
        {"commented key is not the key", "[Timers]\n;Timer1000TimeOut=1\n",
         "[Timers]\n;Timer1000TimeOut=1\nTimer1000TimeOut=7\n"},
    };
    for (const Case& c : cases) {
        std::string text = c.before;
        SetIniKeyInText(text, "Timers", "Timer1000TimeOut", "7");
        EXPECT_EQ(text, c.after) << c.name;
    }
}

TEST(GlobalValue, UnwritableFileAtExitIsNotAnError) {
    TempDir dir;
    // The parent folder does not exist, so the write fails. WriteBack returns false, and the same
    // attempt on destruction does not end the test.
    GlobalValue g(dir / "missing-folder" / "qm4750.INI");
    EXPECT_FALSE(g.WriteBack());
}

TEST(GlobalValue, SenselessValuesAreClampedWithAWarning) {
    struct Case {
        const char* text;
        const char* key;
        std::function<bool(const GlobalValue&)> check;
    };
    // Each value is out of range or not a number. It is replaced by a limit or the default, and a
    // warning names the key. For example, SampleCount is held between 1 and 64 and falls back to 3
    // when not a number. Timer1000TimeOut=0 becomes 1, while a value too large for an int falls
    // back to 1000. Tmin=50000 is 500, above Tmax, so Tmin becomes 400, and TStepMin=30 is lowered
    // to TStepMax 20.
    const Case cases[] = {
        {"[Samples]\nSampleCount=0\n", "SampleCount",
         [](auto& g) { return g.SampleCount == 1 && g.Samples.size() == 1; }},
        {"[Samples]\nSampleCount=2000000000\n", "SampleCount", [](auto& g) { return g.SampleCount == 64; }},
        {"[Samples]\nSampleCount=many\n", "SampleCount", [](auto& g) { return g.SampleCount == 3; }},
        {"[Timers]\nTimer1000TimeOut=0\n", "Timer1000TimeOut",
         [](auto& g) { return g.Timer1000TimeOut == 1; }},
        {"[Timers]\nTimer1000TimeOut=99999999999\n", "Timer1000TimeOut",
         [](auto& g) { return g.Timer1000TimeOut == 1000; }},
        {"[sDataConfig]\nsAvrData_A2=0\n", "sAvrData_A2",
         [](auto& g) { return g.sDataConfig.sAvrData_A2 == 1; }},
        {"[sDataConfig]\nsAvrPoint=-5\n", "sAvrPoint", [](auto& g) { return g.sDataConfig.sAvrPoint == 1; }},
        {"[sDataConfig]\nsAvrData_dStabVal=-1\n", "sAvrData_dStabVal",
         [](auto& g) { return g.sDataConfig.sAvrData_dStabVal == 0.0; }},
        {"[sDataConfig]\nDegreeOfZ=9\n", "DegreeOfZ", [](auto& g) { return g.sDataConfig.Degree[piZ] == 5; }},
        {"[TRange]\nTmin=50000\n", "Tmin",
         [](auto& g) { return g.TRange.Tmin == 400.0 && g.TRange.Tmax == 400.0; }},
        {"[sTrackBar]\nTStepMin=0\n", "TStepMin", [](auto& g) { return g.sTrackBar.TStepMin == 1; }},
        {"[sRunCheck]\nSetPointTolerance=0\n", "SetPointTolerance",
         [](auto& g) { return g.sRunCheck.SetPointTolerance == 0.01; }},
        {"[sRunCheck]\nCommandGrace_Sec=-3\n", "CommandGrace_Sec",
         [](auto& g) { return g.sRunCheck.CommandGrace_Sec == 0; }},
        {"[sRunCheck]\nInterruptionsPerPoint=100000\n", "InterruptionsPerPoint",
         [](auto& g) { return g.sRunCheck.InterruptionsPerPoint == 1000; }},
        {"[sTrackBar]\nTStepMin=30\n", "TStepMin", [](auto& g) { return g.sTrackBar.TStepMin == 20; }},
        {"[sChart]\niVisiblePoints=2147483647\niInVisiblePoints=2147483647\n", "iInVisiblePoints",
         [](auto& g) {
             // Both counts at the int maximum would overflow their sum, so iInVisiblePoints is
             // reduced and warned about. The check adds them in long long so the test itself
             // cannot overflow.
             return g.sChart.iVisiblePoints + static_cast<long long>(g.sChart.iInVisiblePoints) <= 2147483647;
         }},
    };
    TempDir dir;
    const auto ini = dir / "qm4750.INI";
    // One path is rewritten for each case, so each GlobalValue reads only that case's text.
    for (const Case& c : cases) {
        TempDir::Write(ini, c.text);
        GlobalValue g(ini);
        g.bWriteBackAtExit = false;
        EXPECT_TRUE(c.check(g)) << c.text;
        EXPECT_TRUE(HasWarningAbout(g, c.key)) << c.text;
    }
}

namespace {

// Every warning says which key or file, what was wrong and what is used instead, in the units of
// the program; a file that is not a settings file is refused at once and the defaults are used.
TEST(GlobalValue, WarningsNameTheKeyAndTheFileAndStayShort) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string text;
        const char* expected;
        const char* absent;
    };
    // Tmax=-500 reads as -5, below the start of 220, so the end takes 220 and the message names
    // Tmax but not Tmin. A value of 100000 digits is not quoted in full: the message gives its
    // length in characters and stays under 300 characters. A NUL byte or a UTF-16 byte order mark
    // makes the whole file refused as not plain text, and nothing from it is quoted.
    const Case cases[] = {
        {"end below start", "[TRange]\nTmax=-500\n", "TRange.Tmax = -5 is out of range; using 220",
         "TRange.Tmin"},
        {"start above end", "[TRange]\nTmin=50000\n", "TRange.Tmin = 500 is out of range; using 400",
         "TRange.Tmax"},
        {"default in kelvin", "[TRange]\nTmin=abc\n",
         "TRange.Tmin = \"abc\" is not a whole number; using 220", "22000"},
        {"long value cut", "[Timers]\nTimer1000TimeOut=" + std::string(100000, '7') + "x\n",
         "characters) is not a whole number; using 1000", "7777777777777777777777777777777777777777777"},
        {"binary", std::string("[Timers]") + '\0' + "\x01\x02Timer1000TimeOut=5\n", "is not plain text",
         "Timer"},
        {"UTF-16", std::string("\xFF\xFE[\0T\0i\0m\0e\0r\0s\0]\0", 18), "is not plain text", "Timer"},
    };
    const auto ini = dir / "qm4750.INI";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir::Write(ini, c.text);
        GlobalValue g(ini);
        g.bWriteBackAtExit = false;
        ASSERT_FALSE(g.Warnings.empty());
        bool found = false;
        for (const std::string& w : g.Warnings) {
            found = found || w.find(c.expected) != std::string::npos;
            EXPECT_EQ(w.find(c.absent), std::string::npos) << w;
            EXPECT_LT(w.size(), 300u);
        }
        EXPECT_TRUE(found) << g.Warnings.front();
    }

    // A FIFO or a folder in place of the settings file: the defaults, at once, and why.
    const auto fifo = dir / "fifo.INI";
    // Opening a FIFO for reading waits for a writer, so this test would hang if the loader opened
    // it. It and the folder must each give the defaults and exactly one warning that starts with
    // the path and then the reason.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder.INI");
    for (const auto& [path, why] :
         {std::pair{fifo, "is not a regular file"}, std::pair{dir / "folder.INI", "is a folder"}}) {
        GlobalValue g(path);
        g.bWriteBackAtExit = false;
        EXPECT_EQ(g.Timer1000TimeOut, 1000);
        ASSERT_EQ(g.Warnings.size(), 1u);
        EXPECT_NE(g.Warnings[0].find(path.string() + " " + why), std::string::npos) << g.Warnings[0];
    }
}

} // namespace

TEST(GlobalValue, SettingsFileBesideTheProgramWhenThereElseInTheUsersConfiguration) {
    TempDir dir;
    const auto portable = dir / "portable";
    const auto installed = dir / "installed";
    std::filesystem::create_directories(portable);
    std::filesystem::create_directories(installed);
    TempDir::Write(portable / "qm4750.INI", "[Samples]\nSampleCount=2\n");
    const std::string xdg = (dir / "xdg").string();
    const std::string home = (dir / "home").string();
    struct Case {
        const char* name;
        std::filesystem::path folder;
        const char* xdgConfigHome;
        const char* home;
        std::filesystem::path expected;
    };
    // ChooseIniPath prefers a qm4750.INI that exists in the program folder. Otherwise an absolute
    // XDG_CONFIG_HOME gives xdg/qm4750/qm4750.INI, then HOME gives home/.config/qm4750/qm4750.INI.
    // With neither, it uses the program folder even though no file exists there. A null argument
    // stands for an unset variable.
    const Case cases[] = {
        {"a portable copy wins over XDG", portable, xdg.c_str(), home.c_str(), portable / "qm4750.INI"},
        {"XDG_CONFIG_HOME", installed, xdg.c_str(), home.c_str(), dir / "xdg" / "qm4750" / "qm4750.INI"},
        {"relative XDG_CONFIG_HOME is ignored", installed, "rel", home.c_str(),
         dir / "home" / ".config" / "qm4750" / "qm4750.INI"},
        {"HOME only", installed, nullptr, home.c_str(), dir / "home" / ".config" / "qm4750" / "qm4750.INI"},
        {"nothing known", installed, nullptr, nullptr, installed / "qm4750.INI"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseIniPath(c.folder, c.xdgConfigHome, c.home), c.expected) << c.name;
}
