/*
 * Shows the run log as read-only lines and saves it to a text file. It also provides a clickable
 * status bar label that elides its text in the middle. TRunLogView fills its view from the log's
 * entries once at construction, then takes each new entry through Append. Saving writes the log's
 * own text, not the lines the view holds.
 */
#include "ui/urunlogview.h"

#include "base/uatomicfile.h"
#include "session/crunlog.h"
#include "ui/uerrorbox.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace qm {

TRunLogView::TRunLogView(const CRunLog& log, QWidget* parent)
    : QWidget(parent), m_log(log), m_folder(QDir::currentPath()) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    m_view = new QPlainTextEdit(this);
    m_view->setObjectName(QStringLiteral("RunLogView"));
    m_view->setReadOnly(true);
    m_view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // The view holds at most as many lines as the log keeps entries; older lines are dropped from
    // the top.
    m_view->setMaximumBlockCount(static_cast<int>(CRunLog::kMaxEntries));
    m_view->setToolTip(QStringLiteral("What happened while the program ran, with its date and time"));
    column->addWidget(m_view, 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    m_save = new QPushButton(QStringLiteral("Save as text..."), this);
    m_save->setObjectName(QStringLiteral("RunLogSave"));
    m_save->setToolTip(QStringLiteral("Write the whole run log to a text file"));
    connect(m_save, &QPushButton::clicked, this, &TRunLogView::SaveAsText);
    row->addWidget(m_save);
    column->addLayout(row);
    for (const _sRunLogEntry& entry : m_log.Entries())
        Append(entry);
}

void TRunLogView::Append(const _sRunLogEntry& entry) {
    // Follows the end only when the operator is there already, so that reading back is not disturbed.
    QScrollBar* bar = m_view->verticalScrollBar();
    // Read before appending, because the appended line raises the scroll bar's maximum.
    const bool atEnd = bar->value() == bar->maximum();
    m_view->appendPlainText(QString::fromStdString(CRunLog::FormatEntry(entry)));
    if (atEnd)
        bar->setValue(bar->maximum());
}

QString TRunLogView::Text() const {
    return m_view->toPlainText();
}

void TRunLogView::SaveAsText() {
    // The dialog opens in the folder last saved to, which is the working directory until the first
    // save.
    QFileDialog dialog(this, QStringLiteral("Save run log"), m_folder, QStringLiteral("Text file (*.txt)"));
    dialog.setObjectName(QStringLiteral("RunLogSaveDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString name = dialog.selectedFiles().constFirst();
    // The folder is remembered even if the write then fails.
    m_folder = QFileInfo(name).absolutePath();
    if (const FileResult written = WriteFileAtomically(name.toStdString(), m_log.Text()); !written)
        ShowErrorBox(this, QString::fromStdString(written.Message));
}

TElidedPane::TElidedPane(QWidget* parent) : QLabel(parent) {
    setCursor(Qt::PointingHandCursor);
}

// The minimum width is the width of "..." plus the left and right margins and the frame on both
// sides, so the pane can shrink to the ellipsis alone.
QSize TElidedPane::minimumSizeHint() const {
    const QMargins m = contentsMargins();
    return {fontMetrics().horizontalAdvance(QStringLiteral("...")) + m.left() + m.right() + 2 * frameWidth(),
            QLabel::minimumSizeHint().height()};
}

// Asking for no more than the minimum leaves the status bar to decide the width. The text is then
// elided to whatever width it gets.
QSize TElidedPane::sizeHint() const {
    return minimumSizeHint();
}

QString TElidedPane::ShownText() const {
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
}

void TElidedPane::paintEvent(QPaintEvent* event) {
    // Only the frame is drawn here. Skipping QLabel's own painting keeps the full text from being
    // drawn under the elided one.
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(contentsRect(), Qt::AlignVCenter | Qt::AlignLeft, ShownText());
}

void TElidedPane::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        emit Clicked();
    // The press still goes on to QLabel's default handling.
    QLabel::mousePressEvent(event);
}

} // namespace qm
