/*
 * Shows the README's window section, held in the program's resources, as a non-modal guide dialog
 * with one per parent, and sets tool tips on widgets found by their object name.
 */
#include "ui/uguide.h"

#include <QDialog>
#include <QFile>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace qm {

QString OperatorGuideMarkdown() {
    QFile file(QStringLiteral(":/README.md"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("The operator's guide is missing from this build of the program.");
    const QString readme = QString::fromUtf8(file.readAll());
    // From the window's section up to the settings file's: using the window, reports and pictures.
    const qsizetype begin = readme.indexOf(QStringLiteral("## Using the window"));
    // The leading newline keeps a mid-line mention from matching; a missing end (-1) or one before
    // begin makes mid run to the end of the text.
    const qsizetype end = readme.indexOf(QStringLiteral("\n## Settings file"));
    // Without the window's heading the whole README is shown rather than nothing.
    if (begin < 0)
        return readme;
    return QStringLiteral("# QM4750 Application: operator's guide\n\n") +
           readme.mid(begin, end > begin ? end - begin : -1);
}

void ShowOperatorGuide(QWidget* parent) {
    // The open guide is found by object name among parent's children, so each parent holds one;
    // with no parent every call builds a new dialog.
    if (auto* open = parent ? parent->findChild<QDialog*>(QStringLiteral("OperatorGuide")) : nullptr) {
        open->show();
        open->raise();
        open->activateWindow();
        return;
    }
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("OperatorGuide"));
    dialog->setWindowTitle(QStringLiteral("QM4750 Application: operator's guide"));
    // Deleted on close, so the next call after closing finds nothing and builds the guide afresh.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    auto* text = new QTextBrowser(dialog);
    text->setObjectName(QStringLiteral("OperatorGuideText"));
    text->setMarkdown(OperatorGuideMarkdown());
    layout->addWidget(text);
    auto* close = new QPushButton(QStringLiteral("Close"), dialog);
    close->setToolTip(QStringLiteral("Close the guide"));
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::close);
    layout->addWidget(close, 0, Qt::AlignRight);
    dialog->resize(720, 640);
    dialog->show();
}

void SetToolTips(QWidget* root, std::initializer_list<std::pair<const char*, const char*>> tips) {
    // Every child matching a name gets the tip, not just the first; a name with no match is passed
    // over silently.
    for (const auto& [name, tip] : tips)
        for (QWidget* widget : root->findChildren<QWidget*>(QLatin1String(name)))
            widget->setToolTip(QLatin1String(tip));
}

} // namespace qm
