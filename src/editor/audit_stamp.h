#pragma once
// A change of the audit state, whichever road it takes (组合框3's list, Ctrl+1..6, or a state
// typed into 组合框3 and saved with 修改记录): the record's audit state and date, stamped
// guarded.
#include <optional>
#include <vector>

#include "core/stamp/stamp_text.h"
#include "core/statements/record_layout.h"
#include "core/text/text.h"
#include "desk/desk.h"

struct ChangeTexts;

// The reason for a rejection, from the site's list or typed; nullopt when the operator cancels.
// One the history cannot hold is refused in the question, before anything is sent.
std::optional<Text> rejectReason(Desk& d);

// Stamps the picked state with the time now. Sends nothing and says "未选择记录" while no
// record is shown; asks before stamping a record another desk holds, and over another
// operator's decision.
void stampAudit(Desk& d);

// A save whose audit state was typed: the state typed (typed[AuditStateColumn]) is stamped as
// a pick is, and the other edited fields (`edits`, no audit column; their texts in `typed`)
// are saved with it in one transaction, the fields first. An approval that comes with an edit
// of the content is refused under four eyes (it would approve the operator's own change), as
// is one after the operator's own last change; nothing is sent then, nor when the operator
// cancels a question. True once written; on failure the edits stay in their boxes.
bool saveTypedState(Desk& d, const std::vector<RecordColumn>& edits, const RecordFields& typed,
                    const ChangeTexts& texts);
