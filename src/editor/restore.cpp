#include "editor/restore.h"

#include "browser/grid.h"
#include "browser/search.h"
#include "core/db/db.h"
#include "core/journal/journal.h"
#include "core/stamp/stamp_text.h"
#include "core/statements/change_statements.h"
#include "core/text/gbk.h"
#include "desk/schedule.h"
#include "editor/change_texts.h"
#include "editor/team_events.h"
#include "toolkit/clock.h"
#include "toolkit/toolkit.h"

std::optional<bool> didTaken(Desk& d, const Text& did) {
  if (!dbExecute(d.db, d.DbHandle, didTakenStatementFor(dbEscape(d.db, d.DbHandle, did))))
    return std::nullopt;
  const ResultHandle r = dbStoreResult(d.db, d.DbHandle);
  if (!r) return std::nullopt;
  const bool taken = dbRowCount(d.db, r) > 0;
  dbFreeResult(d.db, r);
  return taken;
}

namespace {

// Makes the grid row of this Did the current one, if the listing has it.
void showListed(Desk& d, const Text& did) {
  for (int row = 0; row < d.window.gridRowCount(kGrid); ++row) {
    if (d.window.gridCell(kGrid, row, DidColumn) == did) {
      if (d.window.gridCurrentRow(kGrid) != row) d.window.gridSetCurrentRow(kGrid, row);
      return;
    }
  }
}

// The Did the server gave the last INSERT; empty when it could not be read.
Text lastInsertedDid(Desk& d) {
  Text did;
  if (dbExecute(d.db, d.DbHandle, Text::ascii("select LAST_INSERT_ID()"))) {
    const ResultHandle r = dbStoreResult(d.db, d.DbHandle);
    std::optional<Text> value;
    if (r && dbReadValue(d.db, r, 0, value) && value) did = *value;
    dbFreeResult(d.db, r);
  }
  return did;
}

// What the table holds under a Did, against a journaled record.
enum class Held {
  Nothing,
  Same,        // a record byte for byte the journaled one: it is back
  Other,       // another record
  Unreadable,  // the server could not tell
};

// The journaled record as it would be under this Did.
DeletedRecord recordUnder(const JournalEntry& entry, const Text& did) {
  DeletedRecord record = entry.record;
  record[DidColumn] = did;
  return record;
}

Held heldUnder(Desk& d, const DeletedRecord& record) {
  std::vector<DeletedRecord> rows;
  if (!readSnapshot(d, record[DidColumn].value_or(Text()), rows)) return Held::Unreadable;
  if (rows.empty()) return Held::Nothing;
  return rows.size() == 1 && rows[0] == record ? Held::Same : Held::Other;
}

// The Did an entry goes back under: its own, or the new one a restore under a new Did was
// given, which a retry keeps so that the key refuses a second copy.
Text targetDid(const JournalEntry& entry) {
  return entry.restoringAs.value_or(entry.record[DidColumn].value_or(Text()));
}

enum class Outcome { Restored, Refused, EventRefused, Unknown };

// Runs the statements of a restore in the open transaction and commits it; a failure before
// the commit rolls it back (a lost session rolls back on the server by itself).
// A statement whose reply never came may have run.
Outcome outcomeOf(const DbOutcome& sent) {
  return sent ? Outcome::Restored : sent.replyLost ? Outcome::Unknown : Outcome::Refused;
}

// The restore's event goes last, before the COMMIT: without it the record is not put back.
// The server's triggers write theirs with each statement, told that they are a restore
// (`beginRestore`).
Outcome commitRestore(Desk& d, const std::vector<Text>& statements, const Text& did) {
  for (const Text& statement : statements) {
    if (const DbOutcome sent = dbExecute(d.db, d.DbHandle, statement); !sent) {
      endChange(d.db, d.DbHandle, d.team.writer, sent.error);
      dbExecute(d.db, d.DbHandle, rollbackStatement());
      return historyRefused(d.team.writer, sent) ? Outcome::EventRefused : Outcome::Refused;
    }
  }
  if (const DbOutcome ended = endChange(d.db, d.DbHandle, d.team.writer); !ended) {
    if (ended.error < kDbClientErrors) dbExecute(d.db, d.DbHandle, rollbackStatement());
    return Outcome::Refused;
  }
  if (const DbOutcome event = writeTeamEvents(d, {teamEvent(d, did, TeamAction::Restore)});
      !event) {
    dbExecute(d.db, d.DbHandle, rollbackStatement());
    return event.error < kDbClientErrors ? Outcome::EventRefused : Outcome::Refused;
  }
  return outcomeOf(dbExecute(d.db, d.DbHandle, commitStatement()));
}

// Begins the restore's transaction and tells the server's triggers that what follows is a
// restore; false when either was refused (the transaction then rolled back).
bool beginRestore(Desk& d) {
  if (!dbExecute(d.db, d.DbHandle, beginStatement())) return false;
  if (announceChange(d.db, d.DbHandle, d.team.writer, TeamAction::Restore)) return true;
  dbExecute(d.db, d.DbHandle, rollbackStatement());
  return false;
}

// Puts the record back under `did`: one INSERT when it fits a statement and has no event to go
// with it, else in one transaction (the split form, the event).
Outcome insertUnder(Desk& d, const DeletedRecord& record, const Text& did) {
  if (!journalNeedsSplit(record) && !d.team.on) {
    return outcomeOf(dbExecute(d.db, d.DbHandle, journalInsertFor(record, true)));
  }
  if (!beginRestore(d)) return Outcome::Refused;
  if (!journalNeedsSplit(record)) return commitRestore(d, {journalInsertFor(record, true)}, did);
  std::vector<Text> statements{journalHeadInsertFor(record, true)};
  for (Text& append : journalAppendsFor(record, did)) statements.push_back(std::move(append));
  return commitRestore(d, statements, did);
}

// Puts the record back under a Did the server gives it. The Did is read inside the transaction
// and noted in the journal before the commit, so that a commit whose reply is lost can be
// looked for under it, and a retry goes to that Did, where the key refuses a second copy.
Outcome insertUnderNewDid(Desk& d, const JournalEntry& entry, Text& did) {
  const DeletedRecord& record = entry.record;
  if (!beginRestore(d)) return Outcome::Refused;
  const bool split = journalNeedsSplit(record);
  const DbOutcome head =
      dbExecute(d.db, d.DbHandle,
                split ? journalHeadInsertFor(record, false) : journalInsertFor(record, false));
  if (!head || (did = lastInsertedDid(d)).empty() || !markRestoringAs(entry, did)) {
    endChange(d.db, d.DbHandle, d.team.writer, head.error);
    dbExecute(d.db, d.DbHandle, rollbackStatement());
    return historyRefused(d.team.writer, head) ? Outcome::EventRefused : Outcome::Refused;
  }
  return commitRestore(d, split ? journalAppendsFor(record, did) : std::vector<Text>{}, did);
}

// Puts one journaled record back; true when it is in the table again. `held` is what its
// target Did holds.
bool restoreEntry(Desk& d, const JournalEntry& entry, Held held) {
  Text did = targetDid(entry);
  Outcome outcome;
  if (held == Held::Other) {
    const Text question =
        gbk("序号 ") + did + gbk(" 已被另一条记录占用，不会覆盖它。是否以新序号恢复？");
    if (d.window.messageBox(question, MbYesNo) != IdYes) return false;
    outcome = insertUnderNewDid(d, entry, did);
  } else {
    // Hex literals: the same bytes under any sql_mode, NO_BACKSLASH_ESCAPES included.
    outcome = insertUnder(d, recordUnder(entry, did), did);
  }
  // A restore that failed may still have put the record there: one whose reply was lost, or
  // another restore of the same entry that came first. A session lost inside the transaction
  // fails the next statement once: the rollback takes that, so the look is made.
  if (outcome == Outcome::Unknown) dbExecute(d.db, d.DbHandle, rollbackStatement());
  if (outcome != Outcome::Restored && !did.empty() &&
      heldUnder(d, recordUnder(entry, did)) == Held::Same)
    outcome = Outcome::Restored;
  if (outcome == Outcome::Unknown) {
    d.window.messageBox(gbk("恢复结果未知：记录 ") + did +
                            gbk(" 已发给服务器，但没有收到答复，可能已恢复，也可能没有。"
                                "再按 Ctrl+Alt+Z 时会先查看表中的记录，不会重复恢复。"),
                        MbOk);
    return false;
  }
  if (outcome == Outcome::Refused) {
    d.window.messageBox(gbk("恢复失败") + cancelledNote(d), MbOk);
    return false;
  }
  if (outcome == Outcome::EventRefused) {
    d.window.messageBox(gbk("恢复失败：无法写入历史表 ") + Text::ascii(kHistoryTable) +
                            gbk("，已撤销，记录未恢复。请告知管理员。"),
                        MbOk);
    return false;
  }
  if (!markRestored(entry, auditStamp(d.window.localNow())))
    d.window.messageBox(gbk("记录已恢复，但无法在删除日志中标记为已恢复：") + gbk(entry.path),
                        MbOk);
  runSearch(d);
  afterListing(d, [&d, did] { showListed(d, did); });
  return true;
}

// The one message about journal files that cannot be read as entries.
void tellDamaged(Desk& d, const std::vector<std::string>& damaged) {
  Text names;
  for (const std::string& path : damaged) names += gbk("\n") + gbk(path);
  d.window.messageBox(gbk("删除日志中以下文件已损坏，无法从中恢复记录：") + names, MbOk);
}

}  // namespace

bool readSnapshot(Desk& d, const Text& key, std::vector<DeletedRecord>& rows) {
  rows.clear();
  if (!dbExecute(d.db, d.DbHandle, snapshotStatementFor(dbEscape(d.db, d.DbHandle, key))))
    return false;
  const ResultHandle r = dbStoreResult(d.db, d.DbHandle);
  if (!r) return false;
  bool whole = dbFieldCount(d.db, r) == kRecordColumnCount;
  for (uint64_t n = dbRowCount(d.db, r); whole && n > 0; --n) {
    DeletedRecord record;
    for (int c = 0; c < kRecordColumnCount && whole; ++c)
      whole = dbReadValue(d.db, r, c, record[c]);
    rows.push_back(record);
    dbNextRow(d.db, r);
  }
  dbFreeResult(d.db, r);
  if (!whole) rows.clear();
  return whole;
}

std::size_t deletedRecordCount() {
  std::size_t n = 0;
  for (const JournalEntry& entry : journalEntries()) n += !entry.restored;
  return n;
}

void restoreRecord(Desk& d) {
  std::vector<std::string> damaged;
  const std::vector<JournalEntry> entries = journalEntries(&damaged);
  if (!damaged.empty()) tellDamaged(d, damaged);
  bool offered = false;
  for (const JournalEntry& entry : entries) {
    if (entry.restored) continue;
    // A record already back (a restore whose reply was lost, a replay by hand) is marked and
    // not offered: restoring it again would make a second copy.
    const Held held = heldUnder(d, recordUnder(entry, targetDid(entry)));
    if (held == Held::Unreadable) {
      d.window.messageBox(gbk("恢复失败"), MbOk);
      return;
    }
    if (held == Held::Same) {
      if (!markRestored(entry, auditStamp(d.window.localNow())))
        d.window.messageBox(gbk("记录已恢复，但无法在删除日志中标记为已恢复：") + gbk(entry.path),
                            MbOk);
      continue;
    }
    offered = true;
    const Text question =
        gbk("是否恢复记录 ") + entry.record[DidColumn].value_or(Text()) + gbk("《") +
        gbkExcerpt(entry.record[BookNameColumn].value_or(Text()), 60) + gbk("》（删除于 ") +
        entry.deletedAt + gbk("）？\n是：恢复　否：下一条　取消：不恢复");
    const int answer = d.window.messageBox(question, MbYesNoCancel);
    if (answer == IdNo) continue;
    if (answer == IdYes) restoreEntry(d, entry, held);
    return;
  }
  if (!offered && damaged.empty()) d.window.messageBox(gbk("没有可恢复的记录"), MbOk);
}
