#pragma once
// The watch on the shown record: while a record is shown, another window's change of it (any
// client's: the server's triggers write every change into the history) is told within two
// seconds in the bar over the grid: which fields, who, when. What the operator typed is left
// alone until F6 or a click on the bar shows the record as it is now.
#include "desk/desk.h"

// How often the watch reads, in milliseconds: a change is told at most one period and one
// read after its commit, within two seconds.
inline constexpr int kWatchPeriodMs = 1500;
// Reads failed in a row before the bar says so (a server restarting, a move to another node
// is quietly over within them).
inline constexpr int kWatchFailuresTold = 4;

// Starts the watch when the team's features are on (the history is there); nothing otherwise.
void startRecordWatch(Desk& d);
// One read of the watch: the shown record's events after those already seen, through the
// history's (Did, Id) key, on the second connection; the record's row by its key when
// something new is there. Skipped while the window waits (a listing, a call to the server, an
// action) or a read is still out.
void watchShownRecord(Desk& d);
// F6 and a click on the bar: the record as the server holds it now. A field the operator has
// not edited takes the new value; one edited here and changed there keeps the operator's text
// and its old baseline, so the save's conflict box asks about it; the bar names it meanwhile.
// The grid row and the caption's holder follow.
void showRecordAsNow(Desk& d);
