#pragma once
#include <vector>

#include "platform/toolkit.h"

// The keys of an operator's review loop: each does what its mouse path does, through the same
// action. Rows of the bindings table (window keys of MainWindow and the grid's Delete).
const std::vector<Binding>& reviewKeyBindings();

// Names each button's key in its tooltip.
void setKeyTooltips();

// F1: the list of these keys.
void showKeyList();
