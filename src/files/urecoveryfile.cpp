/*
 * Packs a measurement file together with each sample's use flag into a check-summed container, and
 * manages the copies of that container on disk. EncodeRecoveryFile wraps the bytes of
 * EncodeMeasureFile. DecodeRecoveryFile checks the container's sizes, check sum and flags before
 * passing the inner bytes to DecodeMeasureFile, and it builds its result in a local object, so a
 * failure leaves the caller's file as it was. LoadRecoveryFile and SummarizeRecoveryFile both go
 * through ReadRecoveryFile, so the same checks come before any change to the store. The remaining
 * functions pick the folder, write atomically, and move old copies aside under time-stamped names
 * and prune them.
 */
#include "files/urecoveryfile.h"

#include "model/cmeasuredata.h"
#include "model/csample.h"
#include "model/csamplelist.h"
#include "platform/uclock.h"
#include "platform/uprocess.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace qm {

namespace {
constexpr char Magic[] = {'Q', 'M', '4', '7', 'R', 'C', 'V', 'Y'};
constexpr std::size_t MagicSize = sizeof(Magic);
constexpr std::uint8_t FormatVersion = 1;
// Magic, version and N.
constexpr std::size_t HeadSize = MagicSize + 1 + 4;
constexpr std::size_t LengthSize = 8;
constexpr std::size_t CrcSize = 4;
constexpr const char* FileName = "recovery.q47r";

// Built at compile time: entry i is byte i run through eight shift-and-xor steps, so Crc32 then
// handles a whole byte with one table lookup.
constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}
constexpr std::array<std::uint32_t, 256> CrcTable = MakeCrcTable();

// Writes the low bytes of v, least significant first.
void PutLe(std::string& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>(static_cast<std::uint8_t>(v >> (8 * i))));
}

// Reads count bytes at pos with no bounds check; callers must have checked the size first.
std::uint64_t GetLe(std::string_view bytes, std::size_t pos, int count) {
    std::uint64_t v = 0;
    for (int i = 0; i < count; ++i)
        v |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(bytes[pos + static_cast<std::size_t>(i)]))
             << (8 * i);
    return v;
}
} // namespace

std::uint32_t Crc32(std::string_view bytes) {
    // Starts and ends with all bits inverted, as standard CRC-32 does; an empty input gives 0.
    std::uint32_t c = 0xFFFFFFFFu;
    for (char ch : bytes)
        c = CrcTable[(c ^ static_cast<std::uint8_t>(ch)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::string EncodeRecoveryFile(const CMeasrueData& store, const CSampleList& samples) {
    const std::string measure = EncodeMeasureFile(store, samples);
    std::string out;
    // The exact final size: head, one byte per flag, the u64 length, the inner file and the check
    // sum.
    out.reserve(HeadSize + samples.size() + LengthSize + measure.size() + CrcSize);
    out.append(Magic, MagicSize);
    out.push_back(static_cast<char>(FormatVersion));
    PutLe(out, samples.size(), 4);
    for (const auto* sample : samples)
        out.push_back(sample->GetUse() ? 1 : 0);
    PutLe(out, measure.size(), 8);
    out += measure;
    // The check sum covers every byte already in out, from the magic to the end of the inner file.
    PutLe(out, Crc32(out), 4);
    return out;
}

CResult DecodeRecoveryFile(std::string_view bytes, _sRecoveryFile& file) {
    if (bytes.size() < HeadSize || std::memcmp(bytes.data(), Magic, MagicSize) != 0)
        return CResult::Failure("not a QM4750 recovery copy");
    if (static_cast<std::uint8_t>(bytes[MagicSize]) != FormatVersion)
        return CResult::Failure("recovery copy version " +
                                std::to_string(static_cast<std::uint8_t>(bytes[MagicSize])) +
                                " is not supported");
    // n is at most 2^32 - 1 and is held in 64 bits, so the sums below cannot overflow.
    const std::uint64_t n = GetLe(bytes, MagicSize + 1, 4);
    // Every count is checked against the bytes really present before it sizes anything.
    if (bytes.size() < HeadSize + n + LengthSize + CrcSize)
        return CResult::Failure("recovery copy ends after " + std::to_string(bytes.size()) +
                                " bytes, inside its head");
    // The check above guarantees that the eight length bytes are there.
    const std::uint64_t length = GetLe(bytes, HeadSize + n, 8);
    const std::uint64_t expected = HeadSize + n + LengthSize + length + CrcSize;
    // length > bytes.size() rules out a length near 2^64 that would make expected wrap round and
    // match by chance; exact equality also rejects bytes after the check sum. Example: 13 head
    // bytes, 2 flags, 8 length bytes, L = 100 and 4 check-sum bytes call for exactly 127.
    if (length > bytes.size() || bytes.size() != expected)
        return CResult::Failure("recovery copy has " + std::to_string(bytes.size()) +
                                " bytes where its counts call for " + std::to_string(expected));
    // Everything but the last four bytes, which hold the stored check sum.
    const std::string_view body = bytes.substr(0, bytes.size() - CrcSize);
    if (Crc32(body) != GetLe(bytes, body.size(), 4))
        return CResult::Failure("recovery copy is damaged (check sum does not match)");

    // Decoded into a local first and moved into file only on success.
    _sRecoveryFile decoded;
    decoded.Use.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto flag = static_cast<std::uint8_t>(bytes[HeadSize + i]);
        // Only 0 and 1 are accepted; any other byte counts as damage.
        if (flag > 1)
            return CResult::Failure("recovery copy has a use flag of " + std::to_string(flag));
        decoded.Use[i] = flag == 1;
    }
    const std::string_view measure = bytes.substr(HeadSize + n + LengthSize, length);
    if (const CResult inside = DecodeMeasureFile(measure, decoded.Measure); !inside)
        return CResult::Failure("measurement inside the recovery copy: " + inside.Message);
    // The use flags must match the inner file's samples one to one.
    if (decoded.Measure.Samples.size() != n)
        return CResult::Failure("recovery copy has " + std::to_string(n) + " use flags for " +
                                std::to_string(decoded.Measure.Samples.size()) + " samples");
    file = std::move(decoded);
    return CResult::Success();
}

void ApplyRecoveryFile(const _sRecoveryFile& file, CMeasrueData& store, CSampleList& samples) {
    ApplyMeasureFile(file.Measure, store, samples);
    // min sets only the indices that both the flags and the sample list have.
    const std::size_t n = std::min(file.Use.size(), samples.size());
    for (std::size_t i = 0; i < n; ++i)
        samples[i]->SetUse(file.Use[i]);
}

FileResult WriteFileCreatingFolder(const std::filesystem::path& path, std::string_view bytes) {
    std::error_code ec;
    // A bare file name has no folder to create; create_directories reports no error for a folder
    // that already exists.
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), ec);
    if (ec)
        return FileResult::Failure("Cannot create the folder " + path.parent_path().string() + ": " +
                                   ec.message());
    return WriteFileAtomically(path, bytes);
}

FileResult WriteRecoveryFile(const std::filesystem::path& path, const CMeasrueData& store,
                             const CSampleList& samples) {
    return WriteFileCreatingFolder(path, EncodeRecoveryFile(store, samples));
}

namespace {
// Reads and checks a whole recovery copy; the message names the file.
FileResult ReadRecoveryFile(const std::filesystem::path& path, _sRecoveryFile& file) {
    std::string bytes;
    if (FileResult read = ReadWholeFile(path, bytes); !read)
        return read;
    if (const CResult decoded = DecodeRecoveryFile(bytes, file); !decoded)
        return FileResult::Failure(path.string() + ": " + decoded.Message);
    return FileResult::Success();
}
} // namespace

FileResult LoadRecoveryFile(const std::filesystem::path& path, CMeasrueData& store, CSampleList& samples) {
    _sRecoveryFile file;
    if (FileResult read = ReadRecoveryFile(path, file); !read)
        return read;
    ApplyRecoveryFile(file, store, samples);
    return FileResult::Success();
}

FileResult SummarizeRecoveryFile(const std::filesystem::path& path, _sRecoverySummary& summary) {
    _sRecoveryFile file;
    if (FileResult read = ReadRecoveryFile(path, file); !read)
        return read;
    _sRecoverySummary result;
    result.iTemperatures = file.Measure.Tref.size();
    // minmax_element needs a non-empty range; with no temperatures, min and max stay 0.
    if (!file.Measure.Tref.empty()) {
        const auto [lo, hi] = std::minmax_element(file.Measure.Tref.begin(), file.Measure.Tref.end());
        result.dTrefMin = *lo;
        result.dTrefMax = *hi;
    }
    for (std::size_t j = 0; j < file.Measure.Samples.size(); ++j) {
        // Samples not in use are left out of both counts; a sample without a flag counts as in
        // use.
        if (j < file.Use.size() && !file.Use[j])
            continue;
        for (std::size_t k = 0; k < file.Measure.Tref.size(); ++k) {
            ++result.iPoints;
            if (file.Measure.Point(j, k).IsComplete())
                ++result.iMeasured;
        }
    }
    // Assigned only at the end, so summary is unchanged whenever the read fails.
    summary = result;
    return FileResult::Success();
}

std::filesystem::path DefaultRecoveryFolder() {
    // The Windows folder is used whenever the platform reports one; otherwise the XDG rule
    // applies, and a relative value of either variable is ignored.
    if (const std::filesystem::path local = Platform::WindowsLocalAppData(); !local.empty())
        return local / "qm4750";
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && std::filesystem::path(xdg).is_absolute())
        return std::filesystem::path(xdg) / "qm4750";
    const char* home = std::getenv("HOME");
    if (home != nullptr && std::filesystem::path(home).is_absolute())
        return std::filesystem::path(home) / ".local" / "share" / "qm4750";
    // An empty path means that no folder could be determined.
    return {};
}

std::filesystem::path RecoveryFilePath(const std::filesystem::path& folder) {
    return folder / FileName;
}

FileResult SetRecoveryFileAside(const std::filesystem::path& path, std::chrono::system_clock::time_point now,
                                std::filesystem::path& asideName) {
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    Platform::LocalTime(t, local);
    char stamp[32];
    // Local time as YYYYMMDD-HHMMSS, fifteen characters, well within the buffer.
    std::strftime(stamp, sizeof(stamp), "%Y%m%d-%H%M%S", &local);
    const std::filesystem::path folder = path.parent_path();
    const std::string stem = path.stem().string() + "-" + stamp;
    const std::string ext = path.extension().string();
    auto candidate = [&](int k) {
        // Number 1 has no suffix, so the first copy in a given second is stem-stamp.ext and the
        // next is stem-stamp-2.ext.
        return folder / (stem + (k == 1 ? std::string{} : "-" + std::to_string(k)) + ext);
    };
    // After the highest number in use, not in the first gap: old copies are removed oldest first
    // (RemoveOldSetAsideCopies), and a new copy in a freed name would pass for an old one.
    constexpr int MaxNumber = 999;
    int next = 1;
    // Scans all 999 names instead of stopping at the first free one; a name whose existence cannot
    // be checked counts as taken. Example: with the plain name and -3 present, next becomes 4, not
    // 2.
    for (int k = 1; k <= MaxNumber; ++k) {
        std::error_code ec;
        if (std::filesystem::exists(candidate(k), ec) || ec)
            next = k + 1;
    }
    if (next > MaxNumber)
        return FileResult::Failure("Cannot set " + path.string() +
                                   " aside: every time-stamped name is taken");
    std::error_code ec;
    std::filesystem::rename(path, candidate(next), ec);
    if (ec)
        return FileResult::Failure("Cannot set " + path.string() + " aside: " + ec.message());
    asideName = candidate(next);
    return FileResult::Success();
}

int RemoveOldSetAsideCopies(const std::filesystem::path& path, std::size_t keep) {
    // "<stem>-YYYYMMDD-HHMMSS<ext>" or "<stem>-YYYYMMDD-HHMMSS-<k><ext>", ordered by stamp, then k.
    const std::string prefix = path.stem().string() + "-";
    const std::string ext = path.extension().string();
    std::vector<std::pair<std::pair<std::string, int>, std::filesystem::path>> copies;
    std::error_code ec;
    // A folder that cannot be listed, or an error partway through, ends the scan with the copies
    // found so far.
    for (std::filesystem::directory_iterator it(path.parent_path(), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // 15 is the stamp's length; shorter names cannot hold the prefix, a stamp and the
        // extension.
        if (name.size() < prefix.size() + 15 + ext.size() || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - ext.size(), ext.size(), ext) != 0)
            continue;
        const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - ext.size());
        const std::string stamp = middle.substr(0, 15);
        // Only the shape is checked: a dash at position 8 and nothing but digits or dashes.
        const bool stampOk = stamp[8] == '-' && std::all_of(stamp.begin(), stamp.end(), [](char c) {
                                 return c == '-' || (c >= '0' && c <= '9');
                             });
        int k = 1;
        if (middle.size() > 15) {
            const std::string suffix = middle.substr(15);
            // The suffix must be a dash followed by one to four digits, so stoi never sees more
            // than 9999 and cannot throw.
            if (suffix.size() < 2 || suffix[0] != '-' ||
                !std::all_of(suffix.begin() + 1, suffix.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
                suffix.size() > 5)
                continue;
            k = std::stoi(suffix.substr(1));
        }
        // Names with a correct suffix but a malformed stamp are skipped as well.
        if (stampOk)
            copies.push_back({{stamp, k}, it->path()});
    }
    if (copies.size() <= keep)
        return 0;
    // Pairs sort by stamp text, which for fixed-width digits is time order, then by k as a number,
    // so -10 comes after -9.
    std::sort(copies.begin(), copies.end());
    int removed = 0;
    // Removes the first size - keep entries, the oldest; with keep 0 every copy goes. A failed
    // removal is skipped and not counted.
    for (std::size_t i = 0; i + keep < copies.size(); ++i) {
        std::error_code rec;
        if (std::filesystem::remove(copies[i].second, rec))
            ++removed;
    }
    return removed;
}

FileResult RemoveRecoveryFile(const std::filesystem::path& path) {
    std::error_code ec;
    // remove returns false without setting an error when the file is absent, so a missing copy
    // counts as success.
    std::filesystem::remove(path, ec);
    if (ec)
        return FileResult::Failure("Cannot remove " + path.string() + ": " + ec.message());
    return FileResult::Success();
}

} // namespace qm
