#pragma once

#include <QList>
#include <QPointF>
#include <QString>
#include <QWidget>

#include "session/ctelemetryhistory.h"

#include <vector>

namespace qm {

// The live chart of the sample temperatures: T1 (red) and T2 (green) against the record number,
// with a legend. Once the chart has filled to 80% of the visible points the bottom axis scrolls by
// one per record, and the oldest points are dropped beyond visible + invisible points, so a run of
// days keeps a bounded series.
//
// Given the session's temperature history it also shows a span of hours (or the whole run) against
// the clock time of the records; the history keeps its memory bounded however long the run.
//
// It draws itself: a record costs one scan of the shown points and one repaint of two polylines,
// which a general chart library (with hit-test shapes rebuilt for every change of a series) could
// not do in the time a fast acquisition leaves the window's thread.
class TTelemetryChart : public QWidget {
    Q_OBJECT
public:
    TTelemetryChart(double tMin, double tMax, int visiblePoints, int invisiblePoints,
                    QWidget* parent = nullptr);

    // Appends one record's temperatures and applies the axis rules.
    void Append(double t1, double t2);

    // The history shown in the time views (it must outlive the chart).
    void SetHistory(const CTelemetryHistory* history);
    // 0: the last records against their number; > 0: the last spanMs of the history against clock
    // time; < 0: the whole history.
    void SetSpan(qint64 spanMs);
    qint64 Span() const { return m_spanMs; }
    // The time view's range (ms since the epoch) and the points it draws per series, as of the
    // last paint or SetSpan.
    qint64 TimeMin() const { return m_timeMin; }
    qint64 TimeMax() const { return m_timeMax; }
    int TimePointCount() const { return static_cast<int>(m_timePoints.size()); }

    // The points kept (x = record number), oldest first.
    const QList<QPointF>& PointsT1() const { return m_p1; }
    const QList<QPointF>& PointsT2() const { return m_p2; }
    // The axes' ranges and titles.
    double LeftMin() const { return m_leftMin; }
    double LeftMax() const { return m_leftMax; }
    double BottomMin() const { return m_bottomMin; }
    double BottomMax() const { return m_bottomMax; }
    QString LeftTitle() const { return QStringLiteral("Temperature ,K"); }
    QString BottomTitle() const { return m_spanMs == 0 ? QStringLiteral("Points") : QStringLiteral("Time"); }
    // The step between the labelled ticks of the left axis.
    double LeftTickInterval() const { return m_leftStep; }

    QSize sizeHint() const override { return {600, 400}; }
    QSize minimumSizeHint() const override { return {200, 150}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void FitLeftAxis(double t1, double t2);
    // Takes the history's points of the span and fits the axes to them.
    void UpdateTimeView();
    void SetLeftRange(double lo, double hi);
    // The parts of a paint, each within the plot area.
    void PaintLeftAxis(QPainter& painter, const QRectF& area, int textH, const QString& format, int labelW);
    void PaintTitles(QPainter& painter, const QRectF& area, int textH);
    // The last records against their number: the bottom axis and the two lines.
    void PaintRecordView(QPainter& painter, const QRectF& area, int textH);
    void PaintTimeView(QPainter& painter, const QRectF& area, int textH);
    void PaintLegend(QPainter& painter, const QRectF& area, int textH);

    int m_visible;
    int m_invisible;
    QList<QPointF> m_p1;
    QList<QPointF> m_p2;
    double m_leftMin;
    double m_leftMax;
    double m_leftStep;
    double m_bottomMin = 0.0;
    double m_bottomMax;

    const CTelemetryHistory* m_history = nullptr;
    qint64 m_spanMs = 0;
    qint64 m_timeMin = 0;
    qint64 m_timeMax = 0;
    std::vector<_sHistoryPoint> m_timePoints;
    // Records came since the time view last took its points.
    bool m_timeDirty = false;
};

} // namespace qm
