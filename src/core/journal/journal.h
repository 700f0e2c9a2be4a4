#pragma once
// The journal of deleted records: before a record is deleted, the whole row is written to a
// file of its own under $XDG_DATA_HOME/bookaudit (~/.local/share/bookaudit by default) and
// synced to disk, so that it outlives the window, the program and a kill. Each file is one SQL
// INSERT of hex literals that the mariadb client alone can replay under any sql_mode; a record
// too large for one statement is an INSERT and UPDATEs that append the rest, in one transaction
// (core/statements/change_statements.h). A restored entry stays, marked as restored.
#include <optional>
#include <string>
#include <vector>

#include "core/statements/record_layout.h"
#include "core/text/text.h"

struct JournalEntry {
  std::string path;
  StoredRecord record;
  Text deletedAt;  // local time, as "YYYY-MM-DD HH:MM:SS"
  bool restored = false;
  // The Did a restore under a new Did was given before its commit, when one was tried: a
  // restore whose outcome was not known is looked for there.
  std::optional<Text> restoringAs;
};

// The folder of the journal; "" when neither XDG_DATA_HOME nor HOME says where it is.
std::string journalFolder();

// Writes one entry per record and syncs each to disk, naming the files in `paths`; false when
// any could not be written (then none is kept, and nothing may be deleted).
bool journalDeleted(const std::vector<StoredRecord>& records, const Text& deletedAt,
                    std::vector<std::string>& paths);
// Takes back the entries of a delete that did not happen.
void withdrawEntries(const std::vector<std::string>& paths);

// Every entry of the journal, newest first. A file that does not read as a whole entry (cut
// short, a line that does not parse, a split entry without its COMMIT) is no entry: its path
// goes to `damaged`, newest first.
std::vector<JournalEntry> journalEntries(std::vector<std::string>* damaged = nullptr);

// Marks the entry as restored (a line added to its file), synced.
bool markRestored(const JournalEntry& entry, const Text& restoredAt);
// Notes the Did a restore under a new Did is about to commit under (a line added), synced.
bool markRestoringAs(const JournalEntry& entry, const Text& did);
