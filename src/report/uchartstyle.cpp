/*
 * Chart helpers shared by screen and report: a tick spacing and label format for an axis, property
 * colours from the settings table, and the square marker drawn either directly or into an image.
 */
#include "report/uchartstyle.h"

#include "model/uproperties.h"
#include "report/ucolors.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace qm {

double NiceInterval(double span, int ticks) {
    const double raw = span / std::max(ticks, 1);
    if (!(raw > 0.0) || !std::isfinite(raw))
        return 1.0; // an empty or broken span: any step will do, as long as it is one
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double scaled = raw / magnitude;
    // Span 37 over 4 ticks gives raw 9.25, magnitude 1 and scaled 9.25, so the interval is 10.
    // Span 0.9 over 4 gives 0.225, magnitude 0.1 and scaled 2.25, so the interval is 0.2.
    const double nice = scaled < 1.5 ? 1.0 : scaled < 3.5 ? 2.0 : scaled < 7.5 ? 5.0 : 10.0;
    return nice * magnitude;
}

QString LabelFormat(double lo, double hi, double interval) {
    const double largest = std::max(std::fabs(lo), std::fabs(hi));
    // The decimals follow the interval: 0.2 gives floor(log10 0.2) = -1, so one decimal and
    // "%.1f"; an interval of 1 or more gives none. The 1e-9 keeps an interval of exactly 0.1 from
    // rounding down to two decimals.
    const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(interval) + 1e-9)));
    if (largest >= 1e7 || decimals > 6)
        return QStringLiteral("%.3g");
    return QStringLiteral("%.") + QString::number(decimals) + QStringLiteral("f");
}

QColor PropertyColor(int property) {
    // An index outside the table takes the colour of its first or last entry instead of reading
    // past the table.
    return ColorFromSetting(PropertyInfo(std::clamp(property, 0, PropertyCount - 1)).Color);
}

void DrawMarker(QPainter& painter, const QPointF& centre, double size, const QColor& color) {
    // The rim is a seventh of the size. It is made by filling the whole square darker and then an
    // inset square in the colour.
    const double rim = size / 7.0;
    const QRectF outer(centre.x() - size / 2, centre.y() - size / 2, size, size);
    painter.fillRect(outer, color.darker(160));
    painter.fillRect(outer.adjusted(rim, rim, -rim, -rim), color);
}

QImage MarkerImage(const QColor& color) {
    QImage image(2 * ChartMarkerSize, 2 * ChartMarkerSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // A marker 14 pixels wide, centred at (7, 7), fills the whole 14-pixel image.
    DrawMarker(painter, QPointF(ChartMarkerSize, ChartMarkerSize), 2 * ChartMarkerSize, color);
    return image;
}

} // namespace qm
