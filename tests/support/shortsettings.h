#pragma once

#include "support/tempdir.h"

#include <filesystem>

namespace qm {

// A settings file in dir whose runs are short: small stability stages and averaging windows, waits
// of two records.
inline std::filesystem::path ShortSettings(const TempDir& dir) {
    const auto ini = dir / "short.INI";
    TempDir::Write(ini, "[sDataConfig]\nsAvrPoint=5\nsWaitPoint_Sec=2\nsWaitPointSampleChange_Sec=2\n"
                        "sAvrData_A1=3\nsAvrData_A2=2\nsAvrData_A3=2\n");
    return ini;
}

} // namespace qm
