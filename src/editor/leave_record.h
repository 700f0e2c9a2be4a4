#pragma once
#include "desk/desk.h"
// The question before leaving the shown record. The bindings and the key table wrap it around
// every action that leaves or reloads the record; the team's panel of the same book asks it
// before the record picked there is shown. It only calls down (the save, the baseline, the
// detail view), so nothing that asks it is called back.

// With unsaved edits, asks "当前记录已修改，是否保存？". 是 saves them to that record (true
// once saved), 否 drops them (true), 取消 stays (false). True at once when nothing was edited.
// Nothing is sent while the question is open.
bool leaveRecord(Desk& d);

// An action that leaves the record, run only once leaveRecord agrees.
template <DeskAction Then>
void afterLeavingRecord(Desk& d) {
  if (leaveRecord(d)) Then(d);
}

// The grid's focused-row-changed: the grid has moved on already. Once leaveRecord agrees, the
// detail view shows the new row; when the operator stays with the edits, the grid moves back.
void showFocusedRow(Desk& d);
