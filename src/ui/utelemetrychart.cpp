#include "ui/utelemetrychart.h"

#include "report/uchartstyle.h"

#include <QDateTime>
#include <QPaintEvent>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <limits>

namespace qm {

namespace {
// Intervals the left axis is rounded to: few enough that the labels stay apart on a short chart.
constexpr int LeftTicks = 6;
constexpr int BottomTicks = 6;
// Pixels around the plot area beside the labels and titles.
constexpr int Pad = 6;

const QColor ColorT1(255, 0, 0);
// Pure green can hardly be seen on white; this is as green and stands out.
const QColor ColorT2(0, 160, 0);
const QColor GridColor(225, 225, 225);
const QColor FrameColor(130, 130, 130);
} // namespace

TTelemetryChart::TTelemetryChart(double tMin, double tMax, int visiblePoints, int invisiblePoints,
                                 QWidget* parent)
    : QWidget(parent), m_visible(std::max(visiblePoints, 1)), m_invisible(std::max(invisiblePoints, 0)),
      m_leftMin(tMin), m_leftMax(tMax), m_leftStep(NiceInterval(tMax - tMin, LeftTicks)),
      m_bottomMax(m_visible) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
}

void TTelemetryChart::Append(double t1, double t2) {
    const qreal x = m_p1.isEmpty() ? 0.0 : m_p1.last().x() + 1.0;
    m_p1.append(QPointF(x, t1));
    m_p2.append(QPointF(x, t2));
    FitLeftAxis(t1, t2);

    // Scroll once 80% of the visible span is used, so the newest record stays at that place.
    if (m_p1.size() > 0.8 * m_visible) {
        m_bottomMin += 1.0;
        m_bottomMax += 1.0;
    }
    if (m_p1.size() > m_visible + m_invisible) {
        m_p1.removeFirst();
        m_p2.removeFirst();
    }
    // A time view takes the history's points when it is painted: records that come faster than
    // the screen is refreshed cost one update between them, and a hidden chart none.
    m_timeDirty = m_spanMs != 0;
    update();
}

void TTelemetryChart::SetHistory(const CTelemetryHistory* history) {
    m_history = history;
    if (m_spanMs != 0)
        UpdateTimeView();
    update();
}

void TTelemetryChart::SetSpan(qint64 spanMs) {
    m_spanMs = spanMs;
    if (m_spanMs != 0) {
        UpdateTimeView();
    } else {
        m_timePoints.clear();
        if (!m_p1.isEmpty())
            FitLeftAxis(m_p1.last().y(), m_p2.last().y());
    }
    update();
}

void TTelemetryChart::UpdateTimeView() {
    m_timeDirty = false;
    m_timePoints.clear();
    if (!m_history || m_history->Count() == 0) {
        // Nothing to show yet: the last hour up to now.
        m_timeMax = QDateTime::currentMSecsSinceEpoch();
        m_timeMin = m_timeMax - (m_spanMs > 0 ? m_spanMs : 3600000);
        return;
    }
    m_timeMax = m_history->LastMs();
    m_timeMin = m_spanMs > 0 ? m_timeMax - m_spanMs : m_history->FirstMs();
    if (m_timeMax - m_timeMin < 60000)
        m_timeMin = m_timeMax - 60000;
    m_timePoints = m_history->Since(m_timeMin);
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (const _sHistoryPoint& p : m_timePoints) {
        lo = std::min({lo, double(p.T1Min), double(p.T2Min)});
        hi = std::max({hi, double(p.T1Max), double(p.T2Max)});
    }
    SetLeftRange(lo, hi);
}

void TTelemetryChart::FitLeftAxis(double t1, double t2) {
    double lo = std::min(t1, t2);
    double hi = std::max(t1, t2);
    for (const QList<QPointF>* points : {&m_p1, &m_p2}) {
        // Points are in x order; only those from the first displayed one on count.
        auto it = std::lower_bound(points->begin(), points->end(), m_bottomMin,
                                   [](const QPointF& p, qreal x) { return p.x() < x; });
        for (; it != points->end(); ++it) {
            lo = std::min(lo, it->y());
            hi = std::max(hi, it->y());
        }
    }
    SetLeftRange(lo, hi);
}

void TTelemetryChart::SetLeftRange(double lo, double hi) {
    if (!std::isfinite(lo) || !std::isfinite(hi))
        return;
    // 5% of room on either side, widened to round steps: the labels read 290, 295, 300 instead of
    // 297.78, and the axis changes only when a value leaves its step, not with every record.
    lo *= 0.95;
    hi *= 1.05;
    if (hi - lo < 1e-9)
        hi = lo + 1.0;
    m_leftStep = NiceInterval(hi - lo, LeftTicks);
    m_leftMin = std::floor(lo / m_leftStep + 1e-9) * m_leftStep;
    m_leftMax = std::ceil(hi / m_leftStep - 1e-9) * m_leftStep;
}

void TTelemetryChart::paintEvent(QPaintEvent*) {
    if (m_timeDirty)
        UpdateTimeView();
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const QFontMetrics fm(font());
    const int textH = fm.height();

    const QString leftFormat = LabelFormat(m_leftMin, m_leftMax, m_leftStep);
    const int labelW = std::max(fm.horizontalAdvance(QString::asprintf(qPrintable(leftFormat), m_leftMin)),
                                fm.horizontalAdvance(QString::asprintf(qPrintable(leftFormat), m_leftMax)));
    const QRect plot(Pad + textH + Pad + labelW + Pad, Pad + textH / 2, 0, 0);
    const int right = width() - Pad - fm.horizontalAdvance(QStringLiteral("0000")) / 2;
    const int bottom = height() - Pad - textH - 2 - textH - Pad;
    const QRectF area(QPointF(plot.left(), plot.top()), QPointF(right, bottom));
    if (area.width() < 10 || area.height() < 10)
        return;

    PaintLeftAxis(painter, area, textH, leftFormat, labelW);
    PaintTitles(painter, area, textH);
    if (m_spanMs != 0)
        PaintTimeView(painter, area, textH);
    else
        PaintRecordView(painter, area, textH);
    painter.setClipping(false);

    painter.setPen(FrameColor);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(area);
    PaintLegend(painter, area, textH);
}

void TTelemetryChart::PaintLeftAxis(QPainter& painter, const QRectF& area, int textH, const QString& format,
                                    int labelW) {
    // Grid and labels of the left axis; a label only where there is room for it.
    const double sy = area.height() / std::max(1e-9, m_leftMax - m_leftMin);
    painter.setPen(Qt::black);
    int yStride = 1;
    while (m_leftStep * yStride * sy < textH + 2 && yStride < 1000)
        yStride *= 2;
    const long long firstY = static_cast<long long>(std::ceil(m_leftMin / m_leftStep - 1e-9));
    for (long long k = firstY; k * m_leftStep <= m_leftMax + m_leftStep * 1e-9; ++k) {
        const double v = k * m_leftStep;
        const double y = area.bottom() - (v - m_leftMin) * sy;
        painter.setPen(GridColor);
        painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
        if ((k - firstY) % yStride == 0) {
            painter.setPen(Qt::black);
            const QString text = QString::asprintf(qPrintable(format), v);
            painter.drawText(QRectF(area.left() - Pad - labelW, y - textH / 2.0, labelW, textH),
                             Qt::AlignRight | Qt::AlignVCenter, text);
        }
    }
}

void TTelemetryChart::PaintTitles(QPainter& painter, const QRectF& area, int textH) {
    painter.drawText(QRectF(area.left(), area.bottom() + 2 + textH, area.width(), textH + Pad),
                     Qt::AlignHCenter | Qt::AlignVCenter, BottomTitle());
    painter.save();
    painter.translate(Pad, area.center().y());
    painter.rotate(-90);
    painter.drawText(QRectF(-area.height() / 2, 0, area.height(), textH), Qt::AlignCenter, LeftTitle());
    painter.restore();
}

void TTelemetryChart::PaintRecordView(QPainter& painter, const QRectF& area, int textH) {
    const QFontMetrics fm(font());
    const double xSpan = std::max(1e-9, m_bottomMax - m_bottomMin);
    const double sx = area.width() / xSpan;
    const double sy = area.height() / std::max(1e-9, m_leftMax - m_leftMin);
    auto mapX = [&](double x) { return area.left() + (x - m_bottomMin) * sx; };
    auto mapY = [&](double y) { return area.bottom() - (y - m_leftMin) * sy; };

    // Grid and labels of the bottom axis, at round record numbers that move with the scrolling.
    const int bottomLabelW = fm.horizontalAdvance(QString::number(static_cast<long long>(m_bottomMax)));
    double xStep = NiceInterval(xSpan, BottomTicks);
    while (xStep * sx < bottomLabelW + 2 * textH && xStep < xSpan)
        xStep = NiceInterval(xStep * 2.5, 1);
    for (double v = std::ceil(m_bottomMin / xStep) * xStep; v <= m_bottomMax; v += xStep) {
        const double x = mapX(v);
        painter.setPen(GridColor);
        painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
        painter.setPen(Qt::black);
        painter.drawText(QRectF(x - 50, area.bottom() + 2, 100, textH), Qt::AlignHCenter | Qt::AlignTop,
                         QString::number(static_cast<long long>(std::llround(v))));
    }

    // The two lines: only the shown points, one polyline each.
    painter.setClipRect(area.adjusted(0, -1, 1, 1));
    for (int s = 0; s < 2; ++s) {
        const QList<QPointF>& points = s == 0 ? m_p1 : m_p2;
        auto first = std::lower_bound(points.begin(), points.end(), m_bottomMin - 1.0,
                                      [](const QPointF& p, qreal x) { return p.x() < x; });
        QPolygonF line;
        line.reserve(static_cast<qsizetype>(points.end() - first));
        for (auto it = first; it != points.end() && it->x() <= m_bottomMax + 1.0; ++it)
            line.append(QPointF(mapX(it->x()), mapY(it->y())));
        // Two one-pixel lines a pixel apart read as a line of two: a wide pen would take the
        // general stroker, several times slower than the one-pixel path.
        painter.setPen(QPen(s == 0 ? ColorT1 : ColorT2, 0));
        painter.drawPolyline(line);
        line.translate(0.0, 1.0);
        painter.drawPolyline(line);
    }
}

void TTelemetryChart::PaintLegend(QPainter& painter, const QRectF& area, int textH) {
    // At the top right of the plot.
    const int sampleW = 18;
    const int entryW = sampleW + 4 + QFontMetrics(font()).horizontalAdvance(QStringLiteral("T1")) + 10;
    QRectF legend(area.right() - 2 * entryW - 8, area.top() + 6, 2 * entryW + 2, textH + 6);
    painter.setPen(FrameColor);
    painter.setBrush(QColor(255, 255, 255, 230));
    painter.drawRect(legend);
    double lx = legend.left() + 6;
    for (int s = 0; s < 2; ++s) {
        const double ly = legend.center().y();
        painter.setPen(QPen(s == 0 ? ColorT1 : ColorT2, 2.5));
        painter.drawLine(QPointF(lx, ly), QPointF(lx + sampleW, ly));
        painter.setPen(Qt::black);
        painter.drawText(QRectF(lx + sampleW + 4, legend.top(), entryW, legend.height()), Qt::AlignVCenter,
                         s == 0 ? QStringLiteral("T1") : QStringLiteral("T2"));
        lx += entryW;
    }
}

namespace {
// Steps of the time axis, in seconds: round for a clock.
constexpr qint64 TimeSteps[] = {1,   2,    5,    10,   15,    30,    60,    120,   300,    600,
                                900, 1800, 3600, 7200, 10800, 21600, 43200, 86400, 172800, 604800};
} // namespace

void TTelemetryChart::PaintTimeView(QPainter& painter, const QRectF& area, int textH) {
    const QFontMetrics fm(font());
    const double span = std::max<double>(1.0, double(m_timeMax - m_timeMin));
    const double sx = area.width() / span;
    const double sy = area.height() / std::max(1e-9, m_leftMax - m_leftMin);
    auto mapX = [&](qint64 t) { return area.left() + double(t - m_timeMin) * sx; };
    auto mapY = [&](double y) { return area.bottom() - (y - m_leftMin) * sy; };

    // Ticks at round local clock times, as far apart as their labels need.
    const bool days = span > 86400000.0;
    const QString format = days ? QStringLiteral("ddd HH:mm") : QStringLiteral("HH:mm");
    const int labelW = fm.horizontalAdvance(QStringLiteral("Wed 00:00")) + textH;
    qint64 step = TimeSteps[std::size(TimeSteps) - 1];
    for (qint64 candidate : TimeSteps)
        if (candidate >= 60 && candidate * 1000.0 * sx >= labelW) {
            step = candidate;
            break;
        }
    const qint64 stepMs = step * 1000;
    const qint64 offsetMs = qint64(QDateTime::fromMSecsSinceEpoch(m_timeMin).offsetFromUtc()) * 1000;
    qint64 tick = ((m_timeMin + offsetMs) / stepMs + 1) * stepMs - offsetMs;
    for (; tick <= m_timeMax; tick += stepMs) {
        const double x = mapX(tick);
        painter.setPen(GridColor);
        painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
        painter.setPen(Qt::black);
        painter.drawText(QRectF(x - labelW / 2.0, area.bottom() + 2, labelW, textH),
                         Qt::AlignHCenter | Qt::AlignTop,
                         QDateTime::fromMSecsSinceEpoch(tick).toString(format));
    }

    // A gap much longer than the records' spacing is where nothing came (a silent or disconnected
    // instrument): the line breaks there instead of bridging it.
    const std::size_t n = m_timePoints.size();
    const double spacing =
        n > 1 ? double(m_timePoints.back().TimeMs - m_timePoints.front().TimeMs) / double(n - 1) : 0.0;
    const double gapMs = std::max(30000.0, 10.0 * spacing);
    painter.setClipRect(area.adjusted(0, -1, 1, 1));
    for (int s = 0; s < 2; ++s) {
        painter.setPen(QPen(s == 0 ? ColorT1 : ColorT2, 0));
        QPolygonF line;
        // Per pixel column the first, lowest, highest and last value: thousands of points cost
        // no more than the chart's width.
        int column = std::numeric_limits<int>::min();
        double first = 0, lowest = 0, highest = 0, last = 0;
        auto flush = [&] {
            if (column == std::numeric_limits<int>::min())
                return;
            line << QPointF(column, first) << QPointF(column, lowest) << QPointF(column, highest)
                 << QPointF(column, last);
        };
        auto draw = [&] {
            flush();
            painter.drawPolyline(line);
            line.translate(0.0, 1.0);
            painter.drawPolyline(line);
            line.clear();
            column = std::numeric_limits<int>::min();
        };
        qint64 previous = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const _sHistoryPoint& p = m_timePoints[i];
            if (i > 0 && double(p.TimeMs - previous) > gapMs)
                draw();
            previous = p.TimeMs;
            const int x = int(std::lround(mapX(p.TimeMs)));
            const double y = mapY(s == 0 ? p.T1 : p.T2);
            if (x != column) {
                flush();
                column = x;
                first = lowest = highest = last = y;
            } else {
                lowest = std::max(lowest, y);
                highest = std::min(highest, y);
                last = y;
            }
        }
        draw();
    }
}

} // namespace qm
