/*
 * Writes the measurement report of a file as a PDF and, on request, as pictures into a folder. The
 * options are gathered into _sReportOptions and a page layout first, and the file is loaded next.
 * Only then is an offscreen QGuiApplication created, since drawing text needs one. BuildReport
 * turns the store and samples into one report that both writers draw.
 */
#include "base/unumtext.h"
#include "cli/clicommon.h"
#include "files/ureportdata.h"
#include "model/uglobal.h"
#include "report/ureport.h"

#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>

#include <iostream>

namespace qm {

// The measurement report of a measurement file as PDF (and pictures), drawn without a display.
int CmdReport(const GlobalValue& g, CliArgs args) {
    static constexpr std::string_view withValue[] = {"sample", "degrees", "png", "paper"};
    static constexpr std::string_view flags[] = {"no-correction", "landscape"};
    ParsedArgs parsed;
    if (const CResult options = ParseArgs(args, withValue, flags, parsed); !options)
        return UsageError(options.Message);
    std::filesystem::path in;
    std::filesystem::path out;
    if (const CResult files = TakeInputAndOutput(parsed, "report", in, out); !files)
        return UsageError(files.Message);

    _sReportOptions options;
    options.Degree = g.sDataConfig.Degree;
    options.bUseCorrection = g.sDataConfig.bUseCorrection && !parsed.Has("no-correction");
    // Every --sample occurrence is read, so repeating it selects several samples in the given
    // order; with none, options.Samples stays empty.
    for (const auto& [name, value] : parsed.Options) {
        if (name != "sample")
            continue;
        const auto sample = ParseInt32(value);
        // Indices are checked against the settings' sample count, and the message names the
        // highest valid index.
        if (!sample || *sample < 0 || static_cast<std::size_t>(*sample) >= g.Samples.size())
            return UsageError("--sample must be a sample index from 0 to " +
                              std::to_string(g.Samples.size() - 1));
        options.Samples.push_back(static_cast<std::size_t>(*sample));
    }
    if (const std::string* text = parsed.Value("degrees");
        text != nullptr && !ParseDegrees(*text, options.Degree))
        return UsageError(DegreesUsage());
    QPageLayout layout = DefaultReportPageLayout();
    // Only A4 and Letter, each in two spellings, are accepted; without --paper the default
    // layout's size stays.
    if (const std::string* paper = parsed.Value("paper"); paper != nullptr) {
        if (*paper == "a4" || *paper == "A4")
            layout.setPageSize(QPageSize(QPageSize::A4));
        else if (*paper == "letter" || *paper == "Letter")
            layout.setPageSize(QPageSize(QPageSize::Letter));
        else
            return UsageError("--paper must be A4 or Letter");
    }
    if (parsed.Has("landscape"))
        layout.setOrientation(QPageLayout::Landscape);

    _sFileMeasurement measurement;
    if (const int loaded = LoadMeasurementToRead(g, in, measurement); loaded != ExitOk)
        return loaded;

    // Drawing text needs a GUI application, but never a display. Qt's notes about the desktop it
    // runs without (no runtime folder, ...) are no concern of a report; its errors still show.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Only critical and fatal messages reach stderr; debug, info and warning messages are dropped.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::cerr << "qm4750-cli: " << text.toStdString() << "\n";
    });
    // QGuiApplication keeps references to argc and argv, so they must outlive app. The name is a
    // writable array because argv holds char pointers, and argv ends with a null entry.
    int argc = 1;
    char name[] = "qm4750-cli";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);

    const _sReport report = BuildReport(measurement.Store, measurement.Samples, options);
    TReportTitle title;
    title.FileName = QFileInfo(QString::fromStdString(in.string())).fileName();
    // The creation stamp uses local time to the minute.
    title.Created = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    title.Version = ProgramVersion();
    // A failed PDF write ends with ExitFailure before any picture is drawn.
    if (const FileResult written = WriteReportPdf(out, report, title, layout); !written) {
        std::cerr << "qm4750-cli: " << written.Message << "\n";
        return ExitFailure;
    }
    if (const std::string* folder = parsed.Value("png"); folder != nullptr) {
        int pictures = 0;
        // Pictures are drawn at 1200 by 800, and a failure here also gives ExitFailure even though
        // the PDF has been written.
        if (const FileResult written = WriteReportPictures(*folder, report, QSize(1200, 800), &pictures);
            !written) {
            std::cerr << "qm4750-cli: " << written.Message << "\n";
            return ExitFailure;
        }
    }
    return ExitOk;
}

} // namespace qm
