/*
 * Prints the settings file's path and whether it exists, each field from SettingFields as
 * Section.Key = value, then one line per sample with its index, DevId, Use as 0 or 1 and current
 * in mA.
 */
#include "base/unumtext.h"
#include "cli/clicommon.h"
#include "model/uglobal.h"
#include "model/usettingstable.h"

#include <filesystem>
#include <iostream>

namespace qm {

int CmdSettings(GlobalValue& g, CliArgs args) {
    if (!args.empty())
        return UsageError("settings takes no arguments");
    // The error_code overload keeps a failing check from throwing; it then reads as no file yet.
    std::error_code ec;
    const bool present = std::filesystem::exists(g.IniPath(), ec);
    std::cout << "Settings file: " << g.IniPath().string()
              << (present ? "" : " (no file yet: the defaults are in force)") << "\n";
    for (const SettingField& field : SettingFields(g))
        std::cout << field.Section << "." << field.Key << " = " << FormatSettingValue(field) << "\n";
    for (std::size_t i = 0; i < g.Samples.size(); ++i) {
        const CSample& sample = *g.Samples[i];
        std::cout << "Sample " << i << ": DevId=" << sample.GetDevId() << " Use=" << (sample.GetUse() ? 1 : 0)
                  << " Current=" << ShortestDouble(sample.GetCurrent(usMilli)) << " mA\n";
    }
    return ExitOk;
}

} // namespace qm
