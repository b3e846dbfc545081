#include "files/uexportfile.h"

#include "evaluation/ccalccore.h"
#include "files/usaveloadfile.h"
#include "model/csamplelist.h"
#include "platform/uclock.h"

#include <charconv>
#include <initializer_list>

namespace qm {

namespace {
constexpr const char* Eol = "\r\n";

// Numbers are formatted with to_chars so that the export is the same under every locale (the
// window's process runs with the user's locale, whose decimal separator may be ",").
std::string Number(double value, std::chars_format format, int precision) {
    char buffer[400]; // %.2f of the largest double needs 312
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, format, precision);
    return std::string(buffer, result.ptr);
}
std::string General6(double value) {
    return Number(value, std::chars_format::general, 6);
}
std::string General12(double value) {
    return Number(value, std::chars_format::general, 12);
}
std::string Fixed(double value, int decimals) {
    return Number(value, std::chars_format::fixed, decimals);
}

// The text right-aligned in a field of the given width; a longer text is written whole.
class CLineWriter {
public:
    explicit CLineWriter(std::string& out) : m_out(out) {}
    CLineWriter& Put(std::string_view text, std::size_t width = 0) {
        if (text.size() < width)
            m_out.append(width - text.size(), ' ');
        m_out.append(text);
        return *this;
    }
    CLineWriter& Tab() { return Put("\t"); }
    void End() { m_out += Eol; }

private:
    std::string& m_out;
};

std::string TitleTime(const std::tm& t) {
    static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto two = [](int v) { return std::string(v < 10 ? "0" : "") + std::to_string(v); };
    const int wday = t.tm_wday >= 0 && t.tm_wday < 7 ? t.tm_wday : 0;
    const int mon = t.tm_mon >= 0 && t.tm_mon < 12 ? t.tm_mon : 0;
    return std::string(days[wday]) + " " + months[mon] + " " + two(t.tm_mday) + " " + two(t.tm_hour) + ":" +
           two(t.tm_min) + ":" + two(t.tm_sec) + " " + std::to_string(t.tm_year + 1900);
}

// What the export reads, from the store in memory or straight from a decoded file.
class CStoreView {
public:
    explicit CStoreView(const CMeasrueData& store) : m_store(store) {}
    std::size_t Temperatures() const { return m_store.GetTemperatureCount(); }
    std::size_t Samples() const { return m_store.GetPointCount(0); }
    double Tref(std::size_t k) const { return m_store.GetTref(k); }
    const _sMeasurePoint& Point(std::size_t k, std::size_t j) const { return m_store.GetPoint(k, j); }

private:
    const CMeasrueData& m_store;
};

// The points of a file as the store would hold them after loading it with these samples (blank
// points for samples beyond the file's), without making that store: a file of few bytes can stand
// for a store of gigabytes.
class CFileView {
public:
    CFileView(const _sMeasureFile& file, const CSampleList& samples) : m_file(file), m_samples(samples) {}
    std::size_t Temperatures() const { return m_file.Tref.size(); }
    std::size_t Samples() const { return m_file.Tref.empty() ? 0 : m_samples.size(); }
    double Tref(std::size_t k) const { return m_file.Tref[k]; }
    const _sMeasurePoint& Point(std::size_t k, std::size_t j) const {
        m_point = j < m_file.Samples.size() ? m_file.Point(j, k) : _sMeasurePoint{};
        m_point.pSample = m_samples[j];
        return m_point;
    }

private:
    const _sMeasureFile& m_file;
    const CSampleList& m_samples;
    mutable _sMeasurePoint m_point;
};

template <typename View> void WriteSamplesTable(std::string& out, const View& store) {
    out += "Samples (Geometrical parameters are in millimeter unit).";
    out += Eol;
    CLineWriter line(out);
    line.Put("Index\t", 5).Put("DevId\t", 5);
    for (int f = 0; f < SampleSizeCount; ++f)
        line.Put(SampleFields[f].Key, 5).Tab();
    line.Put("I,mA", 6).Tab().End();

    const CSample none;
    for (std::size_t j = 0; j < store.Samples(); ++j) {
        const CSample* p = store.Point(0, j).pSample;
        const CSample& s = p != nullptr ? *p : none;
        line.Put(std::to_string(j), 5).Tab().Put(std::to_string(s.GetDevId()), 5).Tab();
        for (int f = 0; f < SampleSizeCount; ++f)
            line.Put(General6(s.Get(SampleFields[f].Field, usMilli)), 5).Tab();
        line.Put(General6(s.GetCurrent(usMilli)), 6).Tab().End();
    }
}

void WriteSectionHeader(CLineWriter& line) {
    line.Put("#\t", 5).Put("Tref\t", 7).Put("Tamb\t");
    for (int m = 0; m < MeasureModeCount; ++m)
        line.Put("M\t", 4).Put("T1, K\t", 7).Put("T2, K\t").Put("U, uV\t").Put("I, mA\t", 6);
    line.Put("Tavr, K\t", 7).Put("Alpha\t", 12);
    for (const char* name : {"Sigma\t", "Kappa\t", "Z\t", "KappaCorr\t", "ZCorr\t"})
        line.Put(name);
    line.End();
}

// A value that cannot be computed is written as "-", like the values of an incomplete point,
// and the rest of the row and of the file follows as usual.
template <typename Compute>
void PutValue(CLineWriter& line, Compute compute, std::string (*format)(double), std::size_t width) {
    std::string text;
    try {
        text = format(compute());
    } catch (const ECalcError&) {
        line.Put("-").Tab();
        return;
    }
    line.Put(text, width).Tab();
}

template <typename View>
void WritePointRow(CLineWriter& line, const View& store, std::size_t k, std::size_t j) {
    const _sMeasurePoint& point = store.Point(k, j);
    line.Put(std::to_string(k), 5).Tab().Put(Fixed(store.Tref(k), 2), 7).Tab();
    line.Put(Fixed(point.dTamb, 2)).Tab();
    for (int mode : {mmOff, mmDcPlus, mmDcMinus, mmAc}) {
        const _sModeData& m = point.Mode[static_cast<std::size_t>(mode)];
        line.Put(MeasureModeLabel(mode), 4).Tab();
        line.Put(Fixed(m.dT1, 2), 7).Tab().Put(Fixed(m.dT2, 2), 7).Tab();
        line.Put(Fixed(m.dU, 1), 7).Tab().Put(Fixed(m.dI, 1), 6).Tab();
    }
    if (!point.IsComplete()) {
        for (int i = 0; i < 7; ++i)
            line.Put("-").Tab();
        line.End();
        return;
    }
    // A fresh calculator per point, as the results page makes them.
    const CCalcCore calc(&point);
    PutValue(
        line, [&] { return calc.GetTavr(); }, [](double v) { return Fixed(v, 2); }, 7);
    std::size_t width = 12; // Alpha only
    for (TCalcValue value : {cvAlpha, cvSigma, cvKappa, cvZ, cvKappaCorr, cvZCorr}) {
        PutValue(
            line, [&] { return calc.GetValue(value); }, General12, width);
        width = 0;
    }
    line.End();
}

template <typename View>
void Compose(const View& store, const std::tm& localTime, const std::function<bool(std::string_view)>& sink) {
    // Handed on whenever this much has gathered: a row is about 250 characters.
    constexpr std::size_t Piece = 64 * 1024;
    std::string out = "QM4750 Result file. File created at " + TitleTime(localTime);
    out += Eol;
    out += Eol;
    const std::size_t p = store.Temperatures();
    if (p == 0) {
        sink(out);
        return;
    }
    out.reserve(Piece + 4096);
    WriteSamplesTable(out, store);

    CLineWriter line(out);
    for (std::size_t j = 0; j < store.Samples(); ++j) {
        const CSample* sample = store.Point(0, j).pSample;
        line.End();
        line.Put("Sample #" + std::to_string(j) + ". In device ID " +
                 std::to_string(sample != nullptr ? sample->GetDevId() : 0))
            .End();
        WriteSectionHeader(line);
        for (std::size_t k = 0; k < p; ++k) {
            WritePointRow(line, store, k, j);
            if (out.size() >= Piece) {
                if (!sink(out))
                    return;
                out.clear();
            }
        }
    }
    if (!out.empty())
        sink(out);
}

// Writes the composition into a file atomically, piece by piece.
template <typename View> FileResult Export(const std::filesystem::path& fileName, const View& view) {
    if (IsMeasureFile(fileName))
        return FileResult::Failure(
            fileName.string() +
            " is a measurement file; the export would replace it. Choose another name for "
            "the export.");
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!Platform::LocalTime(now, local))
        return FileResult::Failure(fileName.string() + ": cannot read the local time");
    CAtomicWriter writer;
    if (FileResult opened = writer.Open(fileName); !opened)
        return opened;
    FileResult written = FileResult::Success();
    Compose(view, local, [&](std::string_view piece) {
        written = writer.Write(piece);
        return written.Ok;
    });
    if (!written)
        return written;
    return writer.Commit();
}
} // namespace

void ComposeResultText(const CMeasrueData& store, const std::tm& localTime,
                       const std::function<bool(std::string_view)>& sink) {
    Compose(CStoreView(store), localTime, sink);
}

std::string ComposeResultText(const CMeasrueData& store, const std::tm& localTime) {
    std::string text;
    ComposeResultText(store, localTime, [&text](std::string_view piece) {
        text.append(piece);
        return true;
    });
    return text;
}

FileResult ExportResultFile(const std::filesystem::path& fileName, const CMeasrueData& store) {
    return Export(fileName, CStoreView(store));
}

FileResult ExportResultFile(const std::filesystem::path& fileName, const _sMeasureFile& file,
                            const CSampleList& samples) {
    return Export(fileName, CFileView(file, samples));
}

} // namespace qm
