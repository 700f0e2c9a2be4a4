#pragma once
// The team's progress (Ctrl+P): the records in each audit state as a chart, and each
// operator's day from the history table, in a window beside the main one.
#include "desk/desk.h"

// Opens the progress window at once with the figures last read and their time, and reads them
// afresh in the background; 刷新 reads again (a question still on its way is given up first)
// and closing the window gives up its question.
void showTeamProgress(Desk& d);
