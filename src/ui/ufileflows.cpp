#include "ui/ufileflows.h"

#include "files/crecoverykeeper.h"
#include "files/ctelemetrylog.h"
#include "files/urecoveryfile.h"
#include "files/usaveloadfile.h"
#include "sequencer/crunprogress.h"
#include "session/cmeasuresession.h"
#include "ui/uerrorbox.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include <chrono>

namespace qm {

namespace {
// Declined recovery copies kept beside the current one; older ones are removed.
constexpr std::size_t SetAsideCopiesKept = 5;

// Whether name ends in an extension of its own (a dot in the file name part).
bool HasExtension(const QString& name) {
    return !QFileInfo(name).suffix().isEmpty();
}
} // namespace

TFileFlows::TFileFlows(CMeasureSession& session, QWidget* window)
    : QObject(window), m_session(session), m_window(window), m_fileFolder(QDir::currentPath()) {}

void TFileFlows::ShowError(const QString& text) {
    ShowErrorBox(m_window, text);
}

bool TFileFlows::RefuseWhileRunning() {
    return qm::RefuseWhileRunning(m_window, m_session.IsRunning());
}

void TFileFlows::SetFileName(const QString& name) {
    // One place for the name, so that the caption and the report never name different files.
    m_fileName = name;
    emit FileNameChanged(name);
    UpdateWindowTitle();
}

void TFileFlows::UpdateWindowTitle() {
    const QString program = QStringLiteral("QM4750 Application");
    m_window->setWindowTitle(m_fileName.isEmpty()
                                 ? program + QStringLiteral("[*]")
                                 : QFileInfo(m_fileName).fileName() + QStringLiteral("[*] - ") + program);
    m_window->setWindowModified(!m_session.IsSaved());
}

// ---------------------------------------------------------------------------------------------
// Unsaved work

bool TFileFlows::AskSaveDiscardCancel(const QString& question, QMessageBox::StandardButton defaultButton) {
    switch (AskQuestion(m_window, question, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                        defaultButton)) {
        case QMessageBox::Save:
            Save(1);
            // A cancelled or failed save keeps what is in memory (and a run going).
            return m_session.IsSaved();
        case QMessageBox::Discard:
            return true;
        default:
            return false;
    }
}

bool TFileFlows::MayDropUnsaved(const QString& question) {
    // Enter saves: the answer that loses work is never the one taken by a hasty key.
    return m_session.IsSaved() || AskSaveDiscardCancel(question, QMessageBox::Save);
}

bool TFileFlows::MayCloseDuringRun(const _sRunProgress& progress) {
    return AskSaveDiscardCancel(
        QStringLiteral("A measurement is running (%1 of %2 points measured).\n"
                       "Closing the program stops it. Do you want to save the measurement first?")
            .arg(progress.iDone)
            .arg(progress.iTotal),
        QMessageBox::Cancel);
}

// ---------------------------------------------------------------------------------------------
// File menu

void TFileFlows::New() {
    if (RefuseWhileRunning())
        return;
    if (!MayDropUnsaved(QStringLiteral("The current measurement is not saved.\n"
                                       "Do you want to save it before starting a new one?")))
        return;
    if (RefuseWhileRunning())
        return;
    SetFileName(QString());
    emit NewMeasurement();
    // An empty store holds nothing to lose.
    m_session.New();
    emit StoreReplaced();
}

void TFileFlows::Open() {
    if (RefuseWhileRunning())
        return;
    if (!MayDropUnsaved(QStringLiteral("The current measurement is not saved.\n"
                                       "Do you want to save it before opening another one?")))
        return;

    QFileDialog dialog(m_window, QString(), QString(), QStringLiteral("QM4750 binary file (*.q47)"));
    dialog.setObjectName(QStringLiteral("OpenDialog1"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDirectory(m_fileFolder);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // The dialog pumps events: a run may have been started meanwhile.
    if (RefuseWhileRunning())
        return;
    const QString name = dialog.selectedFiles().constFirst();
    m_fileFolder = QFileInfo(name).absolutePath();
    std::string warning;
    const FileResult result = m_session.Open(name.toStdString(), &warning);
    if (!result) {
        ShowError(QString::fromStdString(result.Message));
        return;
    }
    if (!warning.empty()) {
        // The measurement is loaded; only what the file keeps beside it is lost, and saving says so.
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Warning"),
                        QString::fromStdString(warning) +
                            QStringLiteral(".\nThe measurement itself is loaded; saving it writes it without "
                                           "that data."),
                        QMessageBox::Ok, m_window);
        box.setObjectName(QStringLiteral("WarningBox"));
        box.exec();
    }
    // What is in memory now is exactly what is on disk (the session marked it saved).
    SetFileName(name);
    emit NewMeasurement();
    emit StoreReplaced();
}

void TFileFlows::Save(int filterIndex) {
    // Save on a measurement that has its file writes it there; Save As is where another name is chosen.
    if (filterIndex == 1 && !m_fileName.isEmpty()) {
        if (const FileResult result = m_session.Save(m_fileName.toStdString()); !result) {
            ShowError(QString::fromStdString(result.Message) +
                      QStringLiteral("\nUse File > Save As to save the measurement elsewhere."));
            return;
        }
        UpdateWindowTitle();
        return;
    }
    const QStringList filters = {QStringLiteral("QM4750 Binary file (*.q47)"),
                                 QStringLiteral("QM4750 Text file (*.txt)")};
    QFileDialog dialog(m_window);
    dialog.setObjectName(QStringLiteral("SaveDialog1"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDirectory(m_fileFolder);
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.value(filterIndex == 2 ? 1 : 0));
    // Save As starts from the measurement's own name, not from an empty field.
    if (!m_fileName.isEmpty())
        dialog.selectFile(QFileInfo(m_fileName).completeBaseName() +
                          (filterIndex == 2 ? QStringLiteral(".txt") : QStringLiteral(".q47")));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    QString name = dialog.selectedFiles().constFirst();
    m_fileFolder = QFileInfo(name).absolutePath();
    const bool binary = dialog.selectedNameFilter() != filters[1];
    if (!HasExtension(name))
        name += binary ? QStringLiteral(".q47") : QStringLiteral(".txt");

    if (binary) {
        const FileResult result = m_session.Save(name.toStdString());
        if (!result) {
            ShowError(QString::fromStdString(result.Message));
            return;
        }
        SetFileName(name);
    } else {
        // The export cannot be opened again, so the measurement itself stays unsaved.
        const FileResult result = m_session.Export(name.toStdString());
        if (!result)
            ShowError(QString::fromStdString(result.Message));
    }
}

// ---------------------------------------------------------------------------------------------
// Telemetry and run logs

void TFileFlows::EnableTelemetryLog(const std::filesystem::path& folder) {
    constexpr std::size_t LogsKept = 20;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::int64_t now = m_session.LogNowMs();
    RemoveOldLogs(folder, "qm4750-telemetry-", LogsKept - 1);
    RemoveOldLogs(folder, "qm4750-runlog-", LogsKept - 1);
    // A second window started in the same second gets names of its own instead of replacing these.
    std::string suffix;
    for (int n = 2;
         n < 100 && std::filesystem::exists(
                        folder / TelemetryLogName("qm4750-telemetry-", now, (suffix + ".csv").c_str()), ec);
         ++n)
        suffix = "-" + std::to_string(n);
    // The run log's file first, so that it names the telemetry log.
    FileResult opened = m_session.RunLog().SetFile(
        folder / TelemetryLogName("qm4750-runlog-", now, (suffix + ".txt").c_str()));
    if (opened)
        opened = m_session.EnableTelemetryLog(
            folder / TelemetryLogName("qm4750-telemetry-", now, (suffix + ".csv").c_str()));
    if (!opened)
        ShowError(QString::fromStdString(opened.Message) +
                  QStringLiteral("\nThe temperature history is kept in memory only."));
}

void TFileFlows::ExportTelemetryLog() {
    const CTelemetryLog& log = m_session.TelemetryLog();
    if (log.File().empty()) {
        ShowError(QStringLiteral("No telemetry log is kept in this window."));
        return;
    }
    QFileDialog dialog(m_window, QStringLiteral("Export telemetry log"), m_fileFolder,
                       QStringLiteral("CSV file (*.csv)"));
    dialog.setObjectName(QStringLiteral("ExportTelemetryDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    QString name = dialog.selectedFiles().constFirst();
    if (!HasExtension(name))
        name += QStringLiteral(".csv");
    m_fileFolder = QFileInfo(name).absolutePath();
    if (const FileResult exported = qm::ExportTelemetryLog(log.File(), name.toStdString()); !exported)
        ShowError(QString::fromStdString(exported.Message));
}

// ---------------------------------------------------------------------------------------------
// Recovery copy

void TFileFlows::EnableRecovery(const std::filesystem::path& file) {
    // One window keeps one recovery copy: a second window beside it keeps none rather than
    // overwrite the first one's.
    if (const FileResult locked = m_session.EnableRecovery(file, kfRecoveryCopy, true); !locked)
        ShowError(QStringLiteral("This window keeps no recovery copy: %1.")
                      .arg(QString::fromStdString(locked.Message)));
}

QString TFileFlows::DescribeRecoveryCopy(const std::filesystem::path& file) const {
    _sRecoverySummary summary;
    if (!SummarizeRecoveryFile(file, summary))
        return QString();
    const QString when = QFileInfo(QString::fromStdString(file.string()))
                             .lastModified()
                             .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    if (summary.iTemperatures == 0)
        return QStringLiteral("\n(no reference temperatures, last kept %1)").arg(when);
    return QStringLiteral("\n%1 reference temperatures from %2 K to %3 K, %4 of %5 points measured, "
                          "last kept %6.")
        .arg(summary.iTemperatures)
        .arg(summary.dTrefMin, 0, 'f', 2)
        .arg(summary.dTrefMax, 0, 'f', 2)
        .arg(summary.iMeasured)
        .arg(summary.iPoints)
        .arg(when);
}

bool TFileFlows::OfferRecovery() {
    if (!m_session.Recovery())
        return false;
    const std::filesystem::path file = m_session.Recovery()->File();
    std::error_code ec;
    if (!std::filesystem::exists(file, ec))
        return false;
    // Which measurement, from when and how far it got, so that the operator knows what is offered.
    const bool restore =
        AskQuestion(m_window, QStringLiteral("A measurement of an earlier session was not saved.%1\n"
                                             "Do you want to restore it?")
                                  .arg(DescribeRecoveryCopy(file))) == QMessageBox::Yes;
    if (restore) {
        const FileResult result = m_session.RestoreRecovery();
        if (result) {
            SetFileName(QString());
            emit StoreReplaced();
            UpdateWindowTitle();
            return true;
        }
        ShowError(QString::fromStdString(result.Message));
    }
    // Declined or damaged: kept under its time stamp, out of the way of the next copy.
    std::filesystem::path aside;
    const FileResult moved = SetRecoveryFileAside(file, std::chrono::system_clock::now(), aside);
    if (!moved)
        ShowError(QString::fromStdString(moved.Message));
    else
        RemoveOldSetAsideCopies(file, SetAsideCopiesKept);
    return false;
}

} // namespace qm
