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
