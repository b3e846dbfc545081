#include "ui/uresultspage.h"

#include "files/ureportdata.h"
#include "model/uglobal.h"
#include "report/uchartstyle.h"
#include "report/uformuladraw.h"
#include "session/cmeasuresession.h"

#include <QButtonGroup>
#include <QChart>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QFontMetrics>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QSpinBox>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>

namespace qm {

namespace {

// Every property of the property table in a band of its own, top to bottom, the bands sharing the
// chart's height evenly (the lowest reaching to its bottom); names, factors, titles and colours are
// the table's, as in the report.
int BandStartPercent(int property) {
    return property * 100 / PropertyCount;
}
int BandEndPercent(int property) {
    return property == PropertyCount - 1 ? 100 : BandStartPercent(property + 1) - 1;
}

// The property (band) each series belongs to, by series index.
int SeriesBand(int series) {
    return series < PropertyCount ? PropertyCount - 1 - series : series - PropertyCount;
}

// Pixels below every band, as between stacked axes.
constexpr int BandGap = 10;
constexpr int LeftMargin = 8;

constexpr int MarkerSize = ChartMarkerSize;
// The most value intervals a band is given; fewer when its height has no room for their labels.
constexpr int MaxValueTicks = 6;
// Pixels between a band's frame and the texts drawn inside it.
constexpr int FormulaInset = 3;
const QColor NoteColor(150, 60, 0);
// Pixels between a value label and its band.
constexpr int ValueLabelGap = 5;

// The typeset formula of terms as a picture of its own size, at device pixel ratio dpr: measured on
// a pixel of the same kind, then drawn once. No terms or an empty formula: a null picture.
QImage FormulaPicture(const std::vector<_sPolinomTerm>& terms, qreal dpr) {
    const auto draw = [&terms, dpr](QImage& image, int& width, int& height) {
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setPen(Qt::black);
        QFont font = painter.font();
        font.setBold(true);
        painter.setFont(font);
        DrawFormula(terms, painter, 0, 0, width, height);
    };
    int width = 0;
    int height = 0;
    QImage probe(QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
    draw(probe, width, height);
    if (width <= 0 || height <= 0)
        return QImage();
    QImage image(QSize(width, height) * dpr, QImage::Format_ARGB32_Premultiplied);
    draw(image, width, height);
    return image;
}

} // namespace

// The results chart: a value band per property, stacked over one temperature axis. Qt Charts has no
// stacked axes, so every band is a chart of its own in one scene; their plot areas are placed by
// hand so that they share the left and right edges and read as one chart.
class TResultsChart : public QGraphicsView {
    Q_OBJECT
public:
    explicit TResultsChart(QWidget* parent);

    QXYSeries* Series(int index) const { return m_series[index]; }

    // Every series gets exactly the points given (none: the series is emptied).
    void SetPoints(std::array<QList<QPointF>, TResultsPage::SeriesCount>& points);
    void SetFormulas(const std::array<QImage, PropertyCount>* images, bool show, int offset);
    void SetNotes(const std::array<QString, PropertyCount>& notes) { m_notes = notes; }
    // Markers with their standard uncertainties and curves with their 95 % bands, by band; drawn as
    // error bars and shaded bands while show is true. Set before SetPoints, which lays them out.
    void SetUncertainty(std::array<std::vector<_sReportXY>, PropertyCount> marks,
                        std::array<std::vector<_sReportXY>, PropertyCount> curves, bool show) {
        m_marks = std::move(marks);
        m_curves = std::move(curves);
        m_showUncertainty = show;
    }
    bool UncertaintyShown() const { return m_showUncertainty; }
    // The error bars drawn in band k: one (x, value, u) per marker with a known uncertainty.
    std::vector<_sReportXY> ErrorBars(int k) const;
    int MaxOffset() const { return m_offset; }
    // The value labels of band k, lowest first, as drawn.
    QStringList ValueLabels(int k) const;
    // Fits the axes to the points (those of the series when null) and places the bands in the
    // current size.
    void UpdateLayout(const std::array<QList<QPointF>, TResultsPage::SeriesCount>* points = nullptr);
    void SetDefaultTemperatureRange(double lo, double hi) {
        m_defaultTLo = lo;
        m_defaultTHi = hi;
    }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void drawBackground(QPainter* painter, const QRectF& rect) override;
    void drawForeground(QPainter* painter, const QRectF& rect) override;
    // The tip: a marker's value while the mouse rests on it.
    void mouseMoveEvent(QMouseEvent* event) override;

private:
public:
    // The text of the tip for the marker under a point of the viewport; empty when none is there.
    QString TipAt(const QPoint& pos) const;

private:
    // The point of band k's value scale as drawn, in scene coordinates.
    QPointF ToScene(int k, double x, double y) const;

    // The value ranges of the bands and the temperature range of a layout.
    struct TRanges {
        std::array<double, PropertyCount> lo, hi;
        double tLo, tHi;
    };
    TRanges DataRanges(const std::array<QList<QPointF>, TResultsPage::SeriesCount>* points) const;
    int ValueLabelWidth(const TRanges& r) const;
    void PlaceBand(int k, const QRectF& area, const QRectF& view);
    std::pair<double, double> RoomAroundValues(int k, double markerRoom) const;
    void SetValueAxis(int k, double lo, double hi, double roomTop, double roomBottom);

    QGraphicsScene* m_scene = nullptr;
    std::array<QChart*, PropertyCount> m_band{};
    std::array<QValueAxis*, PropertyCount> m_axisX{};
    std::array<QValueAxis*, PropertyCount> m_axisY{};
    std::array<QXYSeries*, TResultsPage::SeriesCount> m_series{};
    std::array<QRectF, PropertyCount> m_plotRect{};
    // The value axes' title font before it is shrunk to fit a short band.
    QFont m_titleFont;
    const std::array<QImage, PropertyCount>* m_formula = nullptr;
    std::array<QString, PropertyCount> m_notes;
    // The value axis of every band as laid out: range, step between labels and their format.
    struct TValueTicks {
        double lo = 0.0;
        double hi = 1.0;
        double step = 1.0;
        QString format;
    };
    std::array<TValueTicks, PropertyCount> m_valueTicks;
    QColor m_labelsColor;
    bool m_showPol = false;
    int m_offset = 0;
    std::array<std::vector<_sReportXY>, PropertyCount> m_marks;
    std::array<std::vector<_sReportXY>, PropertyCount> m_curves;
    bool m_showUncertainty = false;
    double m_defaultTLo = 220.0;
    double m_defaultTHi = 400.0;
};

TResultsChart::TResultsChart(QWidget* parent) : QGraphicsView(parent) {
    setObjectName(QStringLiteral("Chart2"));
    m_scene = new QGraphicsScene(this);
    setScene(m_scene);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setRenderHint(QPainter::Antialiasing);
    setBackgroundBrush(Qt::white);
    setMouseTracking(true);
    // Nothing in the chart takes keys; a focused scene would frame an axis label as if editable.
    setFocusPolicy(Qt::NoFocus);
    // Every band with three readable value labels, and the temperature axis.
    setMinimumSize(300, 30 + 100 * PropertyCount);

    for (int k = 0; k < PropertyCount; ++k) {
        auto* chart = new QChart;
        chart->legend()->hide();
        chart->setBackgroundVisible(false);
        chart->setDropShadowEnabled(false);
        chart->setMargins(QMargins(0, 0, 0, 0));
        // The band frames are drawn by the view (drawBackground): a chart's own plot-area
        // background is not moved along with a plot area set by hand and would stay behind.
        chart->setPlotAreaBackgroundVisible(false);
        m_scene->addItem(chart);
        m_band[k] = chart;

        auto* axisX = new QValueAxis(chart);
        auto* axisY = new QValueAxis(chart);
        axisX->setTickType(QValueAxis::TicksDynamic);
        axisY->setTickType(QValueAxis::TicksDynamic);
        // Only the lowest band shows the temperature labels; the others keep its grid.
        const bool lowest = k == PropertyCount - 1;
        axisX->setLabelsVisible(lowest);
        axisX->setTitleText(lowest ? QStringLiteral("Temperature, K") : QString());
        axisX->setTitleVisible(lowest);
        // Qt's own value labels only keep the room the axis title is laid out with; the view
        // draws the labels (drawForeground).
        m_labelsColor = axisY->labelsColor();
        axisY->setLabelsColor(Qt::transparent);
        chart->addAxis(axisX, Qt::AlignBottom);
        chart->addAxis(axisY, Qt::AlignLeft);
        m_axisX[k] = axisX;
        m_axisY[k] = axisY;
    }

    for (int i = 0; i < TResultsPage::SeriesCount; ++i) {
        const int k = SeriesBand(i);
        const QColor color = PropertyColor(k);
        if (i < PropertyCount) {
            // Markers as an image drawn at every point, on a series without a line: a scatter
            // series makes a graphics item per point, and creating and deleting thousands of
            // them took most of a rebuild.
            auto* marks = new QLineSeries;
            marks->setPen(Qt::NoPen);
            marks->setMarkerSize(MarkerSize);
            marks->setLightMarker(MarkerImage(color));
            m_series[i] = marks;
        } else {
            auto* line = new QLineSeries;
            QPen pen(color);
            pen.setWidthF(2.0);
            line->setPen(pen);
            m_series[i] = line;
        }
        m_series[i]->setObjectName(QStringLiteral("Series%1").arg(i));
    }
    // A chart draws its series in the order they were added: curve first, markers on top of it.
    for (int k = 0; k < PropertyCount; ++k) {
        for (QXYSeries* series :
             {m_series[TResultsPage::CurveSeries(k)], m_series[TResultsPage::MarkSeries(k)]}) {
            m_band[k]->addSeries(series);
            series->attachAxis(m_axisX[k]);
            series->attachAxis(m_axisY[k]);
        }
    }
    for (int k = 0; k < PropertyCount; ++k)
        m_axisY[k]->setTitleText(QString::fromLatin1(PropertyInfo(k).Title));
    m_titleFont = m_axisY[0]->titleFont();
}

void TResultsChart::SetPoints(std::array<QList<QPointF>, TResultsPage::SeriesCount>& points) {
    // Empty series first, then the axes, then the new points: every series lays out its points
    // once, in the final ranges, instead of once per axis change.
    for (QXYSeries* series : m_series)
        series->clear();
    UpdateLayout(&points);
    for (int i = 0; i < TResultsPage::SeriesCount; ++i)
        m_series[i]->replace(points[i]);
}

void TResultsChart::SetFormulas(const std::array<QImage, PropertyCount>* images, bool show, int offset) {
    m_formula = images;
    m_showPol = show;
    m_offset = show ? std::max(0, offset) : 0;
}

void TResultsChart::resizeEvent(QResizeEvent* event) {
    QGraphicsView::resizeEvent(event);
    UpdateLayout();
}

void TResultsChart::UpdateLayout(const std::array<QList<QPointF>, TResultsPage::SeriesCount>* points) {
    TRanges r = DataRanges(points);
    const int left = LeftMargin + QFontMetrics(m_titleFont).height() + 6 + ValueLabelWidth(r) + 8;
    const QFontMetrics xLabelFm(m_axisX[PropertyCount - 1]->labelsFont());
    const QFontMetrics xTitleFm(m_axisX[PropertyCount - 1]->titleFont());
    const int bottom = xLabelFm.height() + xTitleFm.height() + 12;

    const QRectF view = viewport()->rect();
    m_scene->setSceneRect(view);
    const QRectF area(left, 10.0, std::max(50.0, view.width() - left - 20.0),
                      std::max(PropertyCount * (BandGap + 20.0), view.height() - 10.0 - bottom));

    // Markers at the ends of the range stay whole inside the frame.
    const double markerRoom = MarkerSize / 2.0 + 2.0;
    double tPad = r.tHi > r.tLo ? (r.tHi - r.tLo) * 0.015 : 1.0;
    if (r.tHi > r.tLo && area.width() > 4 * markerRoom)
        tPad = std::max(tPad, (r.tHi - r.tLo) * markerRoom / (area.width() - 2 * markerRoom));
    r.tLo -= tPad;
    r.tHi += tPad;

    // Every band shares the temperature scale.
    const double tInterval = NiceInterval(r.tHi - r.tLo, 8);
    const QString tFormat = LabelFormat(r.tLo, r.tHi, tInterval);
    for (int k = 0; k < PropertyCount; ++k) {
        PlaceBand(k, area, view);
        const auto [roomTop, roomBottom] = RoomAroundValues(k, markerRoom);
        SetValueAxis(k, r.lo[k], r.hi[k], roomTop, roomBottom);
        m_axisX[k]->setRange(r.tLo, r.tHi);
        m_axisX[k]->setTickAnchor(std::ceil(r.tLo / tInterval) * tInterval);
        m_axisX[k]->setTickInterval(tInterval);
        m_axisX[k]->setLabelFormat(tFormat);
    }
    viewport()->update();
}

// The value range of every band and the temperature range, from the points (those of the series
// when null) and the uncertainties shown, before any room is added; never empty, never infinite.
TResultsChart::TRanges
TResultsChart::DataRanges(const std::array<QList<QPointF>, TResultsPage::SeriesCount>* points) const {
    TRanges r;
    auto& [lo, hi, tLo, tHi] = r;
    lo.fill(std::numeric_limits<double>::infinity());
    hi.fill(-std::numeric_limits<double>::infinity());
    tLo = std::numeric_limits<double>::infinity();
    tHi = -tLo;
    for (int i = 0; i < TResultsPage::SeriesCount; ++i) {
        const int k = SeriesBand(i);
        for (const QPointF& p : points ? (*points)[i] : m_series[i]->points()) {
            lo[k] = std::min(lo[k], p.y());
            hi[k] = std::max(hi[k], p.y());
            tLo = std::min(tLo, p.x());
            tHi = std::max(tHi, p.x());
        }
    }
    // Error bars and bands stay inside their band.
    if (m_showUncertainty)
        for (int k = 0; k < PropertyCount; ++k)
            for (const auto* list : {&m_marks[k], &m_curves[k]})
                for (const _sReportXY& p : *list)
                    if (p.bU && std::isfinite(p.U)) {
                        lo[k] = std::min(lo[k], p.Y - p.U);
                        hi[k] = std::max(hi[k], p.Y + p.U);
                    }
    if (!(tLo <= tHi)) {
        tLo = m_defaultTLo;
        tHi = m_defaultTHi;
    }
    // Finite values can still be far enough apart for their span to overflow; no axis needs more.
    constexpr double Huge = 1e300;
    tLo = std::clamp(tLo, -Huge, Huge);
    tHi = std::clamp(tHi, -Huge, Huge);
    for (int k = 0; k < PropertyCount; ++k) {
        lo[k] = std::max(lo[k], -Huge);
        hi[k] = std::min(hi[k], Huge);
    }
    // An empty band gets a unit range, a flat one (one point, or a constant) a range around it.
    for (int k = 0; k < PropertyCount; ++k) {
        if (!(lo[k] <= hi[k])) {
            lo[k] = 0.0;
            hi[k] = 1.0;
        } else if (hi[k] - lo[k] <= 1e-9 * std::max(std::fabs(lo[k]), std::fabs(hi[k]))) {
            // A flat band (one point, or a constant): centre it.
            const double pad = lo[k] == 0.0 ? 1.0 : std::fabs(lo[k]) * 0.1;
            lo[k] -= pad;
            hi[k] += pad;
        }
    }
    return r;
}

// The width of the widest value label of any band: those of the finest step a band may get,
// widened by a step at either end.
int TResultsChart::ValueLabelWidth(const TRanges& r) const {
    int labelWidth = 0;
    for (int k = 0; k < PropertyCount; ++k) {
        const double lo = r.lo[k];
        const double hi = r.hi[k];
        const double finest = NiceInterval(hi - lo, MaxValueTicks);
        const QString format = LabelFormat(lo, hi, finest);
        const QFontMetrics fm(m_axisY[k]->labelsFont());
        for (double v : {lo - finest, hi + finest})
            labelWidth = std::max(labelWidth, fm.horizontalAdvance(QString::asprintf(qPrintable(format), v)));
    }
    return labelWidth;
}

// Places band k in the plot area: its plot rectangle, its chart item, and its title at a size that
// fits the band.
void TResultsChart::PlaceBand(int k, const QRectF& area, const QRectF& view) {
    const double bandTop = std::trunc(area.top() + area.height() * BandStartPercent(k) / 100.0);
    const double bandBottom = area.top() + area.height() * BandEndPercent(k) / 100.0 - BandGap;
    m_plotRect[k] = QRectF(area.left(), bandTop, area.width(), std::max(10.0, bandBottom - bandTop));

    // A turned title longer than its band is cut short ("Simga, 1/..."), which hides the unit:
    // the title is set smaller until it fits, but not below a size that can still be read;
    // then in the regular weight, which is narrower.
    QFont titleFont = m_titleFont;
    const QString title = QString::fromLatin1(PropertyInfo(k).Title);
    constexpr double MinTitlePoints = 7.0;
    constexpr double TitleRoom = 8.0;
    const double titleSpace = m_plotRect[k].height() - TitleRoom;
    while (titleFont.pointSizeF() - 0.5 >= MinTitlePoints &&
           QFontMetricsF(titleFont).horizontalAdvance(title) > titleSpace)
        titleFont.setPointSizeF(titleFont.pointSizeF() - 0.5);
    if (QFontMetricsF(titleFont).horizontalAdvance(title) > titleSpace)
        titleFont.setBold(false);
    if (m_axisY[k]->titleFont() != titleFont)
        m_axisY[k]->setTitleFont(titleFont);

    // Bands do not overlap as items, so the mouse reaches the markers of every band.
    const double itemTop = k == 0 ? 0.0 : bandTop;
    const double itemBottom = k == PropertyCount - 1
                                  ? view.height()
                                  : std::trunc(area.top() + area.height() * BandStartPercent(k + 1) / 100.0);
    m_band[k]->setGeometry(QRectF(0.0, itemTop, view.width(), std::max(1.0, itemBottom - itemTop)));
    m_band[k]->setPlotArea(m_plotRect[k].translated(0.0, -itemTop));
}

// The pixels band k keeps free above its highest value, for the formula (m_offset pixels) and the
// band's note, and below its lowest; none where the band is too short for them.
std::pair<double, double> TResultsChart::RoomAroundValues(int k, double markerRoom) const {
    const QFontMetricsF noteFm(font());
    const double h = m_plotRect[k].height();
    // With the formula, a line under it says the units of its coefficients (and the note).
    double roomTop = markerRoom;
    const bool hasFormula = m_showPol && m_formula && !(*m_formula)[k].isNull();
    if (m_offset > 0)
        roomTop += m_offset;
    if (hasFormula)
        roomTop = std::max(roomTop, markerRoom + FormulaInset +
                                        (*m_formula)[k].deviceIndependentSize().height() + noteFm.height());
    else if (!m_notes[k].isEmpty())
        roomTop = std::max(roomTop, markerRoom + noteFm.height() + 2 + FormulaInset);
    double roomBottom = markerRoom;
    if (roomTop + roomBottom > h - 10)
        roomTop = roomBottom = 0.0;
    return {roomTop, roomBottom};
}

// Sets the value axis of band k over lo..hi with room (pixels) above and below the values.
void TResultsChart::SetValueAxis(int k, double lo, double hi, double roomTop, double roomBottom) {
    const double h = m_plotRect[k].height();
    // Ticks at round values, both ends of the axis on a tick, as many labels as fit the band
    // (Qt Charts elides a label that has less height than its font, which on a short band
    // would leave only "..."), at least three where the band has room for them.
    // The value labels are drawn by the view (drawForeground): Qt Charts elides a label whose
    // share of the axis height is below its font's, which left short bands with one label or
    // only "...". A label needs its font's height and a little air.
    const QFontMetrics fm(m_axisY[k]->labelsFont());
    const double labelRoom = fm.height() + 3.0;
    double axisLo = lo;
    double axisHi = hi;
    double interval = 0.0;
    for (int ticks = MaxValueTicks; ticks >= 1; --ticks) {
        const double step = NiceInterval(hi - lo, ticks);
        double a = std::floor(lo / step) * step;
        double b = std::ceil(hi / step) * step;
        if (!std::isfinite(a) || !std::isfinite(b) || b <= a)
            continue;
        for (int grow = 0; grow < 20; ++grow) {
            const double perPixel = (b - a) / h;
            const bool lowOk = lo - a >= roomBottom * perPixel;
            const bool highOk = b - hi >= roomTop * perPixel;
            if (lowOk && highOk)
                break;
            if (!lowOk)
                a -= step;
            if (!highOk)
                b += step;
        }
        axisLo = a;
        axisHi = b;
        interval = step;
        if (h * step / (b - a) >= labelRoom)
            break;
    }
    if (!(interval > 0.0)) {
        interval = NiceInterval(hi - lo, 1);
        axisLo = lo;
        axisHi = hi;
    }
    m_axisY[k]->setRange(axisLo, axisHi);
    m_axisY[k]->setTickAnchor(axisLo);
    m_axisY[k]->setTickInterval(interval);
    m_axisY[k]->setLabelFormat(LabelFormat(axisLo, axisHi, interval));
    m_valueTicks[k] = {axisLo, axisHi, interval, LabelFormat(axisLo, axisHi, interval)};
}

void TResultsChart::drawBackground(QPainter* painter, const QRectF& rect) {
    QGraphicsView::drawBackground(painter, rect);
    painter->save();
    painter->setPen(QPen(QColor(160, 160, 160), 0));
    painter->setBrush(Qt::NoBrush);
    for (const QRectF& band : m_plotRect)
        if (band.isValid())
            painter->drawRect(band);
    if (m_showUncertainty) {
        for (int k = 0; k < PropertyCount; ++k) {
            if (!m_plotRect[k].isValid())
                continue;
            painter->save();
            painter->setClipRect(m_plotRect[k]);
            // The 95 % band of the fit, under its curve.
            const std::vector<_sReportXY>& curve = m_curves[k];
            if (curve.size() >= 2 && curve.front().bU) {
                QPolygonF band;
                band.reserve(static_cast<qsizetype>(2 * curve.size()));
                for (const _sReportXY& p : curve)
                    band << ToScene(k, p.X, p.Y + p.U);
                for (auto it = curve.rbegin(); it != curve.rend(); ++it)
                    band << ToScene(k, it->X, it->Y - it->U);
                QColor fill = PropertyColor(k);
                fill.setAlpha(45);
                painter->setPen(Qt::NoPen);
                painter->setBrush(fill);
                painter->drawPolygon(band);
            }
            // One standard uncertainty either side of every marker, under the marker.
            painter->setPen(QPen(QColor(40, 40, 40), 1.0));
            painter->setBrush(Qt::NoBrush);
            for (const _sReportXY& p : ErrorBars(k)) {
                const QPointF top = ToScene(k, p.X, p.Y + p.U);
                const QPointF bottom = ToScene(k, p.X, p.Y - p.U);
                painter->drawLine(top, bottom);
                painter->drawLine(top - QPointF(3.0, 0.0), top + QPointF(3.0, 0.0));
                painter->drawLine(bottom - QPointF(3.0, 0.0), bottom + QPointF(3.0, 0.0));
            }
            painter->restore();
        }
    }
    painter->restore();
}

QPointF TResultsChart::ToScene(int k, double x, double y) const {
    return m_band[k]->mapToScene(
        m_band[k]->mapToPosition(QPointF(x, y), m_series[TResultsPage::MarkSeries(k)]));
}

std::vector<_sReportXY> TResultsChart::ErrorBars(int k) const {
    std::vector<_sReportXY> bars;
    if (!m_showUncertainty)
        return bars;
    for (const _sReportXY& p : m_marks[k])
        if (p.bU && std::isfinite(p.U))
            bars.push_back(p);
    return bars;
}

void TResultsChart::drawForeground(QPainter* painter, const QRectF& rect) {
    QGraphicsView::drawForeground(painter, rect);
    painter->save();
    QFont small = font();
    small.setItalic(true);
    painter->setFont(small);
    const QFontMetricsF fm(small);
    for (int k = 0; k < PropertyCount; ++k) {
        const QRectF& plot = m_plotRect[k];
        if (!plot.isValid())
            continue;
        // The value labels at their ticks, right-aligned beside the band.
        const TValueTicks& ticks = m_valueTicks[k];
        if (ticks.hi > ticks.lo && ticks.step > 0.0) {
            painter->setFont(m_axisY[k]->labelsFont());
            painter->setPen(m_labelsColor);
            const QFontMetricsF labelFm(m_axisY[k]->labelsFont());
            const QStringList labels = ValueLabels(k);
            for (qsizetype i = 0; i < labels.size(); ++i) {
                const double v = ticks.lo + static_cast<double>(i) * ticks.step;
                const double y = plot.bottom() - (v - ticks.lo) / (ticks.hi - ticks.lo) * plot.height();
                const QString& text = labels[i];
                painter->drawText(
                    QRectF(0.0, y - labelFm.height() / 2.0, plot.left() - ValueLabelGap, labelFm.height()),
                    Qt::AlignRight | Qt::AlignVCenter, text);
            }
            painter->setFont(small);
        }
        const bool hasFormula = m_showPol && m_formula && !(*m_formula)[k].isNull();
        if (!hasFormula) {
            // Why the curve has another degree than the one chosen, or none.
            if (!m_notes[k].isEmpty()) {
                const QRectF box(plot.left() + FormulaInset, plot.top() + FormulaInset,
                                 fm.horizontalAdvance(m_notes[k]) + 6, fm.height() + 2);
                painter->setPen(NoteColor);
                painter->drawText(box, Qt::AlignCenter, m_notes[k]);
            }
            continue;
        }
        // The formula at the top right of its band, clear of the frame. Its coefficients are SI
        // values while the axis is not, which the line under it says, after the band's note.
        const QImage& image = (*m_formula)[k];
        const QSizeF size = image.deviceIndependentSize();
        const QPointF at(plot.right() - size.width() - FormulaInset, plot.top() + FormulaInset);
        painter->drawImage(at, image);
        const QString units = QStringLiteral("SI units: ") + QString::fromLatin1(PropertyInfo(k).SiUnit);
        const double unitsWidth = fm.horizontalAdvance(units) + 2;
        const QRectF line(plot.left(), at.y() + size.height(), plot.width() - FormulaInset, fm.height());
        painter->setPen(QColor(90, 90, 90));
        painter->drawText(line, Qt::AlignRight | Qt::AlignVCenter, units);
        if (!m_notes[k].isEmpty()) {
            painter->setPen(NoteColor);
            painter->drawText(line.adjusted(0, 0, -unitsWidth - 12, 0), Qt::AlignRight | Qt::AlignVCenter,
                              m_notes[k]);
        }
    }
    painter->restore();
}

QStringList TResultsChart::ValueLabels(int k) const {
    QStringList labels;
    const TValueTicks& ticks = m_valueTicks[k];
    if (!(ticks.hi > ticks.lo && ticks.step > 0.0))
        return labels;
    const long long count = std::llround((ticks.hi - ticks.lo) / ticks.step);
    for (long long i = 0; i <= count && i <= 1000; ++i) {
        const double v = ticks.lo + static_cast<double>(i) * ticks.step;
        labels << QString::asprintf(qPrintable(ticks.format), std::fabs(v) < ticks.step * 1e-9 ? 0.0 : v);
    }
    return labels;
}

QString TResultsChart::TipAt(const QPoint& pos) const {
    const QPointF scenePos = mapToScene(pos);
    for (int k = 0; k < PropertyCount; ++k) {
        if (!m_plotRect[k].adjusted(-MarkerSize, -MarkerSize, MarkerSize, MarkerSize).contains(scenePos))
            continue;
        QXYSeries* marks = m_series[TResultsPage::MarkSeries(k)];
        const QPointF local = m_band[k]->mapFromScene(scenePos);
        double best = MarkerSize * 0.5 + 1.0;
        const QPointF* found = nullptr;
        qsizetype index = -1;
        const QList<QPointF>& points = marks->points();
        for (qsizetype i = 0; i < points.size(); ++i) {
            const QPointF& p = points[i];
            const QPointF at = m_band[k]->mapToPosition(p, marks);
            const double d = std::max(std::fabs(at.x() - local.x()), std::fabs(at.y() - local.y()));
            if (d <= best) {
                best = d;
                found = &p;
                index = i;
            }
        }
        if (!found)
            continue;
        // With its standard uncertainty when known: "200.02 ± 0.03 uV/K".
        const std::vector<_sReportXY>& known = m_marks[k];
        if (index < static_cast<qsizetype>(known.size()) && known[static_cast<std::size_t>(index)].bU) {
            const double u = known[static_cast<std::size_t>(index)].U;
            return QStringLiteral("%1: %2 \u00b1 %3 %4\n%5 K")
                .arg(QString::fromLatin1(PropertyInfo(k).Title))
                .arg(QString::fromStdString(ValueAtUncertaintyText(found->y(), u)))
                .arg(QString::fromStdString(UncertaintyText(u)))
                .arg(QString::fromLatin1(PropertyInfo(k).Unit))
                .arg(found->x(), 0, 'f', 2);
        }
        return QStringLiteral("%1: %2\n%3 K")
            .arg(QString::fromLatin1(PropertyInfo(k).Title))
            .arg(found->y(), 0, 'g', 6)
            .arg(found->x(), 0, 'f', 2);
    }
    return {};
}

void TResultsChart::mouseMoveEvent(QMouseEvent* event) {
    QGraphicsView::mouseMoveEvent(event);
    const QString tip = TipAt(event->position().toPoint());
    if (tip.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(event->globalPosition().toPoint(), tip, viewport());
}

TResultsPage::TResultsPage(CMeasureSession& session, QWidget* parent)
    : QWidget(parent), m_session(session), m_global(session.Global()) {
    BuildLayout();
    FillSamples();
    EditDegree(0);
    RebuildResults(m_sampleBox->currentIndex());
}

TResultsPage::~TResultsPage() = default;

// The strip of the property choice (a radio button per property of the table) and the sample.
QWidget* TResultsPage::BuildChoiceStrip() {
    auto* strip1 = new QWidget(this);
    strip1->setFixedHeight(21);
    auto* row1 = new QHBoxLayout(strip1);
    row1->setContentsMargins(4, 0, 4, 0);
    auto* funcGroupBox = new QWidget(strip1);
    funcGroupBox->setObjectName(QStringLiteral("RzRadioGroupFunc"));
    auto* funcRow = new QHBoxLayout(funcGroupBox);
    funcRow->setContentsMargins(0, 0, 0, 0);
    m_funcGroup = new QButtonGroup(this);
    for (int k = 0; k < PropertyCount; ++k) {
        auto* button = new QRadioButton(QString::fromLatin1(PropertyInfo(k).Name), funcGroupBox);
        button->setToolTip(QStringLiteral("Choose %1 to set the degree of its polynomial.")
                               .arg(QString::fromLatin1(PropertyInfo(k).Name)));
        m_funcGroup->addButton(button, k);
        funcRow->addWidget(button, 1);
    }
    m_funcGroup->button(0)->setChecked(true);
    row1->addWidget(funcGroupBox, 1);
    m_sampleBox = new QComboBox(strip1);
    m_sampleBox->setObjectName(QStringLiteral("RzComboBoxSample2"));
    m_sampleBox->setFixedWidth(104);
    m_sampleBox->setEditable(false);
    row1->addWidget(m_sampleBox);
    return strip1;
}

// The strip of the degree edit, the formula button and the error-bar and correction boxes.
QWidget* TResultsPage::BuildFitStrip() {
    auto* strip2 = new QWidget(this);
    auto* row2 = new QHBoxLayout(strip2);
    row2->setContentsMargins(4, 0, 4, 0);
    m_degreeLabel = new QLabel(QStringLiteral("Choose desirable degree of polynom:"), strip2);
    m_degreeLabel->setObjectName(QStringLiteral("RzLabel8"));
    m_degreeEdit = new QSpinBox(strip2);
    m_degreeEdit->setObjectName(QStringLiteral("RzSpinEditDegreePol"));
    m_degreeEdit->setRange(0, MaxPolynomialDegree);
    m_degreeLabel->setBuddy(m_degreeEdit);
    m_showPolButton = new QPushButton(QStringLiteral("Show polynom "), strip2);
    m_showPolButton->setObjectName(QStringLiteral("RzButton1"));
    // The pressed look tells whether the formulas are on.
    m_showPolButton->setCheckable(true);
    m_showPolButton->setChecked(m_global.sChart.bShowPol);
    m_errorBox = new QCheckBox(QStringLiteral("Error bars"), strip2);
    m_errorBox->setObjectName(QStringLiteral("CheckBoxErrorBars"));
    m_errorBox->setToolTip(
        QStringLiteral("Standard uncertainty (k = 1) of every value and the 95 % confidence band of every "
                       "curve, where the measurement knows the spread of its readings"));
    m_errorBox->setChecked(true);
    m_correctionBox = new QCheckBox(QStringLiteral("Use correction"), strip2);
    m_correctionBox->setObjectName(QStringLiteral("RzCheckBoxCorrection"));
    // The box starts in the state the computation uses, so the two never disagree.
    m_correctionBox->setChecked(m_global.sDataConfig.bUseCorrection);
    row2->addWidget(m_degreeLabel);
    row2->addWidget(m_degreeEdit);
    row2->addWidget(m_showPolButton);
    row2->addStretch(1);
    row2->addWidget(m_errorBox);
    row2->addWidget(m_correctionBox);
    return strip2;
}

void TResultsPage::BuildLayout() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(2);

    outer->addWidget(BuildChoiceStrip());

    outer->addWidget(BuildFitStrip());

    m_sampleBox->setToolTip(QStringLiteral("The sample whose results are shown."));
    m_degreeLabel->setToolTip(QStringLiteral("The degree of the polynomial fitted to the chosen property."));
    m_degreeEdit->setToolTip(m_degreeLabel->toolTip());
    m_showPolButton->setToolTip(
        QStringLiteral("Show or hide the fitted formulas (SI units) over the bands."));
    m_correctionBox->setToolTip(
        QStringLiteral("Kappa and Z corrected for the heat lost through the lead wires."));

    m_chart = new TResultsChart(this);
    m_chart->SetDefaultTemperatureRange(m_global.TRange.Tmin, m_global.TRange.Tmax);
    outer->addWidget(m_chart, 1);

    connect(m_sampleBox, &QComboBox::currentIndexChanged, this, &TResultsPage::OnSampleChanged);
    connect(m_funcGroup, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            OnFuncChanged(id);
    });
    connect(m_degreeEdit, &QSpinBox::valueChanged, this, &TResultsPage::OnDegreeChanged);
    connect(m_correctionBox, &QCheckBox::clicked, this, &TResultsPage::OnCorrectionClicked);
    connect(m_errorBox, &QCheckBox::clicked, this, [this] { RebuildResults(m_sampleBox->currentIndex()); });
    connect(m_showPolButton, &QPushButton::clicked, this, &TResultsPage::OnShowPolClicked);
}

void TResultsPage::FillSamples() {
    {
        const QSignalBlocker block(m_sampleBox);
        m_sampleBox->clear();
        for (std::size_t i = 0; i < m_global.Samples.size(); ++i)
            m_sampleBox->addItem(QStringLiteral("Sample # %1").arg(i));
        m_sampleBox->setCurrentIndex(m_sampleBox->count() > 0 ? 0 : -1);
    }
    OnStoreChanged();
}

void TResultsPage::OnPageShown() {
    RebuildResults(m_sampleBox->currentIndex());
    // The degree edit changes Alpha now; the radio group says so, so that no other property seems
    // to be the one edited.
    {
        const QSignalBlocker quiet(m_funcGroup);
        m_funcGroup->button(piAlpha)->setChecked(true);
    }
    EditDegree(piAlpha);
}

void TResultsPage::OnStoreChanged() {
    if (isVisible())
        RebuildResults(m_sampleBox->currentIndex());
}

void TResultsPage::OnSampleChanged(int index) {
    RebuildResults(index);
    EditDegree(m_funcGroup->checkedId());
}

void TResultsPage::OnFuncChanged(int property) {
    EditDegree(property);
}

void TResultsPage::EditDegree(int property) {
    if (property < 0 || property >= PropertyCount)
        return;
    m_editedProperty = property;
    m_settingDegree = true;
    m_degreeEdit->setValue(m_global.sDataConfig.Degree[property]);
    m_settingDegree = false;
}

void TResultsPage::OnDegreeChanged(int value) {
    if (m_settingDegree)
        return;
    // The spin box offers only the degrees there are.
    if (const CResult set = m_session.SetFitDegree(m_editedProperty, value); !set)
        return;
    RebuildResults(m_sampleBox->currentIndex());
}

void TResultsPage::OnCorrectionClicked(bool checked) {
    m_session.SetUseCorrection(checked);
    RebuildResults(m_sampleBox->currentIndex());
    EditDegree(m_editedProperty);
}

void TResultsPage::OnShowPolClicked() {
    m_session.SetShowPolynomial(!m_global.sChart.bShowPol);
    m_showPolButton->setChecked(m_global.sChart.bShowPol);
    RebuildResults(m_sampleBox->currentIndex());
}

QXYSeries* TResultsPage::Series(int index) const {
    return index >= 0 && index < SeriesCount ? m_chart->Series(index) : nullptr;
}

QStringList TResultsPage::ValueLabels(int property) const {
    return property >= 0 && property < PropertyCount ? m_chart->ValueLabels(property) : QStringList();
}

QString TResultsPage::BandNote(int property) const {
    return property >= 0 && property < PropertyCount ? m_note[property] : QString();
}

const QImage& TResultsPage::FormulaImage(int property) const {
    static const QImage none;
    return property >= 0 && property < PropertyCount ? m_formula[property] : none;
}

int TResultsPage::AxisMaxOffset() const {
    return m_chart->MaxOffset();
}

bool TResultsPage::UncertaintyShown() const {
    return m_chart->UncertaintyShown();
}

std::vector<_sReportXY> TResultsPage::ErrorBars(int property) const {
    return property >= 0 && property < PropertyCount ? m_chart->ErrorBars(property)
                                                     : std::vector<_sReportXY>();
}

QString TResultsPage::TipAt(const QPoint& viewportPos) const {
    return m_chart->TipAt(viewportPos);
}

void TResultsPage::RebuildResults(int sample) {
    // The series are the report's: markers of every point with a value, and the curve and formula
    // of a usable fit, computed in the core.
    std::array<_sReportSeries, PropertyCount> fit;
    if (sample >= 0)
        for (int k = 0; k < PropertyCount; ++k)
            fit[k] =
                BuildReportSeries(m_global.MeasureData, static_cast<std::size_t>(sample), k,
                                  m_global.sDataConfig.Degree[k], m_global.sDataConfig.bUseCorrection, true);

    std::array<QList<QPointF>, SeriesCount> series;
    // A degree the points cannot carry: the highest one they allow, and the band says so.
    for (int k = 0; k < PropertyCount; ++k) {
        m_note[k].clear();
        if (fit[k].Marks.empty())
            continue;
        const int temperatures = fit[k].iTemperatures;
        const QString only = temperatures == 1 ? QStringLiteral("only 1 temperature")
                                               : QStringLiteral("only %1 temperatures").arg(temperatures);
        if (!fit[k].bFitted)
            m_note[k] = QStringLiteral("no curve could be fitted");
        else if (fit[k].iDegree != fit[k].iAskedDegree)
            m_note[k] = QStringLiteral("degree %1: %2").arg(fit[k].iDegree).arg(only);
    }
    for (int k = 0; k < PropertyCount; ++k) {
        for (auto [points, index] :
             {std::pair(&fit[k].Marks, MarkSeries(k)), std::pair(&fit[k].Curve, CurveSeries(k))}) {
            QList<QPointF>& list = series[index];
            list.reserve(static_cast<qsizetype>(points->size()));
            for (const _sReportXY& p : *points)
                list.append(QPointF(p.X, p.Y));
        }
    }

    // Formulas, drawn while the polynomial display is on.
    const bool showPol = m_global.sChart.bShowPol;
    const qreal dpr = std::max<qreal>(1.0, devicePixelRatioF());
    for (int k = 0; k < PropertyCount; ++k) {
        m_formula[k] = QImage();
        if (!showPol || !fit[k].bFitted)
            continue;
        m_formula[k] = FormulaPicture(fit[k].Terms, dpr);
    }

    // Error bars and bands: offered where the measurement has them.
    std::array<std::vector<_sReportXY>, PropertyCount> marks, curves;
    bool known = false;
    for (int k = 0; k < PropertyCount; ++k) {
        known =
            known ||
            std::any_of(fit[k].Marks.begin(), fit[k].Marks.end(), [](const _sReportXY& p) { return p.bU; }) ||
            (!fit[k].Curve.empty() && fit[k].Curve.front().bU);
        marks[k] = std::move(fit[k].Marks);
        curves[k] = std::move(fit[k].Curve);
    }
    m_errorBox->setEnabled(known);
    m_chart->SetUncertainty(std::move(marks), std::move(curves), known && m_errorBox->isChecked());

    m_chart->SetFormulas(&m_formula, showPol, m_global.sChart.iPolOffset);
    m_chart->SetNotes(m_note);
    m_chart->SetPoints(series);
}

} // namespace qm

#include "uresultspage.moc"
