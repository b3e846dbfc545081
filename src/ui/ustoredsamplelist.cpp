/*
 * Keeps named samples in an INI file, one key per name. Each public method loads the whole file
 * into a fresh CSimpleIniA, reads or changes keys, and for a change saves the whole text back
 * through an atomic write. Values sit in section "Samples" as numbers separated by spaces, and
 * optional tolerances for the same key sit in "Tolerances". Nothing is cached between calls, so
 * each call sees the file as it is at that moment. Names are trimmed of blanks before every
 * lookup, so " A1 " and "A1" are the same entry.
 */
#include "ui/ustoredsamplelist.h"

#include "base/unumtext.h"
#include "model/uglobal.h"
#include "ui/unumberformat.h"

#include <SimpleIni.h>
#include <algorithm>
#include <cmath>

namespace qm {

namespace {
const char* const SectionName = "Samples";
const char* const ToleranceSection = "Tolerances";
// 16 << 20 = 16777216 bytes, the limit passed to ReadWholeFile for the list's text.
constexpr std::size_t MaxListBytes = std::size_t{16} << 20;

// Loads the list into ini; a missing file is an empty list, an unreadable one an error.
FileResult LoadIni(const std::filesystem::path& path, CSimpleIniA& ini) {
    std::error_code ec;
    // The error_code overload does not throw; a failed check also gives false and so reads as an
    // empty list.
    if (!std::filesystem::exists(path, ec))
        return FileResult::Success();
    std::string text;
    if (FileResult read = ReadWholeFile(path, text, MaxListBytes); !read)
        return read;
    // LoadData reports a parse failure with a negative SI_Error code.
    if (ini.LoadData(text) < 0)
        return FileResult::Failure("Cannot read " + path.string());
    return FileResult::Success();
}

FileResult SaveIni(const std::filesystem::path& path, CSimpleIniA& ini) {
    std::string text;
    // The INI is rendered to text first, so a rendering failure leaves the file on disk untouched.
    if (ini.Save(text) < 0)
        return FileResult::Failure("Cannot write " + path.string());
    return WriteFileAtomically(path, text);
}
} // namespace

std::filesystem::path CStoredSampleList::DefaultPath() {
    return GlobalValue::DefaultIniPath().parent_path() / "Pellets.ini";
}

FileResult CStoredSampleList::Names(std::vector<std::string>& names) const {
    names.clear();
    CSimpleIniA ini;
    if (FileResult loaded = LoadIni(m_path, ini); !loaded)
        return loaded;
    CSimpleIniA::TNamesDepend keys;
    ini.GetAllKeys(SectionName, keys);
    // GetAllKeys gives no useful order; sorting by LoadOrder restores the order of the lines in
    // the file.
    keys.sort(CSimpleIniA::Entry::LoadOrder());
    for (const auto& key : keys)
        names.emplace_back(key.pItem);
    return FileResult::Success();
}

FileResult CStoredSampleList::Read(const std::string& name, TStoredSample& values,
                                   TStoredTolerances* tolerances) const {
    CSimpleIniA ini;
    if (FileResult loaded = LoadIni(m_path, ini); !loaded)
        return loaded;
    const char* text = ini.GetValue(SectionName, std::string(TrimBlanks(name)).c_str(), nullptr);
    if (!text)
        return FileResult::Failure("There is no stored sample named \"" + name + "\".");
    const std::optional<std::vector<double>> numbers = ParseLooseNumbers(text);
    // The count must match SampleFieldCount exactly, so a key with five numbers is an error rather
    // than a partly filled sample.
    if (!numbers || numbers->size() != values.size())
        return FileResult::Failure("The stored sample \"" + name + "\" cannot be read: \"" + text +
                                   "\" is not six numbers.");
    std::copy(numbers->begin(), numbers->end(), values.begin());
    if (tolerances) {
        // Zeroed first, so an entry with no "Tolerances" key reads as all 0.
        tolerances->fill(0.0);
        if (const char* given =
                ini.GetValue(ToleranceSection, std::string(TrimBlanks(name)).c_str(), nullptr)) {
            const std::optional<std::vector<double>> u = ParseLooseNumbers(given);
            // A negative, infinite or NaN tolerance fails the whole read, although values has
            // already been filled by then.
            if (!u || u->size() != tolerances->size() ||
                !std::all_of(u->begin(), u->end(), [](double v) { return std::isfinite(v) && v >= 0.0; }))
                return FileResult::Failure("The tolerances of the stored sample \"" + name +
                                           "\" cannot be read: \"" + given +
                                           "\" is not five numbers from 0 up.");
            std::copy(u->begin(), u->end(), tolerances->begin());
        }
    }
    return FileResult::Success();
}

FileResult CStoredSampleList::Write(const std::string& name, const TStoredSample& values,
                                    const TStoredTolerances& tolerances) {
    const std::string key = std::string(TrimBlanks(name));
    // What the INI syntax cannot hold as a key would come back as another name or not at all.
    if (key.empty() || key.find_first_of("=\r\n") != std::string::npos || key.front() == '[' ||
        key.front() == ';' || key.front() == '#')
        return FileResult::Failure("\"" + name + "\" cannot be used as the name of a stored sample.");
    CSimpleIniA ini;
    // Writes "key=value" with no spaces around '=', so that other readers of the list get the text
    // as it is.
    ini.SetSpaces(false);
    if (FileResult loaded = LoadIni(m_path, ini); !loaded)
        return loaded;
    std::string value;
    // A point as the decimal sign and no grouping, whatever the user's locale, so
    // ParseLooseNumbers reads it back.
    const TNumberSeparators plain{".", ""};
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i)
            value += ' ';
        // Every digit the value has (up to 15 decimals), not only those the edit shows: 1.234 mm
        // stored as 1.23 would change Sigma and Kappa by 0.3 % once loaded.
        value += FormatNumber(values[i], "0.###############", plain);
    }
    ini.SetValue(SectionName, key.c_str(), value.c_str());
    // All-zero tolerances are dropped; Delete with true also removes "Tolerances" once it has no
    // keys left.
    if (std::any_of(tolerances.begin(), tolerances.end(), [](double u) { return u != 0.0; })) {
        std::string given;
        for (double u : tolerances)
            given += (given.empty() ? "" : " ") + ShortestDouble(u);
        ini.SetValue(ToleranceSection, key.c_str(), given.c_str());
    } else {
        ini.Delete(ToleranceSection, key.c_str(), true);
    }
    return SaveIni(m_path, ini);
}

FileResult CStoredSampleList::Remove(const std::string& name) {
    CSimpleIniA ini;
    ini.SetSpaces(false);
    if (FileResult loaded = LoadIni(m_path, ini); !loaded)
        return loaded;
    // Tolerances go first so that the flag records whether anything changed; the file is saved
    // only when at least one of the two keys existed.
    const bool hadTolerances = ini.Delete(ToleranceSection, std::string(TrimBlanks(name)).c_str(), true);
    if (!ini.Delete(SectionName, std::string(TrimBlanks(name)).c_str()) && !hadTolerances)
        return FileResult::Success();
    return SaveIni(m_path, ini);
}

} // namespace qm
