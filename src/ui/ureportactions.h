#pragma once

#include "base/uatomicfile.h"

#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QPrinter;
class QTabWidget;
class QWidget;

namespace qm {

class GlobalValue;

// The File menu's Print Setup, Print, Export chart and Export table entries of the main window.
// The report drawn is the one qm4750-cli writes (ui/ureport.h), with the results page's degrees and
// correction and every sample in use.
class TReportActions : public QObject {
    Q_OBJECT
public:
    // pages holds the Telemetry and Results tabs; Export chart saves the chart of the tab shown.
    TReportActions(QWidget* window, const GlobalValue& global, QTabWidget* pages);
    ~TReportActions() override;

    // Adds the entries to the File menu at the position of before (at the end when null).
    void AddToMenu(QMenu* file, QAction* before = nullptr);
    // Print, Export chart and Export table need a measurement (a reference temperature).
    void UpdateEnabled();

    // The measurement file the report names in its title (empty: not saved).
    void SetMeasurementName(const QString& name) { m_measurementName = name; }
    // What the report names as its source: the file's name, marked when the measurement changed
    // after it was saved, or "(not saved)".
    QString ReportFileName() const;
    // The run log entries the report prints at its end (those of the measurement).
    void SetRunLogSource(std::function<QStringList()> source) { m_runLog = std::move(source); }

    // Prints the report on printer, with a progress dialog for long reports; a printer that prints
    // to a PDF file gets it written atomically. A failure says why; a cancelled print is a failure
    // with an empty message.
    FileResult PrintReport(QPrinter& printer);
    // Saves the chart widget as a PNG or SVG picture (by the file's suffix) of the given size, with
    // caption (when not empty) on a line under the chart and in the picture's description.
    static FileResult SaveChartPicture(QWidget* chart, const QString& fileName, QSize size,
                                       const QString& caption = QString());
    // What an exported picture of the chart shown says of itself: the tab, the sample of the
    // results, the measurement file and the date.
    QString ChartCaption() const;
    // Writes the CSV table of the measurement.
    FileResult ExportTable(const QString& fileName) const;

    // The chart of the tab shown: the telemetry chart or the results chart; null for none.
    QWidget* CurrentChart() const;
    QPrinter& Printer() { return *m_printer; }
    QAction* PrintAction() const { return m_print; }
    QAction* PrintSetupAction() const { return m_printSetup; }
    QAction* ExportChartAction() const { return m_exportChart; }
    QAction* ExportTableAction() const { return m_exportTable; }

private:
    void OnPrintSetup();
    void OnPrint();
    void OnExportChart();
    void OnExportTable();
    bool HasMeasurement() const;

    QWidget* m_window;
    const GlobalValue& m_global;
    QTabWidget* m_pages;
    std::unique_ptr<QPrinter> m_printer;
    QString m_measurementName;
    std::function<QStringList()> m_runLog;
    QString m_folder;
    QSize m_pictureSize{1600, 1000};
    QAction* m_print = nullptr;
    QAction* m_printSetup = nullptr;
    QAction* m_exportChart = nullptr;
    QAction* m_exportTable = nullptr;
};

} // namespace qm
