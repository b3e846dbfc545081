#pragma once

#include <QString>

class QWidget;

namespace qm {

class GlobalValue;

// The text of Help > About: the program's version and where its files are (the settings file in
// use, the stored sample list beside it, the recovery copy), so that an operator can find them.
QString AboutText(const GlobalValue& global);

// Shows AboutText in a message box.
void ShowAboutBox(QWidget* parent, const GlobalValue& global);

} // namespace qm
