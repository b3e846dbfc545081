// The window's report entries: Print and the exports follow the measurement, the report prints to
// a PDF file, the charts are saved as PNG and SVG at a chosen size, the CSV table is written.

#include "evaluation/evalfixture.h"
#include "files/ctelemetrylog.h"
#include "files/usaveloadfile.h"
#include "instrument/cqm4750device.h"
#include "model/uglobal.h"
#include "session/cinstrumentside.h"
#include "session/cmeasuresession.h"
#include "simulator/csimclock.h"
#include "simulator/csimlink.h"
#include "support/capture.h"
#include "support/tempdir.h"
#include "support/testaccess.h"
#include "support/windowstation.h"
#include "ui/uinstrumentthread.h"
#include "ui/umainform.h"
#include "ui/ureportactions.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QImage>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace qm;

namespace {

// Time stands at 0, so anything stamped from the clock is the same on every run.
class TFixedClock : public CSimClock {
public:
    std::int64_t NowMs() override { return 0; }
};

struct TProgram {
    TempDir dir;
    std::unique_ptr<GlobalValue> g;
    TFixedClock clock;
    TInstrumentThread* thread = nullptr;
    std::unique_ptr<CStation> station;
    CMeasureSession* session = nullptr;
    std::unique_ptr<TMainForm> form;

    TProgram() {
        // The settings set degree 1 for Alpha and Sigma; the report test checks that the report
        // shows it.
        g = WrittenSettings(dir, "[sDataConfig]\nDegreeOfAlpha=1\nDegreeOfSigma=1\n");
        station = std::make_unique<CStation>(
            *g, clock, WindowStation(thread, false, _sSimConfig::Defaults(), [] { return 0u; }));
        session = &station->Session();
        TInstrumentThread& instrument = *thread;
        form = std::make_unique<TMainForm>(*session, instrument);
        // A fixed window size, so the charts have the same layout on every run.
        form->resize(1200, 800);
        form->show();
    }
    TReportActions& Report() const { return *form->ReportActions(); }

    // Adds a reference temperature with the Add button and measures every sample at it.
    void AddMeasured(double t) {
        form->findChild<QRadioButton*>(QStringLiteral("RzRadioGroup1Item0"))->click();
        form->findChild<QDoubleSpinBox*>(QStringLiteral("RzNumericEdit_Tref"))->setValue(t);
        form->findChild<QPushButton*>(QStringLiteral("RzBitBtnTrefAdd"))->click();
        // The index of the temperature just added, which is the last one.
        const std::size_t k = g->MeasureData.GetTemperatureCount() - 1;
        for (std::size_t j = 0; j < g->Samples.size(); ++j) {
            *g->Samples[j] = WorkedSample();
            // Points are written into the store directly, with t - 300 as the offset from 300 K:
            // 0, 20 and 40 for the temperatures these tests use.
            g->MeasureData.GetPoint(k, j) = WorkedPoint(g->Samples[j], t - 300.0);
        }
    }
};

std::string PdfText(const QString& file) {
    // Runs an external command that extracts the PDF's text with its layout kept, and returns what
    // it prints to standard output.
    return Capture("pdftotext -layout '" + file.toStdString() + "' -");
}

} // namespace

class TestReport : public QObject {
    Q_OBJECT
private slots:
    void PrintFollowsTheMeasurementAndPrintsToPdf();
    void PrintEntryGoesThroughThePrintDialog();
    void ReportNamesTheFileItPrints();
    void ChartsAreSavedAtTheChosenSize();
    void TableIsWrittenButNeverOverAMeasurementFile();
};

void TestReport::PrintFollowsTheMeasurementAndPrintsToPdf() {
    TProgram p;
    QAction* print = p.Report().PrintAction();
    QVERIFY(print);
    QCOMPARE(print->objectName(), QStringLiteral("Print1"));
    QCOMPARE(print->shortcut(), QKeySequence(QKeySequence::Print));
    // With an empty store, Print and table export are off; Print Setup is always on.
    QVERIFY(!print->isEnabled());
    QVERIFY(!p.Report().ExportTableAction()->isEnabled());
    QVERIFY(p.Report().PrintSetupAction()->isEnabled());

    for (double t : {300.0, 320.0, 340.0})
        p.AddMeasured(t);
    // After three measured temperatures, both are on.
    QVERIFY(print->isEnabled());
    QVERIFY(p.Report().ExportTableAction()->isEnabled());

    // What happened during the run ends the report.
    p.session->RunLog().Add(1'800'000'000'000,
                            "instrument did not answer; point 320 K, sample 1 measured again");

    const QString pdf = QString::fromStdString((p.dir / "report.pdf").string());
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setPageSize(QPageSize(QPageSize::Letter));
    QVERIFY(p.Report().PrintReport(printer));
    // Print to File never replaces a measurement file.
    const auto q47 = p.dir / "run.q47";
    // A real measurement file is written, then offered as the output.
    QVERIFY(SaveMeasureFile(q47, *p.g));
    const std::string measurement = TempDir::Read(q47);
    printer.setOutputFileName(QString::fromStdString(q47.string()));
    const FileResult refused = p.Report().PrintReport(printer);
    // The refusal comes back as a false result with a message, and the file keeps its bytes.
    QVERIFY(!refused && refused.Message.find("is a measurement file") != std::string::npos);
    QCOMPARE(TempDir::Read(q47), measurement);
    // The text is read from the first PDF, which was printed before the refusal.
    const std::string text = PdfText(pdf);
    QVERIFY2(text.find("QM4750 measurement report") != std::string::npos, text.c_str());
    QVERIFY2(text.find("Measurement file: (not saved)") != std::string::npos, text.substr(0, 600).c_str());
    QVERIFY(text.find("Sample # 2 (DevId 0)") != std::string::npos);
    QVERIFY(text.find("Page 4 of 4") != std::string::npos);
    // The degrees of the settings: Alpha and Sigma fitted with degree 1 through the three points.
    QVERIFY(text.find("Alpha in V/K: degree 1") != std::string::npos);
    QVERIFY(text.find("Kappa in W/(m K), corrected: degree 5") == std::string::npos);
    const std::size_t log = text.find("Run log");
    // The run log comes after the last sample section.
    QVERIFY2(log != std::string::npos && log > text.find("Sample # 2 (DevId 0)"), text.c_str());
    // The entry with its date and time (the text's layout may put more space between them).
    const std::size_t entry =
        text.find("instrument did not answer; point 320 K, sample 1 measured again", log);
    QVERIFY2(entry != std::string::npos, text.substr(log).c_str());
    // The entry's time must appear within the log section, ahead of its text.
    QVERIFY(text.find(FormatLocalTime(1'800'000'000'000), log) < entry);

    // New empties the store: Print is off again.
    TestAccess::SetMeasureSaved(*p.g, true);
    p.form->FileNew();
    QVERIFY(!print->isEnabled());
}

// Ctrl+P as an operator presses it: the print dialog opens on the printer of Print Setup (here a
// PDF file) and its Print button prints the report there.
void TestReport::PrintEntryGoesThroughThePrintDialog() {
    TProgram p;
    for (double t : {300.0, 320.0})
        p.AddMeasured(t);
    // Print Setup: the PDF printer, Letter, landscape.
    QTimer::singleShot(0, [] {
        QWidget* dialog = QApplication::activeModalWidget();
        QVERIFY(dialog && dialog->objectName() == QStringLiteral("PrinterSetupDialog1"));
        dialog->findChild<QComboBox*>(QStringLiteral("PrinterName"))
            ->setCurrentText(QStringLiteral("Print to File (PDF)"));
        auto* paper = dialog->findChild<QComboBox*>(QStringLiteral("PaperSize"));
        // The paper combo holds page size ids as item data, so Letter is found by its id;
        // orientation index 1 is the one checked below as landscape.
        paper->setCurrentIndex(paper->findData(static_cast<int>(QPageSize::Letter)));
        dialog->findChild<QComboBox*>(QStringLiteral("Orientation"))->setCurrentIndex(1);
        qobject_cast<QDialog*>(dialog)->accept();
    });
    p.Report().PrintSetupAction()->trigger();
    QCOMPARE(p.Report().Printer().outputFormat(), QPrinter::PdfFormat);
    QCOMPARE(p.Report().Printer().pageLayout().pageSize().id(), QPageSize::Letter);
    QCOMPARE(p.Report().Printer().pageLayout().orientation(), QPageLayout::Landscape);

    const QString pdf = QString::fromStdString((p.dir / "dialog.pdf").string());
    // The output file is set on the report's own printer after Print Setup chose PDF.
    p.Report().Printer().setOutputFileName(pdf);
    bool sawDialog = false;
    // A second one-shot accepts the print dialog and records whether it had the expected object
    // name.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        sawDialog = dialog && dialog->objectName() == QStringLiteral("PrintDialog1");
        if (dialog)
            dialog->accept();
    });
    p.Report().PrintAction()->trigger();
    QVERIFY(sawDialog);
    QVERIFY(PdfText(pdf).find("Sample # 1 (DevId 0)") != std::string::npos);
    const std::string info = Capture("pdfinfo '" + pdf.toStdString() + "'");
    // 792 x 612 points is Letter turned on its side, which confirms the landscape orientation.
    QVERIFY2(info.find("792 x 612 pts (letter)") != std::string::npos, info.c_str());
}

// The report names the file its data came from, and only that: after File > New a report of new
// points names no file, although a file was saved before.
void TestReport::ReportNamesTheFileItPrints() {
    TProgram p;
    for (double t : {300.0, 320.0})
        p.AddMeasured(t);
    const QString full = QString::fromStdString((p.dir / "full.q47").string());
    // Answers the modal save dialog that FileSave opens, with a full path.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->selectFile(full);
        static_cast<QDialog*>(dialog)->accept();
    });
    p.form->FileSave(1);
    QCOMPARE(p.form->CurrentFile(), full);
    // Only the file name is given, without its folder.
    QCOMPARE(p.Report().ReportFileName(), QStringLiteral("full.q47"));
    // Changed after the save: the file no longer holds what is printed.
    p.AddMeasured(340.0);
    // Any change after the save adds a note to the name.
    QCOMPARE(p.Report().ReportFileName(), QStringLiteral("full.q47 (changed since saved)"));

    TestAccess::SetMeasureSaved(*p.g, true); // nothing to ask about
    p.form->FileNew();
    p.AddMeasured(310.0);
    const QString pdf = QString::fromStdString((p.dir / "new.pdf").string());
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    QVERIFY(p.Report().PrintReport(printer));
    const std::string text = PdfText(pdf);
    QVERIFY2(text.find("Measurement file: (not saved)") != std::string::npos, text.substr(0, 600).c_str());
    // The earlier file is named neither in the text nor in the PDF's metadata.
    QVERIFY(text.find("full.q47") == std::string::npos);
    const std::string info = Capture("pdfinfo '" + pdf.toStdString() + "'");
    QVERIFY2(info.find("QM4750 measurement report: (not saved)") != std::string::npos, info.c_str());
    QVERIFY(info.find("full.q47") == std::string::npos);
}

void TestReport::ChartsAreSavedAtTheChosenSize() {
    TProgram p;
    for (double t : {300.0, 320.0, 340.0})
        p.AddMeasured(t);
    auto* pages = p.form->findChild<QTabWidget*>(QStringLiteral("RzPageControl1"));
    QVERIFY(pages);
    pages->setCurrentIndex(0);
    QWidget* telemetry = p.Report().CurrentChart();
    // With tab 0 current, the current chart is the telemetry chart.
    QVERIFY(telemetry == reinterpret_cast<QWidget*>(p.form->TelemetryChart()));
    pages->setCurrentIndex(1);
    QWidget* results = p.Report().CurrentChart();
    QVERIFY(results && results->objectName() == QStringLiteral("Chart2"));
    const QSize before = results->size();

    const QString png = QString::fromStdString((p.dir / "results.png").string());
    QVERIFY(p.Report().SaveChartPicture(results, png, QSize(900, 1300)));
    const QImage image(png);
    QCOMPARE(image.size(), QSize(900, 1300));
    // The chart was drawn, not a blank picture: the Alpha curve's blue is in it.
    bool blue = false;
    // Every second pixel in each direction is scanned, a quarter of the image, for the exact curve
    // colour.
    for (int y = 0; y < image.height() && !blue; y += 2)
        for (int x = 0; x < image.width() && !blue; x += 2)
            blue = image.pixelColor(x, y) == QColor(0, 128, 255);
    QVERIFY(blue);
    QCOMPARE(results->size(), before);

    // The picture names what it shows: the tab, the sample, the file and the date, in a line under
    // the chart and in its description.
    const QString caption = p.Report().ChartCaption();
    QVERIFY2(caption.startsWith(
                 QStringLiteral("QM4750 | Results | Sample # 0 | Measurement file: (not saved) | ")),
             qPrintable(caption));
    const QString captioned = QString::fromStdString((p.dir / "captioned.png").string());
    QVERIFY(p.Report().SaveChartPicture(results, captioned, QSize(900, 700), caption));
    const QImage withCaption(captioned);
    QCOMPARE(withCaption.size(), QSize(900, 700));
    // The caption is also stored as the PNG's "Description" text.
    QCOMPARE(withCaption.text(QStringLiteral("Description")), caption);
    // The caption line is drawn in the bottom 20 rows; more than 20 dark pixels in their first 300
    // columns show text was drawn there.
    int dark = 0; // the caption's text in the bottom strip
    for (int y = 680; y < 700; ++y)
        for (int x = 0; x < 300; ++x)
            dark += withCaption.pixelColor(x, y).lightness() < 100 ? 1 : 0;
    QVERIFY(dark > 20);

    const QString svg = QString::fromStdString((p.dir / "telemetry.svg").string());
    pages->setCurrentIndex(0);
    // Tab 0 is current, so the caption names the telemetry tab.
    QVERIFY(p.Report().SaveChartPicture(telemetry, svg, QSize(640, 480), p.Report().ChartCaption()));
    const std::string text = TempDir::Read(svg.toStdString());
    QVERIFY(text.find("<svg") != std::string::npos);
    // The SVG's viewBox equals the requested size.
    QVERIFY(text.find("viewBox=\"0 0 640 480\"") != std::string::npos);
    QVERIFY(text.find("QM4750 | Telemetry | Measurement file: (not saved) | ") != std::string::npos);
}

void TestReport::TableIsWrittenButNeverOverAMeasurementFile() {
    TProgram p;
    for (double t : {300.0, 320.0})
        p.AddMeasured(t);
    const auto csv = p.dir / "table.csv";
    QVERIFY(p.Report().ExportTable(QString::fromStdString(csv.string())));
    const std::string table = TempDir::Read(csv);
    // 7 newline characters, counted as 1 + 2 × 3 for the two temperatures added above.
    QCOMPARE(std::count(table.begin(), table.end(), '\n'), 1 + 2 * 3);

    const auto q47 = p.dir / "run.q47";
    QVERIFY(SaveMeasureFile(q47, *p.g));
    const std::string measurement = TempDir::Read(q47);
    // The table export refuses a measurement file and leaves its bytes unchanged.
    const FileResult refused = p.Report().ExportTable(QString::fromStdString(q47.string()));
    QVERIFY(!refused);
    QCOMPARE(TempDir::Read(q47), measurement);
    // Saving a chart picture over the same file is refused too.
    QVERIFY(!p.Report().SaveChartPicture(p.Report().CurrentChart(), QString::fromStdString(q47.string()),
                                         QSize(300, 200)));
    QCOMPARE(TempDir::Read(q47), measurement);
}

QTEST_MAIN(TestReport)
#include "test_report.moc"
