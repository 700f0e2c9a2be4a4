#pragma once
// 修改记录 (Ctrl+S): the operator's edits of the shown record, saved guarded.
#include "core/text/text.h"
#include "desk/desk.h"

// The UPDATE of the shown record from the detail controls, every value escaped.
Text updateStatement(Desk& d);
// Sends nothing and says "未选择记录" while no record is shown, "记录未修改" with nothing
// edited; tells the operator when the server refused the save or found no record.
void updateRecord(Desk& d);
// Saves the edits of the shown record, guarded, showing a conflict first; true once written.
// On failure or a cancelled conflict the edits stay in their boxes.
bool saveEdits(Desk& d);
