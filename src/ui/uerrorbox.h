#pragma once

#include <QMessageBox>
#include <QString>

namespace qm {

// The program's message boxes. Tests find them by their object names.

// The error box: titled "Error", the error icon and OK; modal over parent.
inline void ShowErrorBox(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), text, QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("ErrorBox"));
    box.exec();
}

// The same box for news that comes while the window goes on working (a run the program stopped
// itself): shown over parent without waiting for OK, so the acquisition keeps running meanwhile.
inline void ShowErrorBoxLater(QWidget* parent, const QString& text) {
    auto* box =
        new QMessageBox(QMessageBox::Critical, QStringLiteral("Error"), text, QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("ErrorBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// A question with the answers of buttons, modal over parent; defaultButton is what Enter answers
// (never the one that loses work).
inline QMessageBox::StandardButton AskQuestion(QWidget* parent, const QString& text,
                                               QMessageBox::StandardButtons buttons,
                                               QMessageBox::StandardButton defaultButton) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Question?"), text, buttons, parent);
    box.setObjectName(QStringLiteral("QuestionBox"));
    box.setDefaultButton(defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

// A Yes/No question; No is the default where Yes loses work.
inline QMessageBox::StandardButton AskQuestion(QWidget* parent, const QString& text,
                                               QMessageBox::StandardButton defaultButton = QMessageBox::Yes) {
    return AskQuestion(parent, text, QMessageBox::Yes | QMessageBox::No, defaultButton);
}

// Refuses an action that would move the indexes a running sequencer holds: says so over parent and
// returns true while running.
inline bool RefuseWhileRunning(QWidget* parent, bool running) {
    if (!running)
        return false;
    ShowErrorBox(parent, QStringLiteral("The measuring process is running.\nStop it first."));
    return true;
}

} // namespace qm
