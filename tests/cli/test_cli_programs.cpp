// What every program answers on its own command line, and where the command-line program finds its
// settings file (a portable copy beside it, or the user's configuration).

#include "cli/clirunner.h"
#include "support/tempdir.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>

using namespace qm;

namespace {
// The programs the build made, by the name they answer with; the window only when it was built.
std::vector<std::pair<std::string, std::string>> Programs() {
    std::vector<std::pair<std::string, std::string>> programs{{"qm4750-cli", std::getenv("QM_CLI")},
                                                              {"qm4750-sim", QM_SIM_PROGRAM}};
#ifdef QM_GUI_PROGRAM
    programs.emplace_back("qm4750", QM_GUI_PROGRAM);
#endif
    return programs;
}

std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// Sets an environment variable for the life of the object.
class TScopedEnv {
public:
    TScopedEnv(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~TScopedEnv() {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};
} // namespace

TEST(Programs, EveryProgramAnswersVersionAndHelpWithoutADisplay) {
    TScopedEnv noDisplay("DISPLAY", "");
    TScopedEnv noWayland("WAYLAND_DISPLAY", "");
    const auto programs = Programs();
    ASSERT_GE(programs.size(), 2u);
    for (const auto& [name, path] : programs) {
        const CliResult version = RunProgram(path, {"--version"});
        EXPECT_EQ(version.ExitCode, 0) << name;
        EXPECT_EQ(version.Out, name + " " + QM4750_VERSION + "\n");
        EXPECT_EQ(version.Err, "") << name;

        const CliResult help = RunProgram(path, {"--help"});
        EXPECT_EQ(help.ExitCode, 0) << name;
        EXPECT_NE(help.Out.find(name + " --help | --version"), std::string::npos) << name << ":\n"
                                                                                  << help.Out;
        EXPECT_EQ(help.Err, "") << name;
    }
}

TEST(Programs, SettingsFileBesideTheProgramWinsOverTheUsersConfiguration) {
    TempDir dir;
    std::filesystem::create_directories(dir / "bin");
    const auto cli = dir / "bin" / "qm4750-cli";
    std::filesystem::copy_file(std::getenv("QM_CLI"), cli);
    TScopedEnv config("XDG_CONFIG_HOME", (dir / "config").string());
    const auto userIni = dir / "config" / "qm4750" / "qm4750.INI";

    // Nothing anywhere: the user's configuration is named, and the defaults hold.
    CliResult r = RunProgram(cli.string(), {"settings"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(FirstLine(r.Out),
              "Settings file: " + userIni.string() + " (no file yet: the defaults are in force)");
    EXPECT_NE(r.Out.find("\nSamples.SampleCount = 3\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "config")) << "the command-line program writes nothing";

    // The user's file is read.
    std::filesystem::create_directories(userIni.parent_path());
    TempDir::Write(userIni, "[Samples]\nSampleCount=5\n");
    r = RunProgram(cli.string(), {"settings"});
    EXPECT_EQ(FirstLine(r.Out), "Settings file: " + userIni.string());
    EXPECT_NE(r.Out.find("\nSamples.SampleCount = 5\n"), std::string::npos);

    // A portable copy beside the program is used instead.
    TempDir::Write(dir / "bin" / "qm4750.INI", "[Samples]\nSampleCount=2\n");
    r = RunProgram(cli.string(), {"settings"});
    EXPECT_EQ(FirstLine(r.Out), "Settings file: " + (dir / "bin" / "qm4750.INI").string());
    EXPECT_NE(r.Out.find("\nSamples.SampleCount = 2\n"), std::string::npos);

    // --ini overrides both.
    TempDir::Write(dir / "lab.INI", "[Samples]\nSampleCount=4\n");
    r = RunProgram(cli.string(), {"--ini", (dir / "lab.INI").string(), "settings"});
    EXPECT_EQ(FirstLine(r.Out), "Settings file: " + (dir / "lab.INI").string());
    EXPECT_NE(r.Out.find("\nSamples.SampleCount = 4\n"), std::string::npos);
}
