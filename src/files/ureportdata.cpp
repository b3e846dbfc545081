/*
 * Turns a measurement store into report data: BuildReport picks the samples, and for each one
 * BuildReportSeries fits every property while BuildRows computes one row of values per reference
 * temperature. The formatting functions give the texts that every output prints. The column layout
 * is a table built once from the property table and reached through ReportColumnInfo. Values that
 * cannot be computed take their footnote number from one CNotes over the report's Notes, so an
 * identical reason in any section carries the same number. Uncertainties are attached only to
 * values that were computed, and only for points whose readings have a spread.
 */
#include "files/ureportdata.h"

#include "base/unumtext.h"
#include "evaluation/ccalcdata.h"
#include "evaluation/ccalcpolinom.h"
#include "evaluation/ucalcuncertainty.h"
#include "evaluation/upolinomtext.h"
#include "files/usaveloadfile.h"
#include "model/csamplelist.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>

namespace qm {

namespace {

// The columns of the values table, from the property table.
struct TColumns {
    // Indexed by column number. Each property fills its value column and, when it has a
    // correction, the column right after it, so the order matches ReportValueColumn.
    std::array<_sReportColumnInfo, ReportColumnCount> Info{};
    // Kept in the static table so that UncertaintyCsvName can hand out c_str pointers that stay
    // valid until the program ends.
    std::array<std::string, ReportColumnCount> UncertaintyCsvNames;
    TColumns() {
        Info[rcTavr] = {"Tavr", "K", "tavr_K", -1, false};
        for (int k = 0; k < PropertyCount; ++k) {
            const _sPropertyInfo& p = PropertyInfo(k);
            Info[static_cast<std::size_t>(ReportValueColumn(k, false))] = {p.Column.Title, p.Unit,
                                                                           p.Column.CsvName, k, false};
            if (p.HasCorrection())
                Info[static_cast<std::size_t>(ReportValueColumn(k, true))] = {
                    p.CorrectedColumn.Title, p.Unit, p.CorrectedColumn.CsvName, k, true};
        }
        Info[rcZT] = {"ZT", "", "zt", -1, false};
        // Every column, Tavr and ZT included, gets "u_" before its CSV name, so "tavr_K" becomes
        // "u_tavr_K".
        for (std::size_t c = 0; c < Info.size(); ++c)
            UncertaintyCsvNames[c] = std::string("u_") + Info[c].CsvName;
    }
};

// A function-local static, so the table is built once, on first use, with initialisation the
// language makes thread-safe.
const TColumns& Columns() {
    static const TColumns columns;
    return columns;
}

// The calculator's value behind a property's column.
TCalcValue ColumnValue(const _sReportColumnInfo& column) {
    // column.Property must be a property index. Tavr and ZT carry -1, and the callers in this file
    // never pass those columns here.
    const _sPropertyInfo& p = PropertyInfo(column.Property);
    return column.bCorrected ? p.CorrectedValue : p.Value;
}

// Curves are stepped by 0.1 K over the measured temperatures, as on the results page; a damaged
// store with an absurd range gets a wider step instead of an unbounded curve.
constexpr double CurveStep = 0.1;
// Worked example: a span of 5000 K would need 50001 points at 0.1 K, so AddCurve widens the step
// to 5000 / 20000 = 0.25 K.
constexpr std::size_t MaxCurvePoints = 20001;

std::string Chars(double value, std::chars_format format, int precision) {
    // Large enough for the longest text asked for here: fixed notation of the largest double needs
    // 309 integer digits, plus sign, point and at most 15 decimals.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, format, precision);
    return std::string(buffer, result.ptr);
}

// Footnote texts, numbered in the order they are first needed.
class CNotes {
public:
    explicit CNotes(std::vector<std::string>& notes) : m_notes(notes) {}
    // Returns the 1-based number of text, appending it when it is new; asking for "A", "B", then
    // "A" again gives 1, 2, 1.
    int Number(const std::string& text) {
        const auto it = std::find(m_notes.begin(), m_notes.end(), text);
        if (it != m_notes.end())
            return static_cast<int>(it - m_notes.begin()) + 1;
        m_notes.push_back(text);
        return static_cast<int>(m_notes.size());
    }

private:
    // A reference, so the list must outlive this object; BuildReport points it at the report's own
    // Notes.
    std::vector<std::string>& m_notes;
};

// A not-valid value whose iNote is the footnote number of reason.
_sReportValue Invalid(CNotes& notes, const std::string& reason) {
    return {false, 0.0, notes.Number(reason)};
}

// The standard uncertainty of every value of row that was computed, from the spread of point's
// readings; zForZt is the Z that ZT is made of.
void SetUncertainties(const _sMeasurePoint& point, TCalcValue zForZt, _sReportRow& row) {
    // Only valid values get an uncertainty; an invalid one keeps the default entry, whose bValid
    // is false.
    for (int c = 0; c < ReportColumnCount; ++c) {
        if (!row.Values[static_cast<std::size_t>(c)].bValid)
            continue;
        const _sReportColumnInfo& column = ReportColumnInfo(c);
        TPointValue value;
        double factor = 1.0;
        // Each branch builds a function that recomputes the column's value from a calculator and
        // is handed to PropagateUncertainty with the point. Tavr and ZT stay unscaled; property
        // columns use the property's factor.
        if (c == rcTavr)
            value = [](const CCalcCore& core) { return core.GetTavr(); };
        else if (c == rcZT)
            value = [zForZt](const CCalcCore& core) { return core.GetValue(zForZt) * core.GetTavr(); };
        else {
            value = [which = ColumnValue(column)](const CCalcCore& core) { return core.GetValue(which); };
            factor = PropertyInfo(column.Property).Factor;
        }
        double u = 0.0;
        // The absolute factor converts u to the column's units and keeps it non-negative when the
        // factor is negative.
        if (PropagateUncertainty(point, value, u))
            row.Uncertainty[static_cast<std::size_t>(c)] = {true, u * std::abs(factor), 0};
    }
}

std::vector<_sReportRow> BuildRows(const CMeasrueData& store, std::size_t sample, bool corrected,
                                   CNotes& notes) {
    std::vector<_sReportRow> rows;
    rows.reserve(store.GetTemperatureCount());
    // ZT is built from the Z that matches the report: the corrected Z when corrected, the plain
    // one otherwise.
    const TCalcValue zForZt = corrected ? PropertyInfo(piZ).CorrectedValue : PropertyInfo(piZ).Value;
    for (std::size_t k = 0; k < store.GetTemperatureCount(); ++k) {
        _sReportRow row;
        row.iTempIndex = k;
        row.dTref = store.GetTref(k);
        const _sMeasurePoint& point = store.GetPoint(k, sample);
        const CCalcCore calc(&point);
        // A point not measured in all four modes gets every column invalid with one shared
        // footnote. ValueFailureReason returns its "not measured" text for such a point, whatever
        // value is asked for.
        if (!point.IsComplete()) {
            const int note = notes.Number(ValueFailureReason(point, cvAlpha));
            for (_sReportValue& v : row.Values)
                v = {false, 0.0, note};
            rows.push_back(row);
            continue;
        }
        // One value, or the footnote that says why there is none: the cause found in the readings
        // when there is one, the calculator's own words otherwise.
        const auto guarded = [&](const auto& f) {
            try {
                const double v = f();
                // A NaN or infinite result gets its own footnote. A calculator exception becomes a
                // footnote with its message, so equal messages share a number.
                if (std::isfinite(v))
                    return _sReportValue{true, v, 0};
                return Invalid(notes, "Floating point overflow");
            } catch (const ECalcError& e) {
                return Invalid(notes, e.what());
            }
        };
        const auto compute = [&](TCalcValue which, const auto& f) {
            // The readings are checked first, so a zero sample length gives the footnote naming it
            // rather than the calculator's message.
            if (const std::string reason = ValueFailureReason(point, which); !reason.empty())
                return Invalid(notes, reason);
            return guarded(f);
        };
        row.Values[rcTavr] = guarded([&] { return calc.GetTavr(); });
        // Every property column between Tavr and ZT is computed, the corrected ones too, even when
        // the report is not corrected.
        for (int c = rcTavr + 1; c < rcZT; ++c) {
            const _sReportColumnInfo& column = ReportColumnInfo(c);
            const TCalcValue which = ColumnValue(column);
            const double factor = PropertyInfo(column.Property).Factor;
            row.Values[c] = compute(which, [&] { return calc.GetValue(which) * factor; });
        }
        const _sReportValue& tavr = row.Values[rcTavr];
        const _sReportValue& z = row.Values[corrected ? rcZCorr : rcZ];
        // An invalid Z or Tavr is copied whole, so ZT shows the same footnote number as the value
        // it lacks; Z is checked first.
        if (!z.bValid)
            row.Values[rcZT] = z;
        else if (!tavr.bValid)
            row.Values[rcZT] = tavr;
        else
            row.Values[rcZT] = guarded([&] { return calc.GetValue(zForZt) * calc.GetTavr(); });
        // Without a spread of readings, every Uncertainty entry of the row stays not valid.
        if (point.HasSpread())
            SetUncertainties(point, zForZt, row);
        rows.push_back(row);
    }
    return rows;
}

// The fitted curve of series in units of factor, with its 95 % band: only over the temperatures
// measured, since a polynomial says nothing beyond its points, and a run stopped after two
// temperatures must not show a curve across the whole plan.
void AddCurve(const CCalcPolinom& poly, double factor, _sReportSeries& series) {
    // lo and hi start at opposite infinities, so a fit with no points fails the check below and
    // gets no curve.
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (std::size_t i = 0; i < poly.GetCount(); ++i) {
        lo = std::min(lo, poly.GetX(i));
        hi = std::max(hi, poly.GetX(i));
    }
    if (!(std::isfinite(lo) && std::isfinite(hi) && lo <= hi))
        return;
    double step = CurveStep;
    // Worked example: points from 300 K to 400.05 K give 1000.5 steps of 0.1 K, far under the
    // limit, so the step stays 0.1 K.
    if ((hi - lo) / step >= MaxCurvePoints - 1)
        step = (hi - lo) / (MaxCurvePoints - 1);
    // Whole steps from the lowest measured temperature, and the highest one itself, so that the
    // curve ends where the markers end.
    const auto steps = static_cast<std::size_t>(std::floor((hi - lo) / step + 1e-9));
    series.Curve.reserve(steps + 2);
    // Where the polynomial gives a non-finite value, the point is dropped, so Curve can be shorter
    // than the grid.
    const auto add = [&](double x) {
        const double y = poly.Calc(x) * factor;
        if (std::isfinite(y))
            series.Curve.push_back({x, y});
    };
    for (std::size_t i = 0; i <= steps; ++i)
        add(lo + static_cast<double>(i) * step);
    // In the example, 400.0 lies below 400.05, so 400.05 K is added as the last point. A grid that
    // already ends within the relative tolerance of hi gets no second point there.
    if (lo + static_cast<double>(steps) * step < hi - 1e-9 * std::max(1.0, std::fabs(hi)))
        add(hi);
    // The band is asked for at exactly the x of the points kept, so halves lines up with Curve by
    // index.
    std::vector<double> xs(series.Curve.size());
    for (std::size_t i = 0; i < xs.size(); ++i)
        xs[i] = series.Curve[i].X;
    std::vector<double> halves;
    // When no band comes back, every curve point keeps bU false.
    if (poly.GetBands(xs, halves))
        for (std::size_t i = 0; i < halves.size(); ++i) {
            series.Curve[i].U = halves[i] * std::abs(factor);
            series.Curve[i].bU = true;
        }
}

} // namespace

_sReportSeries BuildReportSeries(const CMeasrueData& store, std::size_t sample, int property, int degree,
                                 bool corrected, bool fallBack) {
    _sReportSeries series;
    series.iDegree = degree;
    series.iAskedDegree = degree;
    // An unknown property index gives an empty series with bFitted false.
    if (property < 0 || property >= PropertyCount)
        return series;
    const _sPropertyInfo& info = PropertyInfo(property);
    // bCorrected is true only when the property has a correction.
    series.bCorrected = corrected && info.HasCorrection();
    const TCalcValue which = corrected ? info.CorrectedValue : info.Value;
    CCalcPolinom poly;
    poly.SetDegree(degree);
    const CCalcData data(&store);
    // A failed fit returns the series without markers, formula or curve.
    if (!data.FitValue(which, sample, poly))
        return series;
    const double factor = info.Factor;
    // The points of the series in the order the builder took them: complete points, in store order,
    // whose Tavr and value can both be computed.
    std::vector<const _sMeasurePoint*> used;
    for (std::size_t k = 0; k < store.GetTemperatureCount(); ++k) {
        double tavr = 0.0, value = 0.0;
        if (data.PointTavr(sample, k, tavr) && data.PointValue(which, sample, k, value))
            used.push_back(&store.GetPoint(k, sample));
    }
    for (std::size_t i = 0; i < poly.GetCount(); ++i) {
        const double x = poly.GetX(i);
        const double y = poly.GetY(i) * factor;
        // A non-finite marker is skipped, so Marks can be shorter than the fit's points.
        if (!(std::isfinite(x) && std::isfinite(y)))
            continue;
        _sReportXY mark{x, y};
        double u = 0.0;
        // Uncertainty is attached only when the two lists agree in length; otherwise used[i] might
        // be another point, so the markers go without uncertainty.
        if (i < used.size() && used.size() == poly.GetCount() &&
            PropagateUncertainty(
                *used[i], [which](const CCalcCore& c) { return c.GetValue(which); }, u)) {
            mark.U = u * factor;
            mark.bU = true;
        }
        series.Marks.push_back(mark);
    }
    series.iTemperatures = static_cast<int>(DistinctXCount(poly));
    // The refit happens only with fallBack and only when the asked degree did not fit. A negative
    // result from FitHighestUsableDegree leaves iDegree at the degree asked for.
    if (fallBack && !poly.IsFitted() && FitHighestUsableDegree(poly) >= 0)
        series.iDegree = poly.GetDegree();
    series.bFitted = poly.IsFitted();
    if (!series.bFitted)
        return series;
    series.Formula = PolinomText(poly);
    series.Terms = PolinomTerms(poly);
    series.dRms = poly.GetRms();
    poly.GetCoefErrors(series.CoefErrors);
    AddCurve(poly, factor, series);
    return series;
}

const _sReportColumnInfo& ReportColumnInfo(int column) {
    // An out-of-range column is clamped, so -1 gives Tavr's entry and ReportColumnCount gives
    // ZT's.
    return Columns().Info[static_cast<std::size_t>(std::clamp(column, 0, ReportColumnCount - 1))];
}

const char* UncertaintyCsvName(int column) {
    // Clamped as in ReportColumnInfo; the pointer is into the static table.
    return Columns()
        .UncertaintyCsvNames[static_cast<std::size_t>(std::clamp(column, 0, ReportColumnCount - 1))]
        .c_str();
}

std::string ReportNumberText(int column, double value) {
    if (column == rcTavr)
        return Chars(value, std::chars_format::fixed, 2);
    // Six significant digits with the trailing zeros kept (as printf's %#.6g), so that the decimal
    // places of a column line up.
    std::string text = Chars(value, std::chars_format::general, 6);
    // "inf" and "nan" both contain 'n', so the same test catches them along with the exponent
    // form.
    if (text.find_first_of("eEn") != std::string::npos)
        return text; // exponent form, inf, nan
    const std::size_t digits = static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }));
    // Counts the zeros before the first non-zero digit, stepping over sign and point. For
    // "-0.00123" the count is 3, leaving 3 of its 6 digits significant.
    const std::size_t leadingZeros = [&] {
        std::size_t n = 0;
        for (char c : text) {
            if (c == '0' || c == '.' || c == '-')
                n += c == '0';
            else
                break;
        }
        return n;
    }();
    const std::size_t significant = digits - leadingZeros;
    // Worked example: 12 prints as "12" with 2 significant digits, so a point and four zeros give
    // "12.0000"; "0.00123" gains three zeros. Zero stays "0".
    if (significant < 6 && value != 0.0) {
        if (text.find('.') == std::string::npos)
            text += '.';
        text.append(6 - significant, '0');
    }
    return text;
}

namespace {
// Decimal places that show u with its significant digits; -1 for a u that cannot be shown.
int UncertaintyDecimals(double u) {
    // Rejects zero, negatives, NaN (which fails u > 0) and infinity.
    if (!(u > 0.0) || !std::isfinite(u))
        return -1;
    const int exponent = static_cast<int>(std::floor(std::log10(u)));
    const double leading = u / std::pow(10.0, exponent);
    // A leading part of 2.95 or more would round to 3 at two digits, so it gets one digit. Thus
    // 0.024 gives exponent -2, leading 2.4, two digits and 3 decimals, while 0.03 gets one digit
    // and 2 decimals.
    const int digits = leading < 2.95 ? 2 : 1;
    // A large u clamps to 0 decimals: 350 has exponent 2 and would need -2 decimals, so it prints
    // as "350".
    return std::clamp(digits - 1 - exponent, 0, 15);
}
} // namespace

std::string UncertaintyText(double u) {
    const int decimals = UncertaintyDecimals(u);
    if (decimals < 0)
        return "";
    return Chars(u, std::chars_format::fixed, decimals);
}

std::string ValueAtUncertaintyText(double value, double u) {
    const int decimals = UncertaintyDecimals(u);
    // Without a usable u, or for a non-finite value, the value falls back to six significant
    // digits.
    if (decimals < 0 || !std::isfinite(value))
        return Chars(value, std::chars_format::general, 6);
    return Chars(value, std::chars_format::fixed, decimals);
}

std::string CsvNumberText(double value) {
    return ShortestDouble(value);
}

std::string ValueFailureReason(const _sMeasurePoint& point, TCalcValue value) {
    // The checks run in a fixed order, and the first input found wanting gives the footnote.
    if (!point.IsComplete())
        return "not measured in all four current modes";
    if (point.pSample == nullptr)
        return "the point has no sample";
    const CSample& s = *point.pSample;
    const auto& off = point.Mode[mmOff];
    const auto& ac = point.Mode[mmAc];
    // Alpha and Z need no sigma inputs, sigma and Z no alpha inputs, and alpha and sigma no Z
    // inputs. Any other value needs all three groups, and the corrected kappa and Z also need the
    // wire length.
    const bool needsSigma = value != cvAlpha && value != cvZ;
    const bool needsAlpha = value != cvSigma && value != cvZ;
    const bool needsZ = value != cvAlpha && value != cvSigma;
    const bool needsWire = value == cvKappaCorr || value == cvZCorr;
    // The comparisons are exact, so only a true zero fails, not a tiny value.
    if (needsSigma && (s.dA == 0.0 || s.dB == 0.0 || s.dL == 0.0))
        return "side A, side B or length L of the sample is 0";
    if (needsSigma && ac.dI == 0.0)
        return "the current of the AC mode is 0";
    if ((needsSigma || needsZ) && ac.dU == 0.0)
        return "the voltage of the AC mode is 0";
    if (needsAlpha) {
        for (int mode : {mmDcPlus, mmDcMinus}) {
            const auto& m = point.Mode[static_cast<std::size_t>(mode)];
            // Alpha needs, under each DC direction, a T1 - T2 that differs from the one without
            // current.
            if ((m.dT1 - off.dT1) - (m.dT2 - off.dT2) == 0.0)
                return "T1 - T2 under DC current equals T1 - T2 without current";
        }
    }
    if (needsZ) {
        for (int mode : {mmDcPlus, mmDcMinus}) {
            const auto& m = point.Mode[static_cast<std::size_t>(mode)];
            if (m.dT1 + m.dT2 == 0.0)
                return "the mean temperature of a DC mode is 0 K";
        }
        // Applies only to values that need the Z inputs but are neither Z nor ZCorr, and only when
        // both DC voltages equal the AC voltage.
        if (value != cvZ && value != cvZCorr && point.Mode[mmDcPlus].dU == ac.dU &&
            point.Mode[mmDcMinus].dU == ac.dU)
            return "Z is 0 (DC and AC voltages are equal)";
    }
    if (needsWire && s.dWireL == 0.0)
        return "the lead wire length is 0";
    return "";
}

_sReport BuildReport(const CMeasrueData& store, const CSampleList& samples, const _sReportOptions& options) {
    _sReport report;
    report.bUseCorrection = options.bUseCorrection;
    report.iTemperatureCount = store.GetTemperatureCount();
    report.dTrefMin = store.GetTrefMin();
    report.dTrefMax = store.GetTrefMax();
    report.Runs = store.Runs;

    // With reference temperatures, the samples come from the first temperature's points, and a
    // point without a sample gets a default CSample. Otherwise they come from the sample list,
    // where a null entry gets a default CSample.
    if (store.GetTemperatureCount() > 0) {
        for (std::size_t j = 0; j < store.GetPointCount(0); ++j) {
            const CSample* p = store.GetPoint(0, j).pSample;
            report.AllSamples.push_back({j, p != nullptr ? *p : CSample{}});
        }
    } else {
        for (std::size_t j = 0; j < samples.size(); ++j)
            report.AllSamples.push_back({j, samples[j] ? *samples[j] : CSample{}});
    }

    // An empty list chooses samples by their use flag, or every sample with bEverySample. A given
    // list is taken as it stands, so an index listed twice gives two sections.
    std::vector<std::size_t> chosen = options.Samples;
    if (chosen.empty()) {
        for (const _sReportSample& s : report.AllSamples)
            if (options.bEverySample || s.Sample.GetUse())
                chosen.push_back(s.iIndex);
    }
    // One note list serves the whole report, so a reason met in several sections keeps one number.
    CNotes notes(report.Notes);
    for (std::size_t j : chosen) {
        // Indices past the samples table are skipped.
        if (j >= report.AllSamples.size())
            continue;
        _sReportSection section;
        section.Sample = report.AllSamples[j];
        if (options.bSeries)
            for (int k = 0; k < PropertyCount; ++k)
                section.Series[static_cast<std::size_t>(k)] = BuildReportSeries(
                    store, j, k, options.Degree[static_cast<std::size_t>(k)], options.bUseCorrection,
                    /*fallBack=*/true);
        // Rows are always built; bSeries only decides whether the fitted series are.
        section.Rows = BuildRows(store, j, options.bUseCorrection, notes);
        report.Sections.push_back(std::move(section));
    }
    return report;
}

FileResult CheckNotMeasureFile(const std::filesystem::path& target) {
    // Looked at through a non-blocking handle: a FIFO of that name does not hang the check.
    if (IsMeasureFile(target))
        return FileResult::Failure(target.string() +
                                   " is a measurement file; choose another name for the output");
    return FileResult::Success();
}

} // namespace qm
