#pragma once
#include "desk/desk.h"
// 删除记录 (Delete in the grid): the shown record, asked first and journaled before it goes.

// Sends nothing and says "未选择记录" while no record is shown; tells the operator when the
// server refused the delete or found no record. The whole record is written to the journal on
// disk first (a record that cannot be read or journaled is not deleted), and the search runs
// afterwards in every case, so the grid shows what the table holds.
void deleteRecord(Desk& d);
