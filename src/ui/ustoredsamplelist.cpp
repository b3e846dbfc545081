#include "ui/ustoredsamplelist.h"

#include "base/unumtext.h"
#include "model/uglobal.h"
#include "ui/unumberformat.h"

#include <SimpleIni.h>
#include <algorithm>

namespace {
const char* const SectionName = "Samples";
constexpr std::size_t MaxListBytes = std::size_t{16} << 20;

// Loads the list into ini; a missing file is an empty list, an unreadable one an error.
FileResult LoadIni(const std::filesystem::path& path, CSimpleIniA& ini) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        return FileResult::Success();
    std::string text;
    if (FileResult read = ReadWholeFile(path, text, MaxListBytes); !read)
        return read;
    if (ini.LoadData(text) < 0)
        return FileResult::Failure("Cannot read " + path.string());
    return FileResult::Success();
}

FileResult SaveIni(const std::filesystem::path& path, CSimpleIniA& ini) {
    std::string text;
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
    keys.sort(CSimpleIniA::Entry::LoadOrder());
    for (const auto& key : keys)
        names.emplace_back(key.pItem);
    return FileResult::Success();
}

FileResult CStoredSampleList::Read(const std::string& name, TStoredSample& values) const {
    CSimpleIniA ini;
    if (FileResult loaded = LoadIni(m_path, ini); !loaded)
        return loaded;
    const char* text = ini.GetValue(SectionName, std::string(TrimBlanks(name)).c_str(), nullptr);
    if (!text)
        return FileResult::Failure("There is no stored sample named \"" + name + "\".");
    const std::optional<std::vector<double>> numbers = ParseLooseNumbers(text);
    if (!numbers || numbers->size() != values.size())
        return FileResult::Failure("The stored sample \"" + name + "\" cannot be read: \"" + text +
                                   "\" is not six numbers.");
    std::copy(numbers->begin(), numbers->end(), values.begin());
    return FileResult::Success();
}

FileResult CStoredSampleList::Write(const std::string& name, const TStoredSample& values) {
    const std::string key = std::string(TrimBlanks(name));
    // What the INI syntax cannot hold as a key would come back as another name or not at all.
    if (key.empty() || key.find_first_of("=\r\n") != std::string::npos || key.front() == '[' ||
        key.front() == ';' || key.front() == '#')
        return FileResult::Failure("\"" + name + "\" cannot be used as the name of a stored sample.");
    CSimpleIniA ini;
    ini.SetSpaces(false);
    if (FileResult loaded = LoadIni(m_path, ini); !loaded)
        return loaded;
    std::string value;
    const TNumberSeparators plain{".", ""};
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i)
            value += ' ';
        // Every digit the value has (up to 15 decimals), not only those the edit shows: 1.234 mm
        // stored as 1.23 would change Sigma and Kappa by 0.3 % once loaded.
        value += FormatNumber(values[i], "0.###############", plain);
    }
    ini.SetValue(SectionName, key.c_str(), value.c_str());
    return SaveIni(m_path, ini);
}

FileResult CStoredSampleList::Remove(const std::string& name) {
    CSimpleIniA ini;
    ini.SetSpaces(false);
    if (FileResult loaded = LoadIni(m_path, ini); !loaded)
        return loaded;
    if (!ini.Delete(SectionName, std::string(TrimBlanks(name)).c_str()))
        return FileResult::Success();
    return SaveIni(m_path, ini);
}
