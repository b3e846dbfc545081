#pragma once

#include <QMessageBox>
#include <QObject>
#include <QString>

#include <filesystem>

namespace qm {

class CMeasureSession;
struct _sRunProgress;

// The window's file flows: File > New, Open, Save, Save As (with the results export), Export
// telemetry log, the recovery copy and the question it asks at start-up, the telemetry and run
// logs' files, and the caption that names the measurement's file and marks unsaved changes. Every
// question that could lose unsaved work offers to save first.
class TFileFlows : public QObject {
    Q_OBJECT
public:
    // window carries the caption and is the parent of the dialogs.
    TFileFlows(CMeasureSession& session, QWidget* window);

    void New();
    void Open();
    // 1: Save (to the measurement's file when it has one, else asks with the measurement file
    // preselected); 2: Save As (asks, the results export preselected).
    void Save(int filterIndex);
    // Asks for a name and copies the temperature log there as CSV.
    void ExportTelemetryLog();
    // The temperature log is kept in folder (a new file per program start; older ones are removed
    // beyond a few).
    void EnableTelemetryLog(const std::filesystem::path& folder);

    // Keeps file up to date with the measurement while it has unsaved changes, so that a crash
    // loses nothing that was stored.
    void EnableRecovery(const std::filesystem::path& file);
    // When a copy from an earlier session is there, asks whether to restore it. Yes restores it
    // (true); No, or a damaged copy, sets the copy aside under a time-stamped name.
    bool OfferRecovery();

    // True when nothing is unsaved, or the operator saves (and the save succeeds) or discards;
    // Cancel keeps everything as it is.
    bool MayDropUnsaved(const QString& question);
    // Closing while a run is going on: says so and offers to save first. False: stay open.
    bool MayCloseDuringRun(const _sRunProgress& progress);

    // The measurement file the store was last opened from or saved to; empty for none.
    const QString& CurrentFile() const { return m_fileName; }
    // The caption: the file's name and, while something is unsaved, the usual mark.
    void UpdateWindowTitle();

signals:
    // The measurement's file changed (empty: none).
    void FileNameChanged(const QString& name);
    // New or Open begins a new measurement: nothing is to be said about a run yet.
    void NewMeasurement();
    // The store was replaced (New, Open, a restored copy): everything that shows it follows.
    void StoreReplaced();

private:
    // Asks Save / Discard / Cancel; true when the caller may go on (saved, or discarded).
    bool AskSaveDiscardCancel(const QString& question, QMessageBox::StandardButton defaultButton);
    // Which measurement the recovery copy holds, from when and how far it got (empty when it
    // cannot be read).
    QString DescribeRecoveryCopy(const std::filesystem::path& file) const;
    void SetFileName(const QString& name);
    bool RefuseWhileRunning();
    void ShowError(const QString& text);

    CMeasureSession& m_session;
    QWidget* m_window;
    QString m_fileName;
    // The file dialogs open where the last file was opened or saved.
    QString m_fileFolder;
};

} // namespace qm
