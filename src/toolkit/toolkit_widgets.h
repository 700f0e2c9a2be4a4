#pragma once
// The widgets behind the controls. Not for use outside the toolkit.
#include <QWidget>

#include "toolkit/toolkit_internal.h"

namespace toolkit_internal {

// Makes the widget of a control as its definition says, with the control's events wired in.
QWidget* makeWidget(Control* c, const ControlDef& def, QWidget* parent);
// Gives a combo box its list, its current item and its dropped list's size.
void fillComboList(Control* c, const ControlDef& def);

}  // namespace toolkit_internal
