#pragma once

#include "base/uatomicfile.h"
#include "model/csample.h"

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace qm {

// The six numbers of a stored sample, the fields of the sample field table: A, B, L, lead wire
// length, lead wire diameter (mm) and the measuring current (mA).
using TStoredSample = std::array<double, SampleFieldCount>;
// The standard uncertainties of the sizes, A, B, L, lead wire length and diameter (mm); 0: not given.
// Kept in a section of their own ("Tolerances", same names), which readers of the list that know
// only "Samples" pass over.
using TStoredTolerances = std::array<double, SampleSizeCount>;

// The stored sample list: section "Samples" of an INI file, one key per name. Every operation
// opens the file, does its one read or write and lets it go; writes are atomic.
class CStoredSampleList {
public:
    explicit CStoredSampleList(std::filesystem::path path) : m_path(std::move(path)) {}

    // "Pellets.ini" beside the settings file in use (GlobalValue::DefaultIniPath).
    static std::filesystem::path DefaultPath();

    // Names in file order; a missing file is an empty list.
    FileResult Names(std::vector<std::string>& names) const;
    // The entry of name; a missing name or a value that is not six numbers is an error. tolerances,
    // when given, receives the entry's tolerances (all 0 when it has none).
    FileResult Read(const std::string& name, TStoredSample& values,
                    TStoredTolerances* tolerances = nullptr) const;
    // Stores values under name (replacing an entry of that name), each with all its digits, a point
    // and no grouping, so that it reads back as it was. Tolerances that are all 0 leave no entry in
    // "Tolerances".
    FileResult Write(const std::string& name, const TStoredSample& values,
                     const TStoredTolerances& tolerances = {});
    // Removes the entry of name (and its tolerances); a missing name or file changes nothing.
    FileResult Remove(const std::string& name);

    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

} // namespace qm
