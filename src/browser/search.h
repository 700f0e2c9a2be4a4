#pragma once
#include "core/text/text.h"
#include "desk/desk.h"

// The search statement for the current filter texts.
Text searchStatement(Desk& d);
// Lists the first 100 records matching the three filters.
void runSearch(Desk& d);
