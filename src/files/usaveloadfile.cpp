/*
 * Encodes a measurement store and its sample list into a fixed little-endian binary layout,
 * appending an extension when one is needed, and decodes that layout back. The layout is a magic,
 * a version byte, the counts p and n, one description per sample, a table of reference
 * temperatures, then one block of points per sample. Reading judges the header and the real length
 * before anything sized by the counts is allocated, and reads only as far as an extension can
 * reach. It decodes into a _sMeasureFile, and ApplyMeasureFile then builds a new store on the side
 * before moving it into place. Saving holds a write guard and writes the whole encoding
 * atomically.
 */
#include "files/usaveloadfile.h"

#include "base/usaturating.h"
#include "files/ufilelock.h"
#include "files/umeasureextension.h"
#include "model/csamplelist.h"
#include "model/uglobal.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>

namespace qm {

namespace {
// Compared before anything else in a file is trusted. The magic is followed by the one-byte
// FormatVersion and the 32-bit counts p (reference temperatures) and n (samples).
constexpr char Magic[] = {'Q', 'M', '4', '7', '5', '0'};
constexpr std::size_t MagicSize = sizeof(Magic);
constexpr std::uint8_t FormatVersion = 1;

// Little-endian writer into a buffer of the exact size of the file.
class CByteWriter {
public:
    // Sized up front from MeasureFileSize, and U8 writes by index without growing, so every
    // sequence of writes must fit the computed size.
    explicit CByteWriter(std::size_t size) : m_bytes(size, '\0') {}
    void U8(std::uint8_t v) { m_bytes[m_pos++] = static_cast<char>(v); }
    void U32(std::uint32_t v) {
        for (int shift = 0; shift < 32; shift += 8)
            U8(static_cast<std::uint8_t>(v >> shift));
    }
    void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
    void F64(double v) {
        const auto bits = std::bit_cast<std::uint64_t>(v);
        for (int shift = 0; shift < 64; shift += 8)
            U8(static_cast<std::uint8_t>(bits >> shift));
    }
    // replace overwrites size bytes at the current position rather than inserting, so the buffer
    // length stays fixed.
    void Raw(const char* data, std::size_t size) {
        m_bytes.replace(m_pos, size, data, size);
        m_pos += size;
    }
    // Cuts the buffer to what was written and moves it out; the writer is not to be used
    // afterwards.
    std::string Take() {
        m_bytes.resize(m_pos);
        return std::move(m_bytes);
    }

private:
    std::string m_bytes;
    std::size_t m_pos = 0;
};

// Little-endian reader. Callers check the length first, so reads never run past the end.
class CByteReader {
public:
    explicit CByteReader(std::string_view bytes) : m_bytes(bytes) {}
    // Has no bounds check; it relies on the callers' length checks.
    std::uint8_t U8() { return static_cast<std::uint8_t>(m_bytes[m_pos++]); }
    std::uint32_t U32() {
        std::uint32_t v = 0;
        for (int shift = 0; shift < 32; shift += 8)
            v |= static_cast<std::uint32_t>(U8()) << shift;
        return v;
    }
    std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
    double F64() {
        std::uint64_t bits = 0;
        for (int shift = 0; shift < 64; shift += 8)
            bits |= static_cast<std::uint64_t>(U8()) << shift;
        return std::bit_cast<double>(bits);
    }
    void Skip(std::size_t n) { m_pos += n; }
    std::size_t Position() const { return m_pos; }

private:
    std::string_view m_bytes;
    std::size_t m_pos = 0;
};

// Which part of the file a byte offset falls into, to say where a short file ends.
std::string SectionAt(std::uint64_t offset, std::uint64_t p, std::uint64_t n) {
    // Worked example with p = 3 and n = 2: an offset past the header, both sample descriptions and
    // the 24-byte Tref table, but inside the first block, names "the points of sample 0".
    if (offset < MeasureFileHeaderSize)
        return "the header";
    offset -= MeasureFileHeaderSize;
    if (offset < n * MeasureFileSampleSize)
        return "the description of sample " + std::to_string(offset / MeasureFileSampleSize);
    offset -= n * MeasureFileSampleSize;
    if (offset < 8 * p)
        return "the reference temperature table";
    offset -= 8 * p;
    // Each sample's block is a 4-byte index followed by p points.
    return "the points of sample " + std::to_string(offset / (4 + MeasureFilePointSize * p));
}

// Whether the bytes present could be the start of a measurement file.
bool StartsLikeMeasureFile(std::string_view bytes) {
    // Only the bytes present are compared. A file shorter than the magic that matches as far as it
    // goes is therefore judged by its length next, reported as "file ends after ...".
    const std::size_t n = std::min(bytes.size(), MagicSize);
    return std::memcmp(bytes.data(), Magic, n) == 0;
}

CResult CheckHeader(std::string_view bytes, std::uint32_t& p, std::uint32_t& n) {
    if (bytes.empty())
        return CResult::Failure("file is empty");
    if (!StartsLikeMeasureFile(bytes))
        return CResult::Failure("not a QM4750 measurement file");
    // The version byte is checked whenever it is present, even in a header that is otherwise cut
    // short, so an unknown version is named as such.
    if (bytes.size() > MagicSize && static_cast<std::uint8_t>(bytes[MagicSize]) != FormatVersion)
        return CResult::Failure("format version " +
                                std::to_string(static_cast<std::uint8_t>(bytes[MagicSize])) +
                                " is not supported");
    if (bytes.size() < MeasureFileHeaderSize)
        return CResult::Failure("file ends after " + std::to_string(bytes.size()) + " bytes, inside its " +
                                std::to_string(MeasureFileHeaderSize) + "-byte header");
    CByteReader in(bytes);
    // After the magic and the version byte come p, then n.
    in.Skip(MagicSize + 1);
    p = in.U32();
    n = in.U32();
    return CResult::Success();
}

CResult CheckLength(std::uint64_t actual, std::uint32_t p, std::uint32_t n) {
    const std::uint64_t expected = MeasureFileSize(p, n);
    // Counts so large that the size saturates can never be matched by a real file, so they fail
    // here.
    if (actual < expected)
        return CResult::Failure("file ends after " + std::to_string(actual) + " of " +
                                std::to_string(expected) + " bytes, inside " + SectionAt(actual, p, n));
    // Bytes after the described content are an extension or another program's: readers of the
    // described format never look at them.
    return CResult::Success();
}

std::string Named(const std::filesystem::path& fileName, const std::string& fault) {
    return fileName.string() + ": " + fault;
}
} // namespace

std::uint64_t MeasureFileSize(std::uint64_t p, std::uint64_t n) {
    // Saturating arithmetic stops counts from a damaged header from wrapping round to a small size
    // that a short file could match.
    std::uint64_t size = SatAdd(MeasureFileHeaderSize, SatMul(MeasureFileSampleSize, n));
    // Without reference temperatures there is no Tref table and there are no point blocks, not
    // even their per-sample indices.
    if (p == 0)
        return size;
    size = SatAdd(size, SatMul(8, p));
    // 8 bytes per Tref, then for each sample a 4-byte index and p points.
    return SatAdd(size, SatMul(n, SatAdd(4, SatMul(MeasureFilePointSize, p))));
}

std::string EncodeMeasureFile(const CMeasrueData& store, const CSampleList& samples) {
    const std::size_t p = store.GetTemperatureCount();
    const std::size_t n = samples.size();
    CByteWriter out(static_cast<std::size_t>(MeasureFileSize(p, n)));
    out.Raw(Magic, MagicSize);
    out.U8(FormatVersion);
    // The counts are narrowed to the 32 bits the format holds.
    out.U32(static_cast<std::uint32_t>(p));
    out.U32(static_cast<std::uint32_t>(n));
    for (const auto* sample : samples) {
        out.I32(sample->GetDevId());
        // The decoder reads exactly six doubles in order (A, B, L, WireL, WireD, Current), so
        // SampleFields must list the same six in that order for files to read back. They are
        // written in usMilli units, which ApplyFileSamples uses to set them.
        for (const _sSampleFieldInfo& field : SampleFields)
            out.F64(sample->Get(field.Field, usMilli));
    }
    // The extension goes after the described content, where CheckLength lets readers of the
    // described format ignore it.
    const auto withExtension = [&](std::string bytes) {
        if (NeedsMeasureExtension(store, samples))
            bytes += EncodeMeasureExtension(store, samples);
        return bytes;
    };
    if (p == 0)
        return withExtension(out.Take());
    for (std::size_t k = 0; k < p; ++k)
        out.F64(store.GetTref(k));
    for (std::size_t j = 0; j < n; ++j) {
        // The decoder skips this per-sample index.
        out.U32(static_cast<std::uint32_t>(j));
        for (std::size_t k = 0; k < p; ++k) {
            out.F64(store.GetTamb(k, j));
            const _sMeasurePoint& point = store.GetPoint(k, j);
            // Modes are written in a fixed order, each as a flag and four doubles (33 bytes), so a
            // point with its Tamb takes 140 bytes.
            for (int mode : {mmOff, mmDcPlus, mmDcMinus, mmAc}) {
                const _sModeData& m = point.Mode[static_cast<std::size_t>(mode)];
                out.U8(m.bMeasured ? 1 : 0);
                out.F64(m.dT1);
                out.F64(m.dT2);
                out.F64(m.dU);
                out.F64(m.dI);
            }
        }
    }
    return withExtension(out.Take());
}

CResult DecodeMeasureFile(std::string_view bytes, _sMeasureFile& file) {
    std::uint32_t p = 0;
    std::uint32_t n = 0;
    if (CResult header = CheckHeader(bytes, p, n); !header)
        return header;
    // Nothing sized by a count is allocated before the counts agree with the real length.
    if (CResult length = CheckLength(bytes.size(), p, n); !length)
        return length;
    // Checked after the length, so this message is given only for a file that is otherwise whole.
    if (p > MaxMeasureFileTemperatures)
        return CResult::Failure("file holds " + std::to_string(p) + " reference temperatures; at most " +
                                std::to_string(MaxMeasureFileTemperatures) + " can be loaded");

    _sMeasureFile decoded;
    CByteReader in(bytes);
    in.Skip(MeasureFileHeaderSize);
    decoded.Samples.resize(n);
    for (_sMeasureFileSample& s : decoded.Samples) {
        s.iDevId = in.I32();
        s.dA = in.F64();
        s.dB = in.F64();
        s.dL = in.F64();
        s.dWireL = in.F64();
        s.dWireD = in.F64();
        s.dCurrent = in.F64();
    }
    if (p > 0) {
        decoded.Tref.resize(p);
        for (double& tref : decoded.Tref)
            tref = in.F64();
        // Points are stored sample by sample: the point of sample j at temperature k is at j * p +
        // k.
        decoded.Points.resize(std::size_t{n} * p);
        for (std::size_t j = 0; j < n; ++j) {
            in.Skip(4); // the block's own index; readers have always ignored it
            for (std::size_t k = 0; k < p; ++k) {
                _sMeasurePoint& point = decoded.Points[j * p + k];
                point.dTamb = in.F64();
                for (int mode : {mmOff, mmDcPlus, mmDcMinus, mmAc}) {
                    _sModeData& m = point.Mode[static_cast<std::size_t>(mode)];
                    m.bMeasured = in.U8() == 1; // any other flag value reads as not measured
                    m.dT1 = in.F64();
                    m.dT2 = in.F64();
                    m.dU = in.F64();
                    m.dI = in.F64();
                }
            }
        }
    }
    // The length check has shown that described is within bytes, so substr gives the trailing
    // bytes, possibly none.
    const auto described = static_cast<std::size_t>(MeasureFileSize(p, n));
    // A problem in the extension becomes a warning only; the decode still succeeds.
    decoded.Warning = DecodeMeasureExtension(bytes.substr(described), decoded);
    // file is assigned only on success, so a failed decode leaves the caller's file unchanged.
    file = std::move(decoded);
    return CResult::Success();
}

void ApplyMeasureFile(const _sMeasureFile& file, CMeasrueData& store, CSampleList& samples) {
    // File samples beyond the list in memory are ignored, and samples in memory beyond the file
    // get no readings from it.
    const std::size_t n = std::min(file.Samples.size(), samples.size());
    // The new store is built on the side: should memory run out, the measurement in memory stays.
    CMeasrueData loaded;
    loaded.Items.reserve(file.Tref.size());
    for (std::size_t k = 0; k < file.Tref.size(); ++k) {
        // Every temperature gets points for all samples in memory, whatever the file holds.
        loaded.AddTemperatureWithPoints(file.Tref[k], samples);
    }
    for (std::size_t j = 0; j < n; ++j) {
        for (std::size_t k = 0; k < file.Tref.size(); ++k) {
            const _sMeasurePoint& point = file.Point(j, k);
            loaded.SetTamb(k, j, point.dTamb);
            for (int mode = 0; mode < MeasureModeCount; ++mode) {
                const _sModeData& m = point.Mode[static_cast<std::size_t>(mode)];
                loaded.SetModeData(k, j, mode, m.dT1, m.dT2, m.dU, m.dI, m.bMeasured);
            }
        }
    }

    // Spreads are set in a second pass, after all mode data.
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t k = 0; k < file.Tref.size(); ++k)
            for (int mode = 0; mode < MeasureModeCount; ++mode)
                loaded.SetModeSpread(k, j, mode, file.Point(j, k).Spread[static_cast<std::size_t>(mode)]);
    loaded.Runs = file.Runs;

    // The store's Items and Runs are replaced only after the new store is fully built.
    ApplyFileSamples(file, samples);
    store.Items = std::move(loaded.Items);
    store.Runs = std::move(loaded.Runs);
}

bool SavedDescriptionDiffers(const CSample& a, const CSample& b) {
    // Compares exactly the identifier, every field's value and, where a field has one, its
    // uncertainty, through the member pointers of SampleFields.
    if (a.iDevId != b.iDevId)
        return true;
    for (const _sSampleFieldInfo& field : SampleFields)
        if (a.*field.Value != b.*field.Value ||
            (field.Uncertainty != nullptr && a.*field.Uncertainty != b.*field.Uncertainty))
            return true;
    return false;
}

void ApplyFileSamples(const _sMeasureFile& file, CSampleList& samples) {
    const std::size_t n = std::min(file.Samples.size(), samples.size());
    for (std::size_t i = 0; i < n; ++i) {
        const _sMeasureFileSample& s = file.Samples[i];
        CSample& sample = *samples[i];
        // Values are set in usMilli units, the same units the encoder reads them out with.
        sample.SetDevId(s.iDevId);
        sample.SetA(s.dA, usMilli);
        sample.SetB(s.dB, usMilli);
        sample.SetL(s.dL, usMilli);
        sample.SetWireL(s.dWireL, usMilli);
        sample.SetWireD(s.dWireD, usMilli);
        sample.SetCurrent(s.dCurrent, usMilli);
        sample.SetUA(s.dUA, usMilli);
        sample.SetUB(s.dUB, usMilli);
        sample.SetUL(s.dUL, usMilli);
        sample.SetUWireL(s.dUWireL, usMilli);
        sample.SetUWireD(s.dUWireD, usMilli);
    }
}

bool IsMeasureFile(const std::filesystem::path& path) {
    // Unlike CheckHeader, this needs the whole magic; a shorter file is not a measurement file
    // here.
    CInputFile in;
    std::string head;
    return in.Open(path) && in.Read(head, MagicSize) && head.size() == MagicSize &&
           std::memcmp(head.data(), Magic, MagicSize) == 0;
}

FileResult ReadMeasureFile(const std::filesystem::path& fileName, _sMeasureFile& file) {
    CInputFile in;
    if (!in.Open(fileName))
        return FileResult::Failure(Named(fileName, in.Reason()));

    // Judge the header and the length before reading the rest, so that a wrong or absurdly large
    // file is turned away without reading it. All of it comes from the one handle opened above.
    std::string bytes;
    // Only the header is read first. A file shorter than the header leaves fewer bytes, which
    // CheckHeader reports.
    if (FileResult read = in.Read(bytes, MeasureFileHeaderSize); !read)
        return read;
    std::uint32_t p = 0;
    std::uint32_t n = 0;
    if (const CResult header = CheckHeader(bytes, p, n); !header)
        return FileResult::Failure(Named(fileName, header.Message));
    // The length comes from the handle's size, not from the bytes read, so a short file fails
    // before its body is read.
    if (const CResult length = CheckLength(in.Size(), p, n); !length)
        return FileResult::Failure(Named(fileName, length.Message));
    // What follows the described content is read only as far as an extension can reach: a file
    // with gigabytes of something else behind its measurement costs no more than the measurement.
    const std::uint64_t reach = MeasureFileSize(p, n) + MaxMeasureExtensionSize(p, n);
    // A file smaller than reach is read to its end; a larger one only up to reach.
    const std::uint64_t wanted = std::min<std::uint64_t>(in.Size(), reach);
    // Read appends, so only the part not yet held is asked for.
    if (FileResult read = in.Read(bytes, static_cast<std::size_t>(wanted) - bytes.size()); !read)
        return read;
    if (const CResult decoded = DecodeMeasureFile(bytes, file); !decoded)
        return FileResult::Failure(Named(fileName, decoded.Message)); // the file changed while being read
    return FileResult::Success();
}

FileResult SaveMeasureFile(const std::filesystem::path& fileName, const CMeasrueData& store,
                           const CSampleList& samples) {
    // A file that another program is writing (a run) is not replaced under it.
    const CWriteGuard guard(fileName);
    // The guard lives until the function returns, so it covers the whole write.
    if (!guard.Result())
        return guard.Result();
    return WriteFileAtomically(fileName, EncodeMeasureFile(store, samples));
}

FileResult SaveMeasureFile(const std::filesystem::path& fileName, const GlobalValue& g) {
    return SaveMeasureFile(fileName, g.MeasureData, g.Samples);
}

FileResult LoadMeasureFile(const std::filesystem::path& fileName, CMeasrueData& store, CSampleList& samples,
                           std::string* warning) {
    _sMeasureFile file;
    // A failed read returns before ApplyMeasureFile, so the store and samples in memory stay as
    // they were.
    if (FileResult read = ReadMeasureFile(fileName, file); !read)
        return read;
    ApplyMeasureFile(file, store, samples);
    // The warning is set to empty text when the file has none, so any earlier text in the caller's
    // string is cleared.
    if (warning)
        *warning = file.Warning.empty() ? std::string() : Named(fileName, file.Warning);
    return FileResult::Success();
}

FileResult LoadMeasureFile(const std::filesystem::path& fileName, GlobalValue& g, std::string* warning) {
    return LoadMeasureFile(fileName, g.MeasureData, g.Samples, warning);
}

} // namespace qm
