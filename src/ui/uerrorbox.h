#pragma once

#include <QMessageBox>
#include <QString>

// The program's error box: titled "Error", the error icon and OK; modal over parent. Tests find it
// by its object name.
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
