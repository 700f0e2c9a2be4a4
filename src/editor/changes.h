#pragma once
#include "platform/clock.h"
#include "platform/text.h"

// The audit stamp: year-MM-DD H:M:S (month and day two digits, the rest without padding).
Text auditStamp(const LocalTime& t);

// The UPDATE of the shown record from the detail controls, every value escaped.
Text updateStatement();
// Each change action sends nothing and says "未选择记录" while no record is shown (empty key),
// and tells the operator when the server refused its statement or found no record to change.
// The delete runs the search afterwards in every case, so the grid shows what the table holds.
void updateRecord();
void stampAudit();
void deleteRecord();

// Before anything that leaves the shown record or reloads it: with unsaved edits, asks
// "当前记录已修改，是否保存？". 是 saves them to that record (true once saved), 否 drops them
// (true), 取消 stays (false). True at once when nothing was edited. Nothing is sent while the
// question is open.
bool leaveRecord();
// An action that leaves the record, run only once leaveRecord agrees.
template <void (*Then)()>
void afterLeavingRecord() {
  if (leaveRecord()) Then();
}
