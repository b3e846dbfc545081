#pragma once

// Drawing helpers shared by the results page and the measurement report, so that a printed chart
// looks like the one on screen: tick spacing, label format, property colours and markers.
// Qt GUI only (no widgets): the report is also drawn by the command-line program.

#include <QColor>
#include <QImage>
#include <QString>

class QPainter;
class QPointF;

namespace qm {

// Size of a marker in pixels of the results page.
inline constexpr int ChartMarkerSize = 7;

// A tick interval of 1, 2 or 5 times a power of ten, about span / ticks.
double NiceInterval(double span, int ticks);

// A printf format for tick labels from lo to hi every interval ("%.1f", "%.3g" for huge values).
QString LabelFormat(double lo, double hi, double interval);

// The curve colour of property k of the property table.
QColor PropertyColor(int property);

// A marker of the results chart: a filled square of the given colour with a darker rim, centred on
// centre, size pixels wide.
void DrawMarker(QPainter& painter, const QPointF& centre, double size, const QColor& color);

// The same marker as an image drawn at twice the size, so that it stays sharp when scaled.
QImage MarkerImage(const QColor& color);

} // namespace qm
