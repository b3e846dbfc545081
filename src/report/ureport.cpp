/*
 * Lays out and paints the measurement report onto a paged device such as a PDF writer. It also
 * draws the per-property charts that go into PNG pictures. CReportPainter runs the same layout
 * twice: first with no painter, only to count pages through CPager, then with a painter, so each
 * footer can show "Page n of total". CPager keeps the vertical cursor and the page breaks. CTable,
 * Paragraph and the section painters ask it for room, draw only when a painter is present, and
 * then advance it. The report runs: title block, runs, samples table, a page per sample with
 * charts, formulas, values table and footnotes, then the run log.
 */
#include "report/ureport.h"

#include "base/unumtext.h"
#include "report/uchartstyle.h"
#include "report/uformuladraw.h"

#include <QBuffer>
#include <QDir>
#include <QFontMetricsF>
#include <QImage>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QPolygonF>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

namespace qm {

namespace {

// Type sizes of the report, in points.
constexpr double TitleSize = 16.0;
constexpr double HeadingSize = 12.0;
constexpr double BodySize = 8.5;
constexpr double SmallSize = 7.0;
constexpr int FormulaPoints = 7;
// Heights of a table row and of the table's two-line header, in points.
constexpr double TableRowHeight = 11.5;
constexpr double TableHeaderHeight = 22.0;

QFont ReportFont(double points, bool bold = false) {
    // The font is asked for by family name with a sans-serif hint, so a system without that family
    // falls back to another sans-serif face.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(bold);
    // No ligatures: words copied out of the PDF must read as typed ("fi" is two letters).
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

QString Text(const std::string& s) {
    return QString::fromStdString(s);
}

// The chart's tick values from lo to hi every interval.
std::vector<double> Ticks(double lo, double hi, double interval) {
    std::vector<double> ticks;
    // Starts at the first multiple of interval not below lo and stops at 50 ticks. The 1e-9
    // tolerances keep rounding from dropping an end tick. Example: lo 2.3, hi 9.1 and interval 2
    // give ceil(1.15) × 2 = 4, then 6 and 8; 10 is past hi.
    for (double v = std::ceil(lo / interval - 1e-9) * interval;
         v <= hi + interval * 1e-9 && ticks.size() < 50; v += interval)
        ticks.push_back(std::fabs(v) < interval * 1e-9 ? 0.0 : v);
    return ticks;
}

// A table column: header (two lines: name and unit), width in points, alignment.
struct TColumn {
    QString Name;
    QString Unit;
    // At first only a share of the row: CTable scales all widths so that together they fill the
    // page.
    double Width;
};

// Draws one row of cells; a cell text with a trailing "\x01N" is drawn as "-" with footnote N
// raised after it.
void DrawCells(QPainter& p, const std::vector<TColumn>& columns, const QStringList& cells, double x, double y,
               double height, double unit) {
    const QFont body = ReportFont(BodySize);
    const QFont note = ReportFont(SmallSize * 0.9);
    const QFontMetricsF fm(body, p.device());
    const QFontMetricsF nm(note, p.device());
    const double pad = 3.0 * unit;
    // Cells beyond the last column are not drawn, and columns without a cell stay empty.
    for (std::size_t c = 0; c < columns.size() && c < static_cast<std::size_t>(cells.size()); ++c) {
        const double w = columns[c].Width * unit;
        QString text = cells[static_cast<qsizetype>(c)];
        QString mark;
        // ValueCell's "-", character 1, "2" splits into the text "-" and the mark "2"; a text
        // without character 1 has no mark.
        if (const qsizetype at = text.indexOf(QChar(1)); at >= 0) {
            mark = text.mid(at + 1);
            text = text.left(at);
        }
        const double markWidth = mark.isEmpty() ? 0.0 : nm.horizontalAdvance(mark) + 0.5 * unit;
        const double right = x + w - pad;
        // Centres the text in the row: the baseline lies half of (height + ascent − descent) below
        // the row's top.
        const double baseline = y + (height + fm.ascent() - fm.descent()) / 2.0;
        p.setFont(body);
        // Right-aligned, with pad kept free at the column's right and room left for the mark after
        // the text.
        p.drawText(QPointF(right - markWidth - fm.horizontalAdvance(text), baseline), text);
        if (!mark.isEmpty()) {
            p.setFont(note);
            // The mark is raised by 40 % of the body ascent.
            p.drawText(QPointF(right - nm.horizontalAdvance(mark), baseline - fm.ascent() * 0.4), mark);
        }
        x += w;
    }
}

// Pages of the report: a cursor down the printable area that starts a new page when a block does
// not fit, and the page footer. With no painter it only counts pages.
class CPager {
public:
    // progress is held by reference, so the function it refers to must outlive the pager, as it
    // does inside Run.
    CPager(QPagedPaintDevice& device, QPainter* painter, int total, QString footer,
           const std::function<bool(int, int)>& progress)
        : m_device(device), m_p(painter), m_total(total), m_footer(std::move(footer)), m_progress(progress) {
        const QPageLayout layout = device.pageLayout();
        const int dpi = device.logicalDpiY();
        // unit is device pixels per point, and every size given in points is multiplied by it: at
        // 300 dpi one point is 300 / 72 ≈ 4.17 pixels.
        m_unit = dpi / 72.0;
        const QRectF paint = layout.paintRectPixels(dpi);
        // Painting starts at the paint rectangle's top left; the footer takes the last lines.
        m_area = QRectF(0.0, 0.0, paint.width(), paint.height() - 16.0 * m_unit);
        m_y = m_area.top();
    }

    bool Start() { return Report(); }
    double Unit() const { return m_unit; }
    QPainter* Painter() const { return m_p; }
    QPaintDevice* Device() const { return &m_device; }
    const QRectF& Area() const { return m_area; }
    double Y() const { return m_y; }
    void Advance(double h) { m_y += h; }
    // The tolerance lets a block that ends exactly on the bottom edge fit despite rounding.
    bool Fits(double h) const { return m_y + h <= m_area.bottom() + 1e-6; }
    bool AtTop() const { return m_y <= m_area.top() + 1e-6; }
    int Page() const { return m_page; }
    bool Cancelled() const { return m_cancelled; }

    // Makes room for a block of height h: a new page unless it fits or the page is still empty.
    void Ensure(double h) {
        // A block taller than a page is placed on a page that is still empty and runs over its
        // foot, instead of breaking page after page.
        if (!Fits(h) && !AtTop())
            NewPage();
    }
    void NewPage() {
        // The footer of the page being left is drawn before the page number moves on.
        Footer();
        // Without a painter only the page number advances: this is the counting pass.
        if (m_p)
            m_device.newPage();
        ++m_page;
        m_y = m_area.top();
        // Every new page is reported, and a refusal is kept in m_cancelled, which the callers
        // check.
        Report();
    }
    void Finish() { Footer(); }

private:
    bool Report() {
        // The callback is called only when painting, so the counting pass, whose total is 0,
        // reports nothing.
        if (m_p && m_progress && !m_progress(m_page, m_total))
            m_cancelled = true;
        return !m_cancelled;
    }
    void Footer() {
        // The counting pass draws no footer, so each footer that is drawn shows the total counted
        // earlier.
        if (!m_p)
            return;
        m_p->save();
        m_p->setFont(ReportFont(SmallSize));
        m_p->setPen(QColor(90, 90, 90));
        const QRectF line(m_area.left(), m_area.bottom() + 6.0 * m_unit, m_area.width(), 10.0 * m_unit);
        m_p->drawLine(QPointF(line.left(), line.top() - 2.0 * m_unit),
                      QPointF(line.right(), line.top() - 2.0 * m_unit));
        m_p->drawText(line, Qt::AlignLeft | Qt::AlignVCenter, m_footer);
        m_p->drawText(line, Qt::AlignRight | Qt::AlignVCenter,
                      QStringLiteral("Page %1 of %2").arg(m_page).arg(m_total));
        m_p->restore();
    }

    QPagedPaintDevice& m_device;
    QPainter* m_p;
    int m_total;
    QString m_footer;
    const std::function<bool(int, int)>& m_progress;
    double m_unit = 1.0;
    QRectF m_area;
    double m_y = 0.0;
    int m_page = 1;
    bool m_cancelled = false;
};

// A table with a header of names and units, repeated on every page it continues onto.
class CTable {
public:
    CTable(CPager& pager, std::vector<TColumn> columns) : m_pager(pager), m_columns(std::move(columns)) {
        const double u = pager.Unit();
        m_rowHeight = TableRowHeight * u;
        m_headerHeight = TableHeaderHeight * u;
        double total = 0.0;
        for (const TColumn& c : m_columns)
            total += c.Width;
        // Columns share out the width of the page.
        const double scale = pager.Area().width() / u / total;
        for (TColumn& c : m_columns)
            c.Width *= scale;
    }
    double RowHeight() const { return m_rowHeight; }
    double HeaderHeight() const { return m_headerHeight; }

    void Header() {
        // The header is kept with room for at least one row, so a table never starts with a lone
        // header at the foot of a page.
        m_pager.Ensure(m_headerHeight + m_rowHeight);
        QPainter* p = m_pager.Painter();
        if (p) {
            const double u = m_pager.Unit();
            const QRectF area = m_pager.Area();
            const double y = m_pager.Y();
            p->fillRect(QRectF(area.left(), y, area.width(), m_headerHeight), QColor(235, 238, 243));
            double x = area.left();
            for (const TColumn& c : m_columns) {
                // Three points are kept free at each cell's right, as DrawCells keeps with its
                // pad.
                const QRectF cell(x, y, c.Width * u - 3.0 * u, m_headerHeight);
                p->setFont(ReportFont(BodySize, true));
                p->drawText(cell.adjusted(0, 1.0 * u, 0, -m_headerHeight / 2),
                            Qt::AlignRight | Qt::AlignVCenter, c.Name);
                p->setFont(ReportFont(SmallSize));
                p->drawText(cell.adjusted(0, m_headerHeight / 2 - 1.0 * u, 0, 0),
                            Qt::AlignRight | Qt::AlignVCenter, c.Unit);
                x += c.Width * u;
            }
            p->setPen(QPen(QColor(120, 120, 120), 0.6 * u));
            p->drawLine(QPointF(area.left(), y + m_headerHeight), QPointF(area.right(), y + m_headerHeight));
            p->setPen(Qt::black);
        }
        m_pager.Advance(m_headerHeight);
        // The striping starts again after each header, so the first row of each page is unshaded.
        m_rowIndex = 0;
    }

    void Row(const QStringList& cells) {
        // A row that does not fit goes to a new page, and the header is repeated there.
        if (!m_pager.Fits(m_rowHeight)) {
            m_pager.NewPage();
            Header();
        }
        if (QPainter* p = m_pager.Painter()) {
            const QRectF area = m_pager.Area();
            // Every second row, from the second on, gets a light background.
            if (m_rowIndex % 2 == 1)
                p->fillRect(QRectF(area.left(), m_pager.Y(), area.width(), m_rowHeight),
                            QColor(246, 247, 249));
            DrawCells(*p, m_columns, cells, area.left(), m_pager.Y(), m_rowHeight, m_pager.Unit());
        }
        m_pager.Advance(m_rowHeight);
        ++m_rowIndex;
    }

private:
    CPager& m_pager;
    std::vector<TColumn> m_columns;
    double m_rowHeight = 0.0;
    double m_headerHeight = 0.0;
    int m_rowIndex = 0;
};

// A paragraph of text across the page; returns its height.
double Paragraph(CPager& pager, const QString& text, const QFont& font, double spaceAfter) {
    const double u = pager.Unit();
    const QRectF area = pager.Area();
    QPainter* p = pager.Painter();
    const QFontMetricsF fm(font, pager.Device());
    const QRectF bounds =
        fm.boundingRect(QRectF(0, 0, area.width(), 1e6), Qt::TextWordWrap | Qt::AlignLeft, text);
    const double h = bounds.height() + spaceAfter * u;
    pager.Ensure(h);
    if (p) {
        p->setFont(font);
        // One extra pixel keeps the last line from being clipped by rounding.
        p->drawText(QRectF(area.left(), pager.Y(), area.width(), bounds.height() + 1.0),
                    Qt::TextWordWrap | Qt::AlignLeft, text);
    }
    pager.Advance(h);
    return h;
}

// Draws a formula typeset at the given size with its top left at topLeft, shrunk to maxWidth when
// it is longer: a formula is never cut.
void DrawFormula(QPainter& painter, const std::vector<_sPolinomTerm>& terms, const QPointF& topLeft,
                 double maxWidth, int points) {
    CFormulaExpr formula(terms);
    formula.SetCanvas(&painter);
    formula.SetFont(points, false);
    const double width = formula.Width();
    painter.save();
    painter.translate(topLeft);
    // Shrinks equally in both directions, keeping the formula's proportions; a zero width is
    // excluded from the division.
    if (width > maxWidth && width > 0.0)
        painter.scale(maxWidth / width, maxWidth / width);
    formula.Draw(0, 0);
    painter.restore();
}

QString ValueCell(int column, const _sReportValue& v) {
    if (!v.bValid)
        return QStringLiteral("-") + QChar(1) + QString::number(v.iNote);
    return Text(ReportNumberText(column, v.dValue));
}

// A number of the samples table or the title, as the results export writes it (general, six digits).
QString Number6(double v) {
    return QString::number(v, 'g', 6);
}

// The temperatures a section's charts span: those measured for its sample, so that a stopped run's
// two temperatures are not drawn across the whole plan; the plan's when nothing was measured.
std::pair<double, double> ChartSpan(const _sReportSection& section, const _sReport& report) {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (const _sReportSeries& series : section.Series)
        for (const auto* points : {&series.Marks, &series.Curve})
            for (const _sReportXY& xy : *points) {
                lo = std::min(lo, xy.X);
                hi = std::max(hi, xy.X);
            }
    // With no points, lo stays +infinity and hi −infinity, so this test fails and the plan's range
    // is used.
    if (!(lo <= hi))
        return {report.dTrefMin, report.dTrefMax};
    return {lo, hi};
}

// The run log at the end of the report.
void PaintRunLog(CPager& pager, const QStringList& log) {
    if (log.isEmpty() || pager.Cancelled())
        return;
    pager.Advance(8.0 * pager.Unit());
    Paragraph(pager, QStringLiteral("Run log"), ReportFont(HeadingSize, true), 3.0);
    // Only the last MaxRunLogLines entries are printed, and the number left out is stated.
    const qsizetype first = std::max<qsizetype>(0, log.size() - TReportTitle::MaxRunLogLines);
    if (first > 0)
        Paragraph(pager, QStringLiteral("(%1 earlier entries are in the program's run log.)").arg(first),
                  ReportFont(SmallSize), 1.0);
    // An entry per paragraph: a long log continues on the next page instead of running off this one.
    for (qsizetype i = first; i < log.size() && !pager.Cancelled(); ++i)
        Paragraph(pager, log[i], ReportFont(SmallSize), 0.5);
}

// The value range of a chart: markers, curve, error bars and band, with the results page's padding.
std::pair<double, double> ChartValueRange(const _sReportSeries& series) {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    // The error bars and the confidence band belong to the picture as much as the values.
    for (const auto* points : {&series.Marks, &series.Curve})
        for (const _sReportXY& xy : *points) {
            // Only points that carry an uncertainty widen the range by it.
            const double u = xy.bU ? xy.U : 0.0;
            lo = std::min(lo, xy.Y - u);
            hi = std::max(hi, xy.Y + u);
        }
    // With no points at all the scale runs from 0 to 1.
    if (!(lo <= hi)) {
        lo = 0.0;
        hi = 1.0;
    } else if (hi - lo <= 1e-9 * std::max(std::fabs(lo), std::fabs(hi))) {
        const double pad = lo == 0.0 ? 1.0 : std::fabs(lo) * 0.1;
        lo -= pad;
        hi += pad;
    } else {
        const double pad = (hi - lo) * 0.05;
        lo -= pad;
        hi += pad;
    }
    return {lo, hi};
}

// The plot rectangle of a chart and its scales: temperature across, value up to valueTop (below the
// formula's room).
struct TChartFrame {
    QRectF plot;
    double tLo, tHi, lo, hi, valueTop;
    double X(double t) const { return plot.left() + (t - tLo) / (tHi - tLo) * plot.width(); }
    // Values map linearly from plot.bottom up to valueTop, not up to plot.top, so the formula's
    // room above stays clear of the curve.
    double Y(double v) const { return plot.bottom() - (v - lo) / (hi - lo) * (plot.bottom() - valueTop); }
};

// The title of a chart (the property, and whether corrected) at the left, the degree at the right.
void DrawChartTitle(QPainter& painter, const QRectF& rect, const _sReportSeries& series,
                    const _sPropertyInfo& info, const QFont& titleFont, const QFont& labelFont) {
    const QFontMetricsF tfm(titleFont, painter.device());
    const QFontMetricsF lfm(labelFont, painter.device());
    QString title = QString::fromLatin1(info.PrintTitle);
    if (info.HasCorrection())
        title += series.bCorrected ? QStringLiteral(" (corrected)") : QStringLiteral(" (not corrected)");
    // A fitted degree that differs from the asked one is explained by the count of temperatures:
    // asked 3 and fitted 2 with 3 temperatures reads "degree 2: only 3 temperatures".
    QString degree =
        series.Marks.empty() ? QStringLiteral("no values")
        : series.bFitted && series.iDegree != series.iAskedDegree
            ? QStringLiteral("degree %1: only %2 temperatures").arg(series.iDegree).arg(series.iTemperatures)
        : series.bFitted
            ? QStringLiteral("degree %1, %2 points").arg(series.iDegree).arg(series.Marks.size())
            : QStringLiteral("%1 points, no fit of degree %2").arg(series.Marks.size()).arg(series.iDegree);
    painter.setPen(Qt::black);
    painter.setFont(titleFont);
    painter.drawText(QPointF(rect.left(), rect.top() + tfm.ascent()), title);
    painter.setFont(labelFont);
    painter.setPen(QColor(80, 80, 80));
    // The degree note gives way to the title in a narrow chart; the formulas below say it in full.
    const qreal room = rect.width() - tfm.horizontalAdvance(title) - lfm.averageCharWidth() * 2;
    degree = lfm.elidedText(degree, Qt::ElideRight, std::max<qreal>(room, 0.0));
    painter.drawText(QPointF(rect.right() - lfm.horizontalAdvance(degree), rect.top() + tfm.ascent()),
                     degree);
}

// Grid lines, tick labels, the temperature axis title and the frame of a chart.
void DrawChartGrid(QPainter& painter, const TChartFrame& f, const std::vector<double>& yTicks,
                   const QString& format, double tInterval, const QString& tFormat, const QFont& labelFont,
                   double unit) {
    const QFontMetricsF lfm(labelFont, painter.device());
    painter.setFont(labelFont);
    const QPen grid(QColor(225, 225, 225), 0.5 * unit);
    const QPen text(QColor(60, 60, 60));
    for (double v : yTicks) {
        const double y = f.Y(v);
        painter.setPen(grid);
        painter.drawLine(QPointF(f.plot.left(), y), QPointF(f.plot.right(), y));
        painter.setPen(text);
        // The format comes from LabelFormat and takes exactly one double, such as "%.1f".
        const QString label = QString::asprintf(qPrintable(format), v);
        painter.drawText(
            QPointF(f.plot.left() - 3.0 * unit - lfm.horizontalAdvance(label), y + lfm.ascent() / 2.5),
            label);
    }
    for (double t : Ticks(f.tLo, f.tHi, tInterval)) {
        const double x = f.X(t);
        painter.setPen(grid);
        painter.drawLine(QPointF(x, f.plot.top()), QPointF(x, f.plot.bottom()));
        painter.setPen(text);
        const QString label = QString::asprintf(qPrintable(tFormat), t);
        painter.drawText(
            QPointF(x - lfm.horizontalAdvance(label) / 2, f.plot.bottom() + lfm.ascent() + 2.0 * unit),
            label);
    }
    const QString axis = QStringLiteral("Temperature, K");
    painter.drawText(QPointF(f.plot.center().x() - lfm.horizontalAdvance(axis) / 2,
                             f.plot.bottom() + lfm.height() + lfm.ascent() + 3.0 * unit),
                     axis);
    painter.setPen(QPen(QColor(160, 160, 160), 0.6 * unit));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(f.plot);
}

// The 95 % confidence band under the curve, the curve under the markers, as on the results page.
void DrawChartSeries(QPainter& painter, const TChartFrame& f, const _sReportSeries& series,
                     const QColor& color, double unit) {
    // Clipping keeps the band, curve, bars and markers inside the plot even where they pass its
    // value range.
    painter.setClipRect(f.plot);
    // Whether the band is drawn is judged by the curve's first point alone. It is traced along the
    // upper edge from left to right and back along the lower edge, making one closed polygon.
    if (series.Curve.size() >= 2 && series.Curve.front().bU) {
        QPolygonF band;
        for (const _sReportXY& xy : series.Curve)
            band << QPointF(f.X(xy.X), f.Y(xy.Y + xy.U));
        for (auto it = series.Curve.rbegin(); it != series.Curve.rend(); ++it)
            band << QPointF(f.X(it->X), f.Y(it->Y - it->U));
        QColor fill = color;
        fill.setAlpha(45);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawPolygon(band);
        painter.setBrush(Qt::NoBrush);
    }
    if (series.Curve.size() >= 2) {
        QPainterPath path(QPointF(f.X(series.Curve[0].X), f.Y(series.Curve[0].Y)));
        for (std::size_t i = 1; i < series.Curve.size(); ++i)
            path.lineTo(f.X(series.Curve[i].X), f.Y(series.Curve[i].Y));
        painter.setPen(QPen(color, 1.4 * unit));
        painter.drawPath(path);
    }
    // Error bars of one standard uncertainty.
    painter.setPen(QPen(QColor(40, 40, 40), 0.7 * unit));
    for (const _sReportXY& xy : series.Marks) {
        if (!xy.bU)
            continue;
        const double x = f.X(xy.X);
        const double top = f.Y(xy.Y + xy.U);
        const double bottom = f.Y(xy.Y - xy.U);
        painter.drawLine(QPointF(x, top), QPointF(x, bottom));
        painter.drawLine(QPointF(x - 2.0 * unit, top), QPointF(x + 2.0 * unit, top));
        painter.drawLine(QPointF(x - 2.0 * unit, bottom), QPointF(x + 2.0 * unit, bottom));
    }
    // Markers are drawn last, so they lie on top of the bars, the curve and the band.
    for (const _sReportXY& xy : series.Marks)
        DrawMarker(painter, QPointF(f.X(xy.X), f.Y(xy.Y)), 4.5 * unit, color);
    painter.setClipping(false);
}

// The names of the properties the lead-wire correction applies to ("Kappa and Z").
QString CorrectedNames() {
    QStringList names;
    for (const _sPropertyInfo& info : PropertyTable)
        if (info.HasCorrection())
            names << QString::fromLatin1(info.Name);
    const QString last = names.isEmpty() ? QString() : names.takeLast();
    // One name stands alone; two read "A and B"; three read "A, B and C".
    return names.isEmpty() ? last : names.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

// The name of a property in the file names of the pictures: its name in lower case ("alpha").
std::string PictureName(int property) {
    std::string name = PropertyInfo(property).Name;
    // Each char goes through unsigned char before tolower, as the C library requires for values
    // outside ASCII.
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// Charts per row of a section's grid.
constexpr int ChartColumns = 2;

// Whether any value of the section carries its standard uncertainty: then a line of standard errors
// goes under every formula, and the values table is printed in two halves.
bool HasSpread(const _sReportSection& section) {
    return std::any_of(section.Rows.begin(), section.Rows.end(), [](const _sReportRow& row) {
        return std::any_of(row.Uncertainty.begin(), row.Uncertainty.end(),
                           [](const _sReportValue& v) { return v.bValid; });
    });
}

// The title block: the measurement, when and by which version the report was made, its range.
void PaintTitleBlock(CPager& pager, const _sReport& r, const TReportTitle& title) {
    Paragraph(pager, QStringLiteral("QM4750 measurement report"), ReportFont(TitleSize, true), 4.0);
    QStringList lines;
    lines << QStringLiteral("Measurement file: %1").arg(title.FileName)
          << QStringLiteral("Report made: %1    Program version: %2").arg(title.Created, title.Version);
    QString range = r.iTemperatureCount == 0 ? QStringLiteral("no reference temperatures")
                                             : QStringLiteral("%1 reference temperatures from %2 K to %3 K")
                                                   .arg(r.iTemperatureCount)
                                                   .arg(Number6(r.dTrefMin), Number6(r.dTrefMax));
    lines << range + QStringLiteral(";  %1 %2")
                         .arg(CorrectedNames())
                         .arg(r.bUseCorrection ? QStringLiteral("corrected for the lead wires")
                                               : QStringLiteral("not corrected"));
    Paragraph(pager, lines.join('\n'), ReportFont(BodySize), 8.0);
}

// How the measurement was made: every run with its program, instrument, times, settings and
// notices. Uncertainties are standard uncertainties (k = 1).
void PaintRuns(CPager& pager, const _sReport& r) {
    if (r.Runs.empty())
        return;
    Paragraph(pager, QStringLiteral("Runs"), ReportFont(HeadingSize, true), 3.0);
    for (std::size_t i = 0; i < r.Runs.size(); ++i) {
        const _sRunRecord& run = r.Runs[i];
        QStringList runLines;
        runLines << QStringLiteral("Run %1: program version %2, instrument %3")
                        .arg(i + 1)
                        .arg(Text(run.Version),
                             run.Endpoint.empty() ? QStringLiteral("(not recorded)") : Text(run.Endpoint));
        runLines << QStringLiteral("Began %1, ended %2")
                        .arg(Text(UtcTimeText(run.dStart)),
                             run.dEnd > 0.0 ? Text(UtcTimeText(run.dEnd)) : QStringLiteral("(not ended)"));
        Paragraph(pager, runLines.join('\n'), ReportFont(BodySize), 1.5);
        QString settings = Text(run.Settings).trimmed();
        // Each settings line becomes a comma-separated item, so the settings make one paragraph.
        settings.replace('\n', QStringLiteral(", "));
        Paragraph(pager, QStringLiteral("Settings: ") + settings, ReportFont(SmallSize), 1.5);
        QStringList notices;
        for (const _sRunNotice& notice : run.Notices)
            notices << Text(UtcTimeText(notice.dTime)) + QStringLiteral("  ") + Text(notice.Text);
        Paragraph(pager,
                  notices.isEmpty() ? QStringLiteral("No notices.")
                                    : QStringLiteral("Notices:\n") + notices.join('\n'),
                  ReportFont(SmallSize), 5.0);
    }
    Paragraph(pager,
              QStringLiteral("Values with \u00b1 carry their standard uncertainty (k = 1) from the spread of "
                             "the readings and the sample tolerances; the bands around the curves are 95 % "
                             "confidence bands of the fits."),
              ReportFont(SmallSize), 6.0);
}

// The samples table: every sample of the measurement, used or not, with its sizes and tolerances.
void PaintSamplesTable(CPager& pager, const _sReport& r) {
    Paragraph(pager, QStringLiteral("Samples"), ReportFont(HeadingSize, true), 3.0);
    std::vector<TColumn> columns{{QStringLiteral("Sample"), QString(), 40},
                                 {QStringLiteral("DevId"), QString(), 40}};
    for (const _sSampleFieldInfo& field : SampleFields)
        columns.push_back({QString::fromLatin1(field.Title), QString::fromLatin1(field.Unit), 45});
    columns.push_back({QStringLiteral("In use"), QString(), 40});
    CTable table(pager, std::move(columns));
    table.Header();
    for (const _sReportSample& s : r.AllSamples) {
        const CSample& c = s.Sample;
        QStringList cells{QString::number(s.iIndex), QString::number(c.GetDevId())};
        // A size with a tolerance is shown with it.
        for (const _sSampleFieldInfo& field : SampleFields) {
            const double v = c.Get(field.Field, usMilli);
            const double u = c.GetU(field.Field, usMilli);
            // A zero tolerance is left out, and the cell then shows only the value.
            cells << (u > 0.0 ? Number6(v) + QStringLiteral(" \u00b1 ") + Number6(u) : Number6(v));
        }
        cells << (c.GetUse() ? QStringLiteral("yes") : QStringLiteral("no"));
        table.Row(cells);
    }
}

// The charts of a section in a grid of ChartColumns, as large as the page allows while the formulas
// and the whole table still fit below them (a long table continues on the next page anyway).
void PaintSectionCharts(CPager& pager, const _sReport& r, const _sReportSection& section, bool spread) {
    const double u = pager.Unit();
    const QRectF area = pager.Area();
    // Rows of the grid, rounded up: 5 properties in 2 columns make 3 rows, the last holding one
    // chart.
    const int rows = (PropertyCount + ChartColumns - 1) / ChartColumns;
    const double gap = 10.0 * u;
    const double w = (area.width() - (ChartColumns - 1) * gap) / ChartColumns;
    const QFontMetricsF smallFm(ReportFont(SmallSize, true), pager.Device());
    // Per property, room for a label line (1.15 lines), a formula (1.6) and, with spread, a line
    // of standard errors. These are the parts PaintSectionFormulas lays out.
    const double formulasHeight =
        PropertyCount * smallFm.height() * (1.15 + 1.6 + (spread ? 1.0 : 0.0)) + 12.0 * u;
    const std::size_t invalid = static_cast<std::size_t>(
        std::count_if(section.Rows.begin(), section.Rows.end(), [](const _sReportRow& row) {
            return std::any_of(row.Values.begin(), row.Values.end(),
                               [](const _sReportValue& v) { return !v.bValid; });
        }));
    const double tableHeight =
        (spread ? 2.0 : 1.0) *
            (TableHeaderHeight * u + static_cast<double>(section.Rows.size()) * TableRowHeight * u) +
        (invalid > 0 ? 4.0 * u + 3.0 * smallFm.height() : 0.0);
    const double room =
        (area.bottom() - pager.Y() - formulasHeight - tableHeight - (rows - 1) * gap - 6.0 * u) / rows;
    // A chart is at least 120 points tall, even if what follows must then go to the next page, and
    // at most 0.68 of its width.
    const double h = std::clamp(room, 120.0 * u, w * 0.68);
    const double gridHeight = rows * h + (rows - 1) * gap;
    // The whole grid moves to a new page unless it fits or the page is still empty.
    pager.Ensure(gridHeight);
    const auto [tLo, tHi] = ChartSpan(section, r);
    for (int k = 0; k < PropertyCount; ++k) {
        const QRectF cell(area.left() + (k % ChartColumns) * (w + gap),
                          pager.Y() + (k / ChartColumns) * (h + gap), w, h);
        if (QPainter* p = pager.Painter())
            DrawPropertyChart(*p, cell, section.Series[static_cast<std::size_t>(k)], k, tLo, tHi, u, false);
    }
    pager.Advance(gridHeight + 6.0 * u);
}

// The fitted formulas, each on a line of its own below its name, degree and residual.
void PaintSectionFormulas(CPager& pager, const _sReportSection& section) {
    const double u = pager.Unit();
    const QRectF area = pager.Area();
    QPainter* p = pager.Painter();
    const QFont labelFont = ReportFont(SmallSize, true);
    const QFontMetricsF lfm(labelFont, pager.Device());
    const double lineHeight = lfm.height() * 1.15;
    const double formulaHeight = lfm.height() * 1.6;
    const QFont errorFont = ReportFont(SmallSize);
    const QFontMetricsF efm(errorFont, pager.Device());
    // All formulas of a section are kept together: they go to a new page as one block when they do
    // not fit.
    pager.Ensure(PropertyCount * (lineHeight + formulaHeight + efm.height()) + 6.0 * u);
    for (int k = 0; k < PropertyCount; ++k) {
        const _sReportSeries& s = section.Series[static_cast<std::size_t>(k)];
        const _sPropertyInfo& info = PropertyInfo(k);
        QString label =
            QStringLiteral("%1 in %2").arg(QString::fromLatin1(info.Name), QString::fromLatin1(info.SiUnit));
        if (info.HasCorrection())
            label += s.bCorrected ? QStringLiteral(", corrected") : QStringLiteral(", not corrected");
        label += s.bFitted ? QStringLiteral(": degree %1, rms %2").arg(s.iDegree).arg(Number6(s.dRms))
                           : QStringLiteral(": no fit");
        if (p) {
            p->setFont(labelFont);
            p->setPen(Qt::black);
            p->drawText(QPointF(area.left(), pager.Y() + lfm.ascent()), label);
            if (s.bFitted)
                DrawFormula(*p, s.Terms, QPointF(area.left() + 8.0 * u, pager.Y() + lineHeight),
                            area.width() - 8.0 * u, FormulaPoints);
        }
        // A property without a fit takes only its label line.
        pager.Advance(lineHeight + (s.bFitted ? formulaHeight : 0.0));
        // The standard errors of the coefficients, in the formula's order.
        if (s.bFitted && !s.CoefErrors.empty()) {
            QStringList errors;
            for (double e : s.CoefErrors)
                errors << QString::number(e, 'g', 2);
            if (p) {
                p->setFont(errorFont);
                p->setPen(QColor(60, 60, 60));
                p->drawText(QPointF(area.left() + 8.0 * u, pager.Y() + efm.ascent()),
                            QStringLiteral("standard errors of the coefficients (x^%1 first): %2")
                                .arg(s.iDegree)
                                .arg(errors.join(QStringLiteral(", "))));
                p->setPen(Qt::black);
            }
            pager.Advance(efm.height());
        }
    }
    pager.Advance(6.0 * u);
}

// The values of a section per reference temperature. A measurement with the spread of its readings
// gets a column of standard uncertainties after every value; the table is then printed in two
// halves (Tavr to Kappa, KappaCorr to ZT), so that every number keeps the width it needs. Returns
// the footnotes its cells refer to.
std::vector<int> PaintSectionTable(CPager& pager, const _sReport& r, const _sReportSection& section,
                                   bool withUncertainty) {
    const double u = pager.Unit();
    // Either one table of every column, or two halves split at the middle column when uncertainty
    // columns are added.
    std::vector<std::pair<int, int>> parts{{0, ReportColumnCount}};
    if (withUncertainty)
        parts = {{rcTavr, ReportColumnCount / 2}, {ReportColumnCount / 2, ReportColumnCount}};
    std::vector<int> used;
    for (const auto& [first, last] : parts) {
        std::vector<TColumn> columns = {{QStringLiteral("#"), QString(), 22},
                                        {QStringLiteral("Tref"), QStringLiteral("K"), 48}};
        for (int c = first; c < last; ++c) {
            const _sReportColumnInfo& info = ReportColumnInfo(c);
            QString unit = QString::fromLatin1(info.Unit);
            if (c == rcZT)
                unit = r.bUseCorrection ? QStringLiteral("ZCorr x Tavr") : QStringLiteral("Z x Tavr");
            columns.push_back({QString::fromLatin1(info.Title), unit, c == rcTavr ? 48.0 : 58.0});
            if (withUncertainty)
                columns.push_back({QStringLiteral("\u00b1"), c == rcZT ? QString() : unit, 40.0});
        }
        if (first > 0)
            pager.Advance(4.0 * u);
        CTable table(pager, columns);
        table.Header();
        for (const _sReportRow& row : section.Rows) {
            QStringList cells{QString::number(row.iTempIndex), Text(ReportNumberText(rcTavr, row.dTref))};
            for (int c = first; c < last; ++c) {
                const _sReportValue& v = row.Values[static_cast<std::size_t>(c)];
                cells << ValueCell(c, v);
                if (withUncertainty) {
                    const _sReportValue& uc = row.Uncertainty[static_cast<std::size_t>(c)];
                    cells << (uc.bValid ? Text(UncertaintyText(uc.dValue)) : QString());
                }
                // Collects each footnote number once, in the order first met; PaintValueNotes
                // sorts them.
                if (!v.bValid && std::find(used.begin(), used.end(), v.iNote) == used.end())
                    used.push_back(v.iNote);
            }
            table.Row(cells);
        }
    }
    return used;
}

// The footnotes that say why values marked - could not be computed.
void PaintValueNotes(CPager& pager, const _sReport& r, std::vector<int> used) {
    const double u = pager.Unit();
    std::sort(used.begin(), used.end());
    if (!used.empty()) {
        QStringList notes{QStringLiteral("Values marked - could not be computed:")};
        for (int n : used)
            if (n >= 1 && static_cast<std::size_t>(n) <= r.Notes.size())
                notes
                    << QStringLiteral("  %1: %2").arg(n).arg(Text(r.Notes[static_cast<std::size_t>(n) - 1]));
        pager.Advance(4.0 * u);
        Paragraph(pager, notes.join('\n'), ReportFont(SmallSize), 0.0);
    }
}

} // namespace

QString ProgramVersion() {
    // QM4750_VERSION must be defined as a string literal when compiling, as QStringLiteral takes
    // only a literal.
    return QStringLiteral(QM4750_VERSION);
}

void DrawPropertyChart(QPainter& painter, const QRectF& rect, const _sReportSeries& series, int property,
                       double tLo, double tHi, double unit, bool showFormula) {
    // An out-of-range property is clamped for the table lookup; PropertyColor clamps it the same
    // way.
    const _sPropertyInfo& info = PropertyInfo(std::clamp(property, 0, PropertyCount - 1));
    const QColor color = PropertyColor(property);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect, Qt::white);

    // Title: the axis title of the results page, the degree and, where it applies, the correction.
    const QFont titleFont = ReportFont(BodySize, true);
    const QFont labelFont = ReportFont(SmallSize);
    const QFontMetricsF tfm(titleFont, painter.device());
    const QFontMetricsF lfm(labelFont, painter.device());
    DrawChartTitle(painter, rect, series, info, titleFont, labelFont);

    const auto [lo, hi] = ChartValueRange(series);
    // A single temperature, or a reversed or broken span, gets one kelvin on each side so the
    // scale never divides by zero. Every span then gets 1.5 % of padding at each end.
    if (!(tLo < tHi)) {
        tLo -= 1.0;
        tHi += 1.0;
    }
    const double tPad = (tHi - tLo) * 0.015;
    tLo -= tPad;
    tHi += tPad;

    // Room for the formula above the highest value.
    const bool drawFormula = showFormula && series.bFitted && !series.Formula.empty();
    double formulaHeight = 0.0;
    if (drawFormula) {
        CFormulaExpr formula(series.Terms);
        formula.SetCanvas(&painter);
        formula.SetFont(FormulaPoints, false);
        formulaHeight = formula.Height() + 3.0 * unit;
    }

    // About four value intervals and six temperature intervals per chart.
    const double interval = NiceInterval(hi - lo, 4);
    const QString format = LabelFormat(lo, hi, interval);
    const std::vector<double> yTicks = Ticks(lo, hi, interval);
    double labelWidth = 0.0;
    for (double v : yTicks)
        labelWidth = std::max(labelWidth, lfm.horizontalAdvance(QString::asprintf(qPrintable(format), v)));
    const double tInterval = NiceInterval(tHi - tLo, 6);
    const QString tFormat = LabelFormat(tLo, tHi, tInterval);

    const double top = rect.top() + tfm.height() + 4.0 * unit;
    const double bottom = rect.bottom() - lfm.height() * 2.0 - 4.0 * unit;
    QRectF plot(rect.left() + labelWidth + 6.0 * unit, top, 0.0, bottom - top);
    plot.setRight(rect.right() - 2.0 * unit);
    // In a rectangle too small for a plot of 10 pixels each way, only the title is drawn.
    if (plot.width() < 10.0 || plot.height() < 10.0) {
        painter.restore();
        return;
    }
    // The value scale ends below the formula's room.
    const TChartFrame frame{plot, tLo, tHi, lo, hi, plot.top() + formulaHeight};
    DrawChartGrid(painter, frame, yTicks, format, tInterval, tFormat, labelFont, unit);

    DrawChartSeries(painter, frame, series, color, unit);

    if (drawFormula) {
        painter.setPen(Qt::black);
        DrawFormula(painter, series.Terms, QPointF(plot.left() + 3.0 * unit, plot.top() + 1.5 * unit),
                    plot.width() - 6.0 * unit, FormulaPoints);
    }
    painter.restore();
}

CReportPainter::CReportPainter(const _sReport& report, TReportTitle title)
    : m_report(report), m_title(std::move(title)) {}

int CReportPainter::PageCount(QPagedPaintDevice& device) const {
    // Without a painter the run only counts pages: progress is not called and the footers stay
    // undrawn.
    return Run(device, nullptr, 0, {});
}

bool CReportPainter::Paint(QPagedPaintDevice& device, const std::function<bool(int, int)>& progress) const {
    // Counting first gives every footer its total. Both passes must lay out in the same way for
    // that count to hold.
    const int total = PageCount(device);
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    const int pages = Run(device, &painter, total, progress);
    painter.end();
    // Run returns 0 when cancelled, so a cancelled report gives false.
    return pages > 0;
}

int CReportPainter::Run(QPagedPaintDevice& device, QPainter* p, int total,
                        const std::function<bool(int, int)>& progress) const {
    CPager pager(device, p, total, QStringLiteral("QM4750 measurement report: ") + m_title.FileName,
                 progress);
    // Start reports page 1 to progress, and a refusal there stops before anything is drawn.
    if (!pager.Start())
        return 0;
    const _sReport& r = m_report;
    PaintTitleBlock(pager, r, m_title);
    PaintRuns(pager, r);
    PaintSamplesTable(pager, r);
    // With no temperatures, or no sample in use, a note takes the place of the sample sections.
    if (r.iTemperatureCount == 0 || r.Sections.empty()) {
        Paragraph(pager,
                  r.iTemperatureCount == 0
                      ? QStringLiteral(
                            "\nThe measurement has no reference temperatures: there are no results to show.")
                      : QStringLiteral("\nNo sample is in use: there are no results to show."),
                  ReportFont(BodySize), 0.0);
        PaintRunLog(pager, m_title.RunLog);
        pager.Finish();
        // A cancelled run returns 0; otherwise it returns the last page's number, which is the
        // page count.
        return pager.Cancelled() ? 0 : pager.Page();
    }

    for (const _sReportSection& section : r.Sections) {
        if (pager.Cancelled())
            return 0;
        // Each sample section begins on a new page, and the progress report made there can cancel
        // the run.
        pager.NewPage();
        if (pager.Cancelled())
            return 0;
        Paragraph(pager,
                  QStringLiteral("Sample # %1 (DevId %2)")
                      .arg(section.Sample.iIndex)
                      .arg(section.Sample.Sample.GetDevId()),
                  ReportFont(HeadingSize, true), 4.0);
        const bool spread = HasSpread(section);
        PaintSectionCharts(pager, r, section, spread);
        PaintSectionFormulas(pager, section);
        PaintValueNotes(pager, r, PaintSectionTable(pager, r, section, spread));
    }
    PaintRunLog(pager, m_title.RunLog);
    pager.Finish();
    return pager.Cancelled() ? 0 : pager.Page();
}

QPageLayout DefaultReportPageLayout() {
    // A4 portrait with 15 mm margins on every side.
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 15),
                       QPageLayout::Millimeter);
}

QByteArray ReportPdfBytes(const _sReport& report, const TReportTitle& title, const QPageLayout& layout,
                          const std::function<bool(int, int)>& progress) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        // At 300 dpi the pager's unit becomes 300 / 72 pixels per point.
        writer.setResolution(300);
        writer.setPageLayout(layout);
        writer.setTitle(QStringLiteral("QM4750 measurement report: ") + title.FileName);
        writer.setCreator(QStringLiteral("QM4750 Application ") + title.Version);
        // A failed or cancelled painting gives an empty array, which WriteReportPdf treats as
        // failure.
        if (!CReportPainter(report, title).Paint(writer, progress))
            return {};
    }
    return bytes;
}

FileResult WriteReportPdf(const std::filesystem::path& fileName, const _sReport& report,
                          const TReportTitle& title, const QPageLayout& layout) {
    // A target that CheckNotMeasureFile refuses is turned away before anything is drawn.
    if (const FileResult target = CheckNotMeasureFile(fileName); !target)
        return target;
    const QByteArray bytes = ReportPdfBytes(report, title, layout);
    // The whole PDF is built in memory first, so a drawing failure leaves the target file
    // untouched.
    if (bytes.isEmpty())
        return FileResult::Failure(fileName.string() + ": the report could not be drawn");
    return WriteFileAtomically(fileName,
                               std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

FileResult WriteReportPictures(const std::filesystem::path& folder, const _sReport& report, QSize size,
                               int* written) {
    if (written)
        *written = 0;
    std::error_code ec;
    // The error code keeps create_directories from throwing; is_directory then decides, so an
    // existing folder is fine.
    std::filesystem::create_directories(folder, ec);
    if (!std::filesystem::is_directory(folder))
        return FileResult::Failure(folder.string() + ": cannot create the folder for the pictures");

    for (const _sReportSection& section : report.Sections) {
        const auto [tLo, tHi] = ChartSpan(section, report);
        for (int k = 0; k < PropertyCount; ++k) {
            QImage image(size, QImage::Format_RGB32);
            // This resolution matches unit = 192 / 72 below, so point sizes become pixels at that
            // rate.
            image.setDotsPerMeterX(3780 * 2); // 192 dpi: type sizes in points come out readable
            image.setDotsPerMeterY(3780 * 2);
            image.fill(Qt::white);
            {
                QPainter painter(&image);
                const double unit = 192.0 / 72.0;
                DrawPropertyChart(
                    painter,
                    QRectF(QPointF(0, 0), QSizeF(size)).adjusted(8 * unit, 6 * unit, -8 * unit, -4 * unit),
                    section.Series[static_cast<std::size_t>(k)], k, tLo, tHi, unit, true);
            }
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            if (!image.save(&buffer, "PNG"))
                return FileResult::Failure(folder.string() + ": the picture could not be encoded");
            const std::filesystem::path file =
                folder / ("sample" + std::to_string(section.Sample.iIndex) + "_" + PictureName(k) + ".png");
            if (const FileResult target = CheckNotMeasureFile(file); !target)
                return target;
            if (const FileResult result = WriteFileAtomically(
                    file, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
                !result)
                return result;
            if (written)
                ++*written;
        }
    }
    return FileResult::Success();
}

} // namespace qm
