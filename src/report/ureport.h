#pragma once

// The measurement report drawn with Qt GUI alone (no widgets), so that the window prints it and
// the command-line program writes it as PDF without a display: one layout for both. The numbers
// come from BuildReport (files/ureportdata.h); this unit only lays them out.

#include "base/uatomicfile.h"
#include "files/ureportdata.h"

#include <QPageLayout>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

class QPagedPaintDevice;
class QPainter;
class QRectF;

namespace qm {

// What the title of the report names besides the measurement.
struct TReportTitle {
    QString FileName; // the measurement file, or "(not saved)"
    QString Created;  // date and time the report was made
    QString Version;  // the program's version
    // The run log of the measurement, one entry per line with its date and time; printed at the
    // end of the report (the last MaxRunLogLines of them).
    QStringList RunLog;
    static constexpr int MaxRunLogLines = 500;
};

// The program's version as the report and the command line name it.
QString ProgramVersion();

// Draws the chart of one property over temperature into rect: markers, fitted curve, axes with
// the results page's tick rules, the title with the degree, and the formula in the chart's top
// right corner when showFormula. unit is the size of a typographic point in device pixels.
void DrawPropertyChart(QPainter& painter, const QRectF& rect, const _sReportSeries& series, int property,
                       double tLo, double tHi, double unit, bool showFormula);

// Lays out and draws the report on pages of a printer or a PDF writer.
class CReportPainter {
public:
    CReportPainter(const _sReport& report, TReportTitle title);

    // progress(page, pages) is called before every page; false cancels. Returns false when cancelled
    // or when nothing could be drawn on the device (a printer that cannot be opened).
    bool Paint(QPagedPaintDevice& device, const std::function<bool(int, int)>& progress = {}) const;
    // The number of pages on a device of this layout.
    int PageCount(QPagedPaintDevice& device) const;

private:
    int Run(QPagedPaintDevice& device, QPainter* painter, int total,
            const std::function<bool(int, int)>& progress) const;

    const _sReport& m_report;
    TReportTitle m_title;
};

// The report as the bytes of a PDF document (empty when cancelled through progress).
QByteArray ReportPdfBytes(const _sReport& report, const TReportTitle& title, const QPageLayout& layout,
                          const std::function<bool(int, int)>& progress = {});

// Writes the report as PDF atomically; never replaces a measurement file.
FileResult WriteReportPdf(const std::filesystem::path& fileName, const _sReport& report,
                          const TReportTitle& title, const QPageLayout& layout);

// Writes one PNG picture per section and property into folder ("sample0_alpha.png", ...) and
// returns how many it wrote through written.
FileResult WriteReportPictures(const std::filesystem::path& folder, const _sReport& report, QSize size,
                               int* written = nullptr);

// A4 portrait with margins of 15 mm: the default page of a report.
QPageLayout DefaultReportPageLayout();

} // namespace qm
