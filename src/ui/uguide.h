#pragma once

#include <QString>

#include <initializer_list>
#include <utility>

class QWidget;

namespace qm {

// The operator's guide of Help > Operator's guide (F1): the README's sections on the window and on
// reports, built into the program so that the guide and the README never tell different stories.
QString OperatorGuideMarkdown();
// Shows the guide beside the window (not modal: the window can be used while it is open); a second
// call raises the guide already open.
void ShowOperatorGuide(QWidget* parent);

// Gives each child of root named in tips (object name, text) its tool tip.
void SetToolTips(QWidget* root, std::initializer_list<std::pair<const char*, const char*>> tips);

} // namespace qm
