#pragma once
// The safety net under the delete: every deleted record is first written to the journal on
// disk (core/journal/journal.h), whole and byte for byte, so that a mistaken answer to the delete
// question can be taken back, also after the program ended or was killed.
#include <cstddef>
#include <optional>
#include <vector>

#include "core/statements/record_layout.h"
#include "core/text/text.h"
#include "desk/desk.h"

// One deleted record, exactly as stored.
using DeletedRecord = StoredRecord;

// Reads every row the delete of this key would remove; false when the read failed (and then
// nothing may be deleted).
bool readSnapshot(Desk& d, const Text& key, std::vector<DeletedRecord>& rows);
// Whether a record with this Did is in the table; nullopt when the server could not tell.
std::optional<bool> didTaken(Desk& d, const Text& did);
// Journaled deletes not yet restored.
std::size_t deletedRecordCount();

// Ctrl+Alt+Z: offers the journaled deletes not yet restored, newest first, one question each
// (是 restores it, 否 offers the next older one, 取消 stops). A restored record gets its own
// Did back; when that Did is taken meanwhile, it is never overwritten: the operator is told,
// and it goes in under a new Did only if the operator agrees. Then the listing is searched
// again and shows it if it is listed. The search replaces the shown record, so the key asks
// the question before leaving it first (editor/leave_record.h).
void restoreRecord(Desk& d);
