/*
 * Adds report entries to the File menu: chart export to PNG or SVG, CSV table export, printing and
 * print setup. TReportActions keeps the printer, the last folder and the last picture size from
 * one call to the next; AddToMenu creates the actions, and UpdateEnabled enables or disables them
 * from the measurement each time the menu opens. Printing builds a report from the global
 * measurement and either paints it on the printer or, for a named PDF file, draws it into memory
 * and writes it through CheckNotMeasureFile and WriteFileAtomically. Chart export lays the chart
 * out at the chosen size through CTemporarySize, renders it with a caption into a buffer and
 * writes the bytes the same way.
 */
#include "ui/ureportactions.h"

#include "files/ucsvexport.h"
#include "files/ureportdata.h"
#include "model/uglobal.h"
#include "report/ureport.h"
#include "ui/uerrorbox.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGraphicsView>
#include <QGraphicsWidget>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressDialog>
#include <QResizeEvent>
#include <QSpinBox>
#include <QSvgGenerator>
#include <QTabWidget>

namespace qm {

namespace {
// Ok and Cancel under a small form; true when the operator chose Ok.
bool ExecWithOkCancel(QDialog& dialog, QFormLayout* form) {
    // The buttons go in as the last row, below the fields, and belong to the dialog.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // exec blocks until Ok, Cancel, Escape or closing the box; only Ok counts as accepted.
    return dialog.exec() == QDialog::Accepted;
}

bool HasSuffix(const QString& name) {
    // QFileInfo reads the suffix from the file name only: "/a.b/report" has none, "report.PNG" has
    // one.
    return !QFileInfo(name).suffix().isEmpty();
}

// Asks for the size of a picture in pixels; false when cancelled.
bool AskPictureSize(QWidget* parent, QSize& size) {
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("PictureSizeDialog"));
    dialog.setWindowTitle(QStringLiteral("Picture size"));
    auto* form = new QFormLayout(&dialog);
    auto* width = new QSpinBox(&dialog);
    auto* height = new QSpinBox(&dialog);
    for (QSpinBox* box : {width, height}) {
        // A stored size outside 200..8000 is shown clamped into that range.
        box->setRange(200, 8000);
        box->setSuffix(QStringLiteral(" px"));
    }
    // size is in and out: the last choice is offered and replaced only on Ok.
    width->setValue(size.width());
    height->setValue(size.height());
    form->addRow(QStringLiteral("&Width:"), width);
    form->addRow(QStringLiteral("&Height:"), height);
    if (!ExecWithOkCancel(dialog, form))
        return false;
    size = QSize(width->value(), height->value());
    return true;
}

// Resizes a widget for as long as it lives, so that it lays itself out for a picture of another
// size than the window gives it, and puts it back.
class CTemporarySize {
public:
    // The old size is read before Apply so that the destructor can put it back.
    CTemporarySize(QWidget* widget, QSize size) : m_widget(widget), m_old(widget->size()) {
        Apply(size, m_old);
    }
    // The temporary size becomes the "old" size of the resize event sent on the way back.
    ~CTemporarySize() { Apply(m_old, m_widget->size()); }
    CTemporarySize(const CTemporarySize&) = delete;
    CTemporarySize& operator=(const CTemporarySize&) = delete;

private:
    void Apply(QSize size, QSize old) {
        m_widget->resize(size);
        // A hidden widget gets its resize event only when shown; the chart must lay out now.
        if (!m_widget->isVisible()) {
            QResizeEvent event(size, old);
            QApplication::sendEvent(m_widget, &event);
        }
        // Charts lay out their axes and series through events posted to the scene and its
        // widgets: deliver those (and only those: the window's own layout would undo the size).
        if (auto* view = qobject_cast<QGraphicsView*>(m_widget); view && view->scene()) {
            // Each pass delivers what the previous pass caused to be posted; three passes cap the
            // rounds.
            for (int pass = 0; pass < 3; ++pass) {
                QApplication::sendPostedEvents(view->scene());
                for (QGraphicsItem* item : view->scene()->items())
                    if (item->isWidget())
                        QApplication::sendPostedEvents(static_cast<QGraphicsWidget*>(item));
            }
        }
    }
    QWidget* m_widget;
    QSize m_old;
};

FileResult WriteBytes(const QString& fileName, const QByteArray& bytes) {
    const std::filesystem::path path = fileName.toStdString();
    // A target that is a measurement file is refused and that refusal is returned unchanged.
    if (const FileResult target = CheckNotMeasureFile(path); !target)
        return target;
    return WriteFileAtomically(path,
                               std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

// Printer, paper and orientation, as the classic Print Setup box has them; margins stay 15 mm.
// "Print to File (PDF)" is always offered: the print dialog then asks for the file.
bool PrintSetup(QPrinter& printer, QWidget* parent) {
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("PrinterSetupDialog1"));
    dialog.setWindowTitle(QStringLiteral("Print Setup"));
    auto* form = new QFormLayout(&dialog);

    auto* printers = new QComboBox(&dialog);
    printers->setObjectName(QStringLiteral("PrinterName"));
    const QString pdf = QStringLiteral("Print to File (PDF)");
    printers->addItems(QPrinterInfo::availablePrinterNames());
    // Added after the system's printers, so it is there even when none is installed.
    printers->addItem(pdf);
    // A PDF printer is shown as the PDF entry; a printer name not in the list leaves the first
    // entry chosen.
    printers->setCurrentText(printer.outputFormat() == QPrinter::PdfFormat ? pdf : printer.printerName());
    form->addRow(QStringLiteral("&Printer:"), printers);

    auto* paper = new QComboBox(&dialog);
    paper->setObjectName(QStringLiteral("PaperSize"));
    for (QPageSize::PageSizeId id :
         {QPageSize::A4, QPageSize::Letter, QPageSize::Legal, QPageSize::A3, QPageSize::A5})
        paper->addItem(QPageSize::name(id), static_cast<int>(id));
    // findData gives -1 when the printer's paper is none of the five offered; max turns that into
    // A4, the first entry.
    paper->setCurrentIndex(
        std::max(0, paper->findData(static_cast<int>(printer.pageLayout().pageSize().id()))));
    form->addRow(QStringLiteral("Paper &size:"), paper);

    auto* orientation = new QComboBox(&dialog);
    orientation->setObjectName(QStringLiteral("Orientation"));
    orientation->addItem(QStringLiteral("Portrait"), static_cast<int>(QPageLayout::Portrait));
    orientation->addItem(QStringLiteral("Landscape"), static_cast<int>(QPageLayout::Landscape));
    orientation->setCurrentIndex(printer.pageLayout().orientation() == QPageLayout::Landscape ? 1 : 0);
    form->addRow(QStringLiteral("&Orientation:"), orientation);

    // On Cancel nothing of the printer is changed: every setting is applied below only after Ok.
    if (!ExecWithOkCancel(dialog, form))
        return false;

    if (printers->currentText() == pdf) {
        printer.setOutputFormat(QPrinter::PdfFormat);
    } else {
        // Choosing a real printer sets the native format again, so an earlier PDF choice does not
        // stay.
        printer.setOutputFormat(QPrinter::NativeFormat);
        printer.setPrinterName(printers->currentText());
    }
    printer.setPageSize(QPageSize(static_cast<QPageSize::PageSizeId>(paper->currentData().toInt())));
    printer.setPageOrientation(static_cast<QPageLayout::Orientation>(orientation->currentData().toInt()));
    printer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    return true;
}

} // namespace

TReportActions::TReportActions(QWidget* window, const GlobalValue& global, QTabWidget* pages)
    : QObject(window), m_window(window), m_global(global), m_pages(pages),
      m_printer(std::make_unique<QPrinter>(QPrinter::HighResolution)) {
    // The same 15 mm margins that PrintSetup applies.
    m_printer->setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    m_printer->setDocName(QStringLiteral("QM4750 measurement report"));
}

TReportActions::~TReportActions() = default;

// Each entry is inserted right above before, so they appear in the order made here: Export chart,
// Export table, a separator, Print, Print Setup.
void TReportActions::AddToMenu(QMenu* file, QAction* before) {
    const auto make = [&](const QString& text, const char* name, QKeySequence keys,
                          void (TReportActions::*slot)()) {
        auto* action = new QAction(text, file);
        action->setObjectName(QLatin1String(name));
        action->setShortcut(keys);
        connect(action, &QAction::triggered, this, slot);
        file->insertAction(before, action);
        return action;
    };
    m_exportChart = make(QStringLiteral("Export &chart..."), "ExportChart1", QKeySequence(),
                         &TReportActions::OnExportChart);
    m_exportTable = make(QStringLiteral("Export &table (CSV)..."), "ExportTable1", QKeySequence(),
                         &TReportActions::OnExportTable);
    file->insertSeparator(before);
    m_print = make(QStringLiteral("&Print..."), "Print1", QKeySequence::Print, &TReportActions::OnPrint);
    m_printSetup =
        make(QStringLiteral("P&rint Setup..."), "PrintSetup1", QKeySequence(), &TReportActions::OnPrintSetup);
    // The entries follow the measurement whenever the menu opens (a run adds temperatures).
    connect(file, &QMenu::aboutToShow, this, &TReportActions::UpdateEnabled);
    // Sets the first state now; aboutToShow keeps it current afterwards.
    UpdateEnabled();
}

bool TReportActions::HasMeasurement() const {
    return m_global.MeasureData.GetTemperatureCount() > 0;
}

void TReportActions::UpdateEnabled() {
    const bool enabled = HasMeasurement();
    // The actions are null until AddToMenu has made them, hence the checks.
    for (QAction* action : {m_print, m_exportTable})
        if (action)
            action->setEnabled(enabled);
    // The telemetry chart has something to show without a measurement.
    if (m_exportChart)
        m_exportChart->setEnabled(CurrentChart() != nullptr);
}

QWidget* TReportActions::CurrentChart() const {
    QWidget* page = m_pages ? m_pages->currentWidget() : nullptr;
    if (!page)
        return nullptr;
    // The Results tab and the Telemetry tab hold their charts as children; the Run log has none.
    for (const QString& name : {QStringLiteral("Chart2"), QStringLiteral("Chart1")})
        if (auto* chart = page->findChild<QWidget*>(name))
            return chart;
    return nullptr;
}

void TReportActions::OnPrintSetup() {
    PrintSetup(*m_printer, m_window);
}

void TReportActions::OnPrint() {
    // The Print shortcut can fire without the menu opening, so the state is checked again here.
    UpdateEnabled();
    if (!HasMeasurement())
        return;
    QPrintDialog dialog(m_printer.get(), m_window);
    dialog.setObjectName(QStringLiteral("PrintDialog1"));
    dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // An empty message means the operator cancelled, and no box is shown then.
    if (const FileResult printed = PrintReport(*m_printer); !printed && !printed.Message.empty())
        ShowErrorBox(m_window, QString::fromStdString(printed.Message));
}

QString TReportActions::ReportFileName() const {
    if (m_measurementName.isEmpty())
        return QStringLiteral("(not saved)");
    const QString name = QFileInfo(m_measurementName).fileName();
    // The file does not hold what is printed when the measurement changed after it was saved.
    return m_global.IsMeasureSaved() ? name : name + QStringLiteral(" (changed since saved)");
}

FileResult TReportActions::PrintReport(QPrinter& printer) {
    _sReportOptions options;
    options.Degree = m_global.sDataConfig.Degree;
    options.bUseCorrection = m_global.sDataConfig.bUseCorrection;
    // Degree and correction come from the data settings, so the report matches what the window is
    // configured to show.
    const _sReport report = BuildReport(m_global.MeasureData, m_global.Samples, options);
    TReportTitle title;
    title.FileName = ReportFileName();
    title.Created = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    title.Version = ProgramVersion();
    if (m_runLog)
        title.RunLog = m_runLog();

    // The range 0..1 is only a start: onPage sets the maximum once the page count is known.
    QProgressDialog progress(QStringLiteral("Printing the report..."), QStringLiteral("Cancel"), 0, 1,
                             m_window);
    progress.setObjectName(QStringLiteral("PrintProgress"));
    progress.setWindowModality(Qt::WindowModal);
    // The box appears only when printing takes longer than half a second.
    progress.setMinimumDuration(500);
    bool cancelled = false;
    // Shows the pages already done (page 3 of 5 sets the value 2) and answers false to stop once
    // Cancel was pressed; cancelled keeps that so the failure below carries no message.
    const auto onPage = [&](int page, int pages) {
        progress.setMaximum(pages);
        progress.setValue(page - 1);
        progress.setLabelText(QStringLiteral("Printing page %1 of %2...").arg(page).arg(pages));
        cancelled = progress.wasCanceled();
        return !cancelled;
    };

    // Print to File: the PDF is made in memory and written like every other file of the program,
    // atomically and never over a measurement file.
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) {
        const std::filesystem::path file = printer.outputFileName().toStdString();
        if (const FileResult target = CheckNotMeasureFile(file); !target)
            return target;
        const QByteArray bytes = ReportPdfBytes(report, title, printer.pageLayout(), onPage);
        // The progress box closes before the file is written or an error is shown.
        progress.reset();
        if (bytes.isEmpty())
            return FileResult::Failure(cancelled ? std::string()
                                                 : file.string() + ": the report could not be drawn");
        return WriteFileAtomically(
            file, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    }
    const bool done = CReportPainter(report, title).Paint(printer, onPage);
    progress.reset();
    if (done)
        return FileResult::Success();
    // Likewise here: a cancelled print gives an empty message, a failed one names the printer.
    return FileResult::Failure(cancelled ? std::string()
                                         : "The report was not printed: the printer " +
                                               printer.printerName().toStdString() + " could not be used.");
}

FileResult TReportActions::SaveChartPicture(QWidget* chart, const QString& fileName, QSize size,
                                            const QString& caption) {
    if (!chart)
        return FileResult::Failure("There is no chart to save.");
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A line under the chart says what it shows, so that a picture passed on still names its source.
    QFont font = chart->font();
    // One fiftieth of the picture's height, kept within 11..28 px: 600 px high gives 12, 2000 px
    // gives 40, clamped to 28.
    font.setPixelSize(std::clamp(size.height() / 50, 11, 28));
    // No band at all without a caption; otherwise the text height plus 8 px.
    const int captionHeight = caption.isEmpty() ? 0 : QFontMetrics(font).height() + 8;
    const auto drawCaption = [&](QPainter& painter) {
        if (caption.isEmpty())
            return;
        // The band is drawn at the bottom of the whole picture, over the white left below the
        // chart.
        painter.fillRect(QRect(0, size.height() - captionHeight, size.width(), captionHeight), Qt::white);
        painter.setPen(Qt::black);
        painter.setFont(font);
        // 8 px margins each side; a caption too long for the width is cut in its middle.
        painter.drawText(QRect(8, size.height() - captionHeight, size.width() - 16, captionHeight),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(font).elidedText(caption, Qt::ElideMiddle, size.width() - 16));
    };
    {
        // The chart is laid out for the area above the caption, e.g. 1200x800 with a 28 px band
        // gives 1200x772; this scope ends before WriteBytes, so the window's size is back before
        // the file is written, and on the encoding failure too.
        const CTemporarySize resized(chart, QSize(size.width(), size.height() - captionHeight));
        // Only an svg suffix, in any case, gives SVG; every other suffix gives PNG bytes.
        if (QFileInfo(fileName).suffix().compare(QStringLiteral("svg"), Qt::CaseInsensitive) == 0) {
            QSvgGenerator svg;
            svg.setOutputDevice(&buffer);
            svg.setSize(size);
            svg.setViewBox(QRect(QPoint(0, 0), size));
            svg.setTitle(QStringLiteral("QM4750 chart"));
            svg.setDescription(caption);
            QPainter painter(&svg);
            chart->render(&painter);
            drawCaption(painter);
        } else {
            // The image has the full size; the chart fills its area from the top left and the band
            // below stays white until the caption is drawn.
            QImage image(size, QImage::Format_RGB32);
            image.fill(Qt::white);
            chart->render(&image);
            {
                QPainter painter(&image);
                drawCaption(painter);
            }
            // The caption is also stored as a text entry in the PNG.
            image.setText(QStringLiteral("Description"), caption);
            if (!image.save(&buffer, "PNG"))
                return FileResult::Failure(fileName.toStdString() + ": the picture could not be encoded");
        }
    }
    // The encoded bytes go through the same check and atomic write as every other file.
    return WriteBytes(fileName, bytes);
}

QString TReportActions::ChartCaption() const {
    // Joined with " | " into one line: program, tab, the Results tab's chosen sample, file name,
    // then the time as yyyy-MM-dd HH:mm.
    QStringList parts{QStringLiteral("QM4750")};
    QWidget* page = m_pages ? m_pages->currentWidget() : nullptr;
    const bool results = page && page->findChild<QWidget*>(QStringLiteral("Chart2"));
    parts << (results ? QStringLiteral("Results") : QStringLiteral("Telemetry"));
    if (results)
        if (const auto* sample = page->findChild<QComboBox*>(QStringLiteral("RzComboBoxSample2")))
            parts << sample->currentText();
    parts << QStringLiteral("Measurement file: %1").arg(ReportFileName())
          << QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    return parts.join(QStringLiteral(" | "));
}

void TReportActions::OnExportChart() {
    QWidget* chart = CurrentChart();
    if (!chart)
        return;
    const QStringList filters = {QStringLiteral("PNG picture (*.png)"),
                                 QStringLiteral("SVG picture (*.svg)")};
    QFileDialog dialog(m_window);
    dialog.setObjectName(QStringLiteral("ExportChartDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDirectory(m_folder);
    dialog.setNameFilters(filters);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    QString name = dialog.selectedFiles().constFirst();
    // The folder is remembered as soon as a file is chosen, even if the size box is then
    // cancelled.
    m_folder = QFileInfo(name).absolutePath();
    if (!HasSuffix(name))
        name += dialog.selectedNameFilter() == filters[1] ? QStringLiteral(".svg") : QStringLiteral(".png");
    // Cancelling the size box ends the export without writing anything.
    if (!AskPictureSize(m_window, m_pictureSize))
        return;
    if (const FileResult result = SaveChartPicture(chart, name, m_pictureSize, ChartCaption()); !result)
        ShowErrorBox(m_window, QString::fromStdString(result.Message));
}

FileResult TReportActions::ExportTable(const QString& fileName) const {
    // Uses the store and the samples as they are now, saved or not.
    return ExportCsvTable(fileName.toStdString(), m_global.MeasureData, m_global.Samples);
}

void TReportActions::OnExportTable() {
    // Checked again as in OnPrint: the action may have been enabled while the menu was last open.
    UpdateEnabled();
    if (!HasMeasurement())
        return;
    QFileDialog dialog(m_window, QString(), m_folder, QStringLiteral("CSV table (*.csv)"));
    dialog.setObjectName(QStringLiteral("ExportTableDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    QString name = dialog.selectedFiles().constFirst();
    m_folder = QFileInfo(name).absolutePath();
    // A typed suffix is kept as it is, so "table.txt" stays a .txt file holding CSV.
    if (!HasSuffix(name))
        name += QStringLiteral(".csv");
    if (const FileResult result = ExportTable(name); !result)
        ShowErrorBox(m_window, QString::fromStdString(result.Message));
}

} // namespace qm
