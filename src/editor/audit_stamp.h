#pragma once
// An audit pick (组合框3, Ctrl+1..6): the record's audit state and date, stamped guarded.
#include "core/text/text.h"
#include "desk/desk.h"
#include "editor/stamp_text.h"

// Stamps the picked state with the time now. Sends nothing and says "未选择记录" while no
// record is shown; asks before stamping over another operator's decision.
void stampAudit(Desk& d);
