#pragma once
// The safety net under the delete: the last deleted records are kept in memory, whole and byte
// for byte, so that a mistaken answer to the delete question can be taken back. Nothing is
// written to disk; the records live as long as the process.
#include <cstddef>
#include <vector>

#include "browser/record_layout.h"
#include "platform/text.h"

// One deleted record, exactly as stored.
using DeletedRecord = StoredRecord;

// How many deleted records are kept; the oldest goes first.
inline constexpr std::size_t kKeptDeletedRecords = 50;

// Reads every row the delete of this key would remove; false when the read failed (and then
// nothing may be deleted).
bool readSnapshot(const Text& key, std::vector<DeletedRecord>& rows);
// Keeps the rows of a delete: all of them when the server ran it; when it refused it (which
// may also be a reply lost after the DELETE ran), those no longer in the table.
void keepDeleted(const std::vector<DeletedRecord>& rows, bool deleteRan);
std::size_t deletedRecordCount();
void forgetDeletedRecords();

// Ctrl+Alt+Z: after a question naming it, puts back the most recently deleted record not yet
// restored, with its own Did, then searches and shows it if it is listed.
void restoreRecord();
