/*
 * Builds the rich text of the About box and shows it. AboutText escapes each path before placing
 * it into HTML, adds a note when the settings file does not exist yet, and uses a fixed phrase
 * when no recovery folder is known. ShowAboutBox puts that text into a modal information box whose
 * text the mouse can select.
 */
#include "ui/uaboutbox.h"

#include "files/urecoveryfile.h"
#include "model/uglobal.h"
#include "ui/uselsampledialog.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace qm {

namespace {
// The text is rich text, so characters such as < or & in a path are escaped to show literally.
QString PathText(const std::filesystem::path& path) {
    return QString::fromStdString(path.string()).toHtmlEscaped();
}
} // namespace

QString AboutText(const GlobalValue& global) {
    std::error_code ec;
    // With the error_code overload a failing check returns false instead of throwing, so the
    // defaults note appears.
    const bool settingsThere = std::filesystem::exists(global.IniPath(), ec);
    const std::filesystem::path recoveryFolder = DefaultRecoveryFolder();
    QString text = QStringLiteral("<p><b>QM4750 Application %1</b></p>"
                                  "<p>Control and evaluation of the QM4750 thermoelectric measurement "
                                  "instrument.</p>")
                       .arg(QCoreApplication::applicationVersion().toHtmlEscaped());
    text += QStringLiteral("<p>Settings file: %1%2<br>Stored sample list: %3<br>Recovery copy: %4</p>")
                .arg(PathText(global.IniPath()),
                     settingsThere ? QString() : QStringLiteral(" (no file yet: the defaults are in force)"),
                     PathText(CStoredSampleList::DefaultPath()),
                     recoveryFolder.empty() ? QStringLiteral("none (no home folder)")
                                            : PathText(RecoveryFilePath(recoveryFolder)));
    return text;
}

void ShowAboutBox(QWidget* parent, const GlobalValue& global) {
    QMessageBox box(QMessageBox::Information, QStringLiteral("About QM4750 Application"), AboutText(global),
                    QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("AboutBox"));
    box.setTextFormat(Qt::RichText);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    box.exec();
}

} // namespace qm
