#include "ui/utelemetrychart.h"

#include "report/uchartstyle.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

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
    update();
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

    const double xSpan = std::max(1e-9, m_bottomMax - m_bottomMin);
    const double ySpan = std::max(1e-9, m_leftMax - m_leftMin);
    const double sx = area.width() / xSpan;
    const double sy = area.height() / ySpan;
    auto mapX = [&](double x) { return area.left() + (x - m_bottomMin) * sx; };
    auto mapY = [&](double y) { return area.bottom() - (y - m_leftMin) * sy; };

    // Grid and labels of the left axis; a label only where there is room for it.
    painter.setPen(Qt::black);
    int yStride = 1;
    while (m_leftStep * yStride * sy < textH + 2 && yStride < 1000)
        yStride *= 2;
    const long long firstY = static_cast<long long>(std::ceil(m_leftMin / m_leftStep - 1e-9));
    for (long long k = firstY; k * m_leftStep <= m_leftMax + m_leftStep * 1e-9; ++k) {
        const double v = k * m_leftStep;
        const double y = mapY(v);
        painter.setPen(GridColor);
        painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
        if ((k - firstY) % yStride == 0) {
            painter.setPen(Qt::black);
            const QString text = QString::asprintf(qPrintable(leftFormat), v);
            painter.drawText(QRectF(area.left() - Pad - labelW, y - textH / 2.0, labelW, textH),
                             Qt::AlignRight | Qt::AlignVCenter, text);
        }
    }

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

    // Titles.
    painter.drawText(QRectF(area.left(), area.bottom() + 2 + textH, area.width(), textH + Pad),
                     Qt::AlignHCenter | Qt::AlignVCenter, BottomTitle());
    painter.save();
    painter.translate(Pad, area.center().y());
    painter.rotate(-90);
    painter.drawText(QRectF(-area.height() / 2, 0, area.height(), textH), Qt::AlignCenter, LeftTitle());
    painter.restore();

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
    painter.setClipping(false);

    painter.setPen(FrameColor);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(area);

    // Legend at the top right of the plot.
    const int sampleW = 18;
    const int entryW = sampleW + 4 + fm.horizontalAdvance(QStringLiteral("T1")) + 10;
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
