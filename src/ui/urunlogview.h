#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>

class QPlainTextEdit;
class QPushButton;

namespace qm {

class CRunLog;
struct _sRunLogEntry;

// The Run log tab: every entry of the run log with its date and time, newest at the bottom, and
// "Save as text..." to keep it.
class TRunLogView : public QWidget {
    Q_OBJECT
public:
    TRunLogView(const CRunLog& log, QWidget* parent = nullptr);

    // A new entry of the log (the window passes on the log's listener).
    void Append(const _sRunLogEntry& entry);
    // Asks for a file name and writes the whole log as text.
    void SaveAsText();
    // The text shown, one entry per line.
    QString Text() const;

private:
    const CRunLog& m_log;
    QPlainTextEdit* m_view = nullptr;
    QPushButton* m_save = nullptr;
    QString m_folder;
};

// A status bar pane for a text that may be long: the whole text when it fits, otherwise elided in
// the middle (its beginning and its end stay readable), with the whole text in the tool tip. It
// does not ask the status bar for the text's width. A click on it emits Clicked.
class TElidedPane : public QLabel {
    Q_OBJECT
public:
    explicit TElidedPane(QWidget* parent = nullptr);
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;
    // The text as it is painted at the pane's width now.
    QString ShownText() const;

signals:
    void Clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

} // namespace qm
