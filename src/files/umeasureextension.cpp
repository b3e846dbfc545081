/*
 * Writes and reads the block appended after a measurement file that keeps the reading spreads, the
 * sample size tolerances and the run records. EncodeMeasureExtension lays out a body with the Put
 * helpers, frames it with magic, version and length, and closes it with Crc32.
 * DecodeMeasureExtension checks that frame and the check sum, then reads the body through
 * CBodyReader into local vectors. It copies them into the file only once every read has succeeded.
 * MaxMeasureExtensionSize bounds the encoded size, and NeedsMeasureExtension tells whether there
 * is anything worth encoding.
 */
#include "files/umeasureextension.h"

#include "base/usaturating.h"
#include "files/urecoveryfile.h"
#include "files/usaveloadfile.h"
#include "model/csamplelist.h"

#include <bit>
#include <cstring>

namespace qm {

namespace {
constexpr char Magic[] = {'Q', 'M', '4', '7', 'E', 'X', 'T'};
constexpr std::size_t MagicSize = sizeof(Magic);
constexpr std::uint8_t Version = 1;
// Twelve bytes: the seven-byte magic with no terminating zero, one version byte and the u32 body
// length.
constexpr std::size_t FrameSize = MagicSize + 1 + 4; // before the body
constexpr std::size_t ToleranceSize = SampleSizeCount * 8;
// Each mode as PutSpread writes it: 1 known byte + 4 count bytes + 5 readings × 2 doubles × 8 + 2
// times × 8 = 1 + 4 + 80 + 16 = 101 bytes.
constexpr std::size_t SpreadSize = MeasureExtensionSpreadSize;

// Least significant byte first, as the format is little-endian; PutF64 does the same with the
// double's bit pattern, so values round-trip exactly.
void PutU32(std::string& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8)
        out += static_cast<char>(static_cast<std::uint8_t>(v >> shift));
}
void PutF64(std::string& out, double v) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    for (int shift = 0; shift < 64; shift += 8)
        out += static_cast<char>(static_cast<std::uint8_t>(bits >> shift));
}
void PutText(std::string& out, const std::string& text) {
    PutU32(out, static_cast<std::uint32_t>(text.size()));
    out += text;
}

// Reads within the body; every read checks the room left, so a count never reaches past the end.
class CBodyReader {
public:
    explicit CBodyReader(std::string_view bytes) : m_bytes(bytes) {}
    bool Ok() const { return m_ok; }
    // Zero once a read has failed, so Fits rejects any later count.
    std::size_t Left() const { return m_ok ? m_bytes.size() - m_pos : 0; }
    // A read that fails gives zero and leaves m_ok false, so callers check Ok() once after all
    // reads instead of after each one.
    std::uint8_t U8() { return Has(1) ? static_cast<std::uint8_t>(m_bytes[m_pos++]) : 0; }
    std::uint32_t U32() {
        if (!Has(4))
            return 0;
        std::uint32_t v = 0;
        for (int shift = 0; shift < 32; shift += 8)
            v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(m_bytes[m_pos++])) << shift;
        return v;
    }
    double F64() {
        if (!Has(8))
            return 0.0;
        std::uint64_t bits = 0;
        for (int shift = 0; shift < 64; shift += 8)
            bits |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(m_bytes[m_pos++])) << shift;
        return std::bit_cast<double>(bits);
    }
    // When the count itself could not be read, size is 0 and Has(0) still reports the earlier
    // failure, so an empty text comes back.
    std::string Text() {
        const std::uint32_t size = U32();
        if (!Has(size))
            return {};
        std::string text(m_bytes.substr(m_pos, size));
        m_pos += size;
        return text;
    }
    // A count of items of at least itemSize bytes each: more than the room left is damage.
    bool Fits(std::uint64_t count, std::uint64_t itemSize) {
        // Dividing the room instead of multiplying count by itemSize keeps a forged count from
        // overflowing: with 100 bytes left and itemSize 8, any count above 12 fails.
        if (m_ok && count > Left() / itemSize)
            m_ok = false;
        return m_ok;
    }

private:
    bool Has(std::size_t n) {
        // m_pos never passes the size, so the subtraction cannot wrap.
        if (m_ok && n > m_bytes.size() - m_pos)
            m_ok = false;
        return m_ok;
    }
    std::string_view m_bytes;
    std::size_t m_pos = 0;
    bool m_ok = true;
};

void PutSpread(std::string& out, const _sModeSpread& m) {
    out += static_cast<char>(m.bKnown ? 1 : 0);
    PutU32(out, m.iCount);
    // The five readings in a fixed order that GetSpread repeats exactly; changing one without the
    // other shifts every later field of stored files.
    for (const _sReadingSpread* r : {&m.T1, &m.T2, &m.U, &m.I, &m.DeltaT}) {
        PutF64(out, r->dSd);
        PutF64(out, r->dSem);
    }
    PutF64(out, m.dStart);
    PutF64(out, m.dEnd);
}

_sModeSpread GetSpread(CBodyReader& in) {
    _sModeSpread m;
    // Any byte other than 1 reads as unknown.
    m.bKnown = in.U8() == 1;
    m.iCount = in.U32();
    for (_sReadingSpread* r : {&m.T1, &m.T2, &m.U, &m.I, &m.DeltaT}) {
        r->dSd = in.F64();
        r->dSem = in.F64();
    }
    m.dStart = in.F64();
    m.dEnd = in.F64();
    return m;
}

// Modes in the order the format stores them, independent of how the mode constants are numbered;
// encode and decode both index Spread through it.
constexpr int FileModeOrder[] = {mmOff, mmDcPlus, mmDcMinus, mmAc};
} // namespace

std::uint64_t MaxMeasureExtensionSize(std::uint64_t p, std::uint64_t n) {
    // The frame plus 16 bytes for N, P, the run count and the check sum; the saturating operations
    // pin an absurd n or p at the type's maximum instead of wrapping round. The parameters come as
    // p, then n.
    std::uint64_t size = FrameSize + 4 + 8 + 4;
    size = SatAdd(size, SatMul(n, ToleranceSize));
    size = SatAdd(size, SatMul(SatMul(n, p), SpreadSize * MeasureModeCount));
    // Runs add at most MaxMeasureExtensionRunBytes, because the encoder drops runs beyond that
    // room.
    return SatAdd(size, MaxMeasureExtensionRunBytes);
}

bool NeedsMeasureExtension(const CMeasrueData& store, const CSampleList& samples) {
    if (!store.Runs.empty())
        return true;
    // Tolerances are compared in the base unit; any non-zero one needs the extension.
    for (const auto* s : samples)
        for (const _sSampleFieldInfo& field : SampleFields)
            if (field.IsSize() && s->GetU(field.Field, usBase) != 0.0)
                return true;
    for (const _sMeasureArray& item : store.Items)
        for (const _sMeasurePoint& point : item.Points)
            for (const _sModeSpread& m : point.Spread)
                if (m.bKnown)
                    return true;
    return false;
}

std::string EncodeMeasureExtension(const CMeasrueData& store, const CSampleList& samples) {
    const std::size_t p = store.GetTemperatureCount();
    const std::size_t n = samples.size();
    std::string body;
    // Only a capacity estimate; the runs are not counted in it.
    body.reserve(16 + n * ToleranceSize + n * p * SpreadSize * MeasureModeCount);
    PutU32(body, static_cast<std::uint32_t>(n));
    PutU32(body, static_cast<std::uint32_t>(p));
    for (const auto* s : samples)
        for (const _sSampleFieldInfo& field : SampleFields)
            if (field.IsSize())
                PutF64(body, s->GetU(field.Field, usMilli));
    // Sample-major: j runs over samples outside and k over temperatures inside, although GetPoint
    // takes the temperature first.
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t k = 0; k < p; ++k) {
            const _sMeasurePoint& point = store.GetPoint(k, j);
            for (int mode : FileModeOrder)
                PutSpread(body, point.Spread[static_cast<std::size_t>(mode)]);
        }
    // Runs beyond the room a reader accepts are left out, the oldest first.
    std::size_t firstRun = 0;
    // Each run is encoded on its own first, so its size is known before deciding which runs to
    // drop.
    std::uint64_t runBytes = 0;
    std::vector<std::string> runs;
    for (const _sRunRecord& run : store.Runs) {
        std::string r;
        PutText(r, run.Version);
        PutText(r, run.Endpoint);
        PutText(r, run.Settings);
        PutF64(r, run.dStart);
        PutF64(r, run.dEnd);
        PutU32(r, static_cast<std::uint32_t>(run.Notices.size()));
        for (const _sRunNotice& notice : run.Notices) {
            PutF64(r, notice.dTime);
            PutText(r, notice.Text);
        }
        runBytes += r.size();
        runs.push_back(std::move(r));
    }
    // The 4 extra bytes are the run count written below. When the runs are too large altogether,
    // all of them may go and R is 0.
    while (firstRun < runs.size() && runBytes + 4 > MaxMeasureExtensionRunBytes)
        runBytes -= runs[firstRun++].size();
    PutU32(body, static_cast<std::uint32_t>(runs.size() - firstRun));
    for (std::size_t r = firstRun; r < runs.size(); ++r)
        body += runs[r];

    std::string out(Magic, MagicSize);
    out += static_cast<char>(Version);
    PutU32(out, static_cast<std::uint32_t>(body.size()));
    out += body;
    // The check sum covers magic, version, length and body, everything already in out.
    PutU32(out, Crc32(out));
    return out;
}

std::string DecodeMeasureExtension(std::string_view trailing, _sMeasureFile& file) {
    if (trailing.size() < MagicSize || std::memcmp(trailing.data(), Magic, MagicSize) != 0)
        return ""; // bytes of another program: not ours to judge
    const std::string ignored = "the extra data after the measurement (spread of the readings, sample "
                                "tolerances, runs) is ignored: ";
    if (trailing.size() < FrameSize)
        return ignored + "it is cut short";
    const auto version = static_cast<std::uint8_t>(trailing[MagicSize]);
    if (version != Version)
        return ignored + "its version " + std::to_string(version) + " is not known to this program";
    // A reader of exactly the four length bytes, which the size check above guarantees are
    // present.
    CBodyReader frame(trailing.substr(MagicSize + 1, 4));
    const std::uint32_t length = frame.U32();
    // Computed in 64 bits so length + 4 cannot wrap; the subtraction cannot underflow because
    // trailing holds at least FrameSize bytes here. Bytes after the check sum are not examined.
    if (std::uint64_t{length} + 4 > trailing.size() - FrameSize)
        return ignored + "it is cut short";
    const std::string_view covered = trailing.substr(0, FrameSize + length);
    CBodyReader crcIn(trailing.substr(FrameSize + length, 4));
    if (crcIn.U32() != Crc32(covered))
        return ignored + "its check sum does not match";

    CBodyReader in(covered.substr(FrameSize));
    const std::uint32_t n = in.U32();
    const std::uint32_t p = in.U32();
    // The counts must match the file already decoded, because tolerances and spreads are copied
    // into its samples and points by index.
    if (n != file.Samples.size() || p != file.Tref.size())
        return ignored + "it was written for another number of samples or temperatures";
    in.Fits(n, ToleranceSize);
    // Sized only when the count fits the bytes left, so a forged N cannot force a huge allocation;
    // after a failed Fits the vector is empty and its reads are skipped.
    std::vector<std::array<double, SampleSizeCount>> tolerances(in.Ok() ? n : 0);
    for (auto& t : tolerances)
        for (double& u : t)
            u = in.F64();
    // The product is taken in 64 bits, because two u32 counts can overflow 32 bits.
    in.Fits(std::uint64_t{n} * p, SpreadSize * MeasureModeCount);
    std::vector<std::array<_sModeSpread, MeasureModeCount>> spreads(in.Ok() ? std::size_t{n} * p : 0);
    for (auto& point : spreads)
        for (int mode : FileModeOrder)
            point[static_cast<std::size_t>(mode)] = GetSpread(in);
    const std::uint32_t runCount = in.U32();
    std::vector<_sRunRecord> runs;
    // 32 bytes is the least one run can take: three text counts, two doubles and the notice count.
    if (in.Fits(runCount, 3 * 4 + 2 * 8 + 4))
        runs.resize(runCount);
    for (_sRunRecord& run : runs) {
        run.Version = in.Text();
        run.Endpoint = in.Text();
        run.Settings = in.Text();
        run.dStart = in.F64();
        run.dEnd = in.F64();
        const std::uint32_t notices = in.U32();
        // Each notice takes at least a double and a text count, 12 bytes; on failure the loop
        // stops and the Ok check below returns the warning.
        if (!in.Fits(notices, 8 + 4))
            break;
        run.Notices.resize(notices);
        for (_sRunNotice& notice : run.Notices) {
            notice.dTime = in.F64();
            notice.Text = in.Text();
        }
    }
    // Every read after the first failure returned zero or empty, so everything read is discarded;
    // file has not been changed yet.
    if (!in.Ok())
        return ignored + "its counts do not fit its length";

    // Only now, with the whole body read, is file changed, which leaves it as it was on every
    // warning above.
    for (std::size_t j = 0; j < n; ++j) {
        _sMeasureFileSample& s = file.Samples[j];
        s.dUA = tolerances[j][0];
        s.dUB = tolerances[j][1];
        s.dUL = tolerances[j][2];
        s.dUWireL = tolerances[j][3];
        s.dUWireD = tolerances[j][4];
    }
    // spreads is in the file's sample-major order and is copied to Points index by index.
    for (std::size_t i = 0; i < spreads.size(); ++i)
        file.Points[i].Spread = spreads[i];
    file.Runs = std::move(runs);
    file.bExtension = true;
    return "";
}

} // namespace qm
