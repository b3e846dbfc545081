#pragma once

// The results export (*.txt): tab-separated text with CR LF line ends, written for people and
// other tools, never read back by the program.

#include "base/uatomicfile.h"
#include "files/usaveloadfile.h"
#include "model/cmeasuredata.h"
#include "model/csamplelist.h"

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace qm {

// The whole text of the export of store, with localTime in its title line. A value that cannot be
// computed for a complete point is written as "-" in its column; the rest of the file is written.
std::string ComposeResultText(const CMeasrueData& store, const std::tm& localTime);
// The same text handed to sink piece by piece as it is composed (a few tens of kilobytes at a
// time); composing stops when sink returns false.
void ComposeResultText(const CMeasrueData& store, const std::tm& localTime,
                       const std::function<bool(std::string_view)>& sink);

// Writes the export with the current local time, atomically and as it is composed, so memory stays
// small whatever the size of the measurement: a failed export leaves a previous file of that name
// as it was and says why. A target that is a measurement file is refused: the
// export never replaces a measurement.
FileResult ExportResultFile(const std::filesystem::path& fileName, const CMeasrueData& store);
// The same export of a measurement file as loading it with these samples would give, written
// straight from the decoded file: a small file with many temperatures and more samples configured
// than it holds never becomes a store of blank points in memory.
FileResult ExportResultFile(const std::filesystem::path& fileName, const _sMeasureFile& file,
                            const CSampleList& samples);

} // namespace qm
