#include "editor/restore.h"

#include "browser/grid.h"
#include "browser/search.h"
#include "db/db.h"
#include "editor/changes.h"
#include "editor/journal.h"
#include "editor/statements.h"
#include "platform/clock.h"
#include "platform/gbk.h"
#include "platform/toolkit.h"

std::optional<bool> didTaken(const Text& did) {
  if (!dbExecute(DbHandle, didTakenStatementFor(dbEscape(DbHandle, did)))) return std::nullopt;
  const ResultHandle r = dbStoreResult(DbHandle);
  if (!r) return std::nullopt;
  const bool taken = dbRowCount(r) > 0;
  dbFreeResult(r);
  return taken;
}

namespace {

// Makes the grid row of this Did the current one, if the listing has it.
void showListed(const Text& did) {
  for (int row = 0; row < gridRowCount(kGrid); ++row) {
    if (gridCell(kGrid, row, DidColumn) == did) {
      if (gridCurrentRow(kGrid) != row) gridSetCurrentRow(kGrid, row);
      return;
    }
  }
}

// The Did the server gave the last INSERT.
Text lastInsertedDid() {
  Text did;
  if (dbExecute(DbHandle, Text::ascii("select LAST_INSERT_ID()"))) {
    const ResultHandle r = dbStoreResult(DbHandle);
    dbReadField(r, 0, did);
    dbFreeResult(r);
  }
  return did;
}

// Puts one journaled record back; true when it is in the table again.
bool restoreEntry(const JournalEntry& entry) {
  const Text did = entry.record[DidColumn].value_or(Text());
  const std::optional<bool> taken = didTaken(did);
  if (!taken) {
    messageBox(gbk("恢复失败"), MbOk);
    return false;
  }
  bool withDid = true;
  if (*taken) {
    const Text question =
        gbk("序号 ") + did + gbk(" 已被另一条记录占用，不会覆盖它。是否以新序号恢复？");
    if (messageBox(question, MbYesNo) != IdYes) return false;
    withDid = false;
  }
  // Hex literals: the same bytes under any sql_mode, NO_BACKSLASH_ESCAPES included.
  if (!dbExecute(DbHandle, journalInsertFor(entry.record, withDid))) {
    messageBox(gbk("恢复失败"), MbOk);
    return false;
  }
  const Text restoredDid = withDid ? did : lastInsertedDid();
  if (!markRestored(entry, auditStamp(localNow())))
    messageBox(gbk("记录已恢复，但无法在删除日志中标记为已恢复：") + gbk(entry.path), MbOk);
  runSearch();
  showListed(restoredDid);
  return true;
}

}  // namespace

bool readSnapshot(const Text& key, std::vector<DeletedRecord>& rows) {
  rows.clear();
  if (!dbExecute(DbHandle, snapshotStatementFor(dbEscape(DbHandle, key)))) return false;
  const ResultHandle r = dbStoreResult(DbHandle);
  if (!r) return false;
  bool whole = dbFieldCount(r) == kRecordColumnCount;
  for (uint64_t n = dbRowCount(r); whole && n > 0; --n) {
    DeletedRecord record;
    for (int c = 0; c < kRecordColumnCount && whole; ++c) whole = dbReadValue(r, c, record[c]);
    rows.push_back(record);
    dbNextRow(r);
  }
  dbFreeResult(r);
  if (!whole) rows.clear();
  return whole;
}

std::size_t deletedRecordCount() {
  std::size_t n = 0;
  for (const JournalEntry& entry : journalEntries()) n += !entry.restored;
  return n;
}

void restoreRecord() {
  // The restore searches again, which would replace the shown record.
  if (!leaveRecord()) return;
  bool offered = false;
  for (const JournalEntry& entry : journalEntries()) {
    if (entry.restored) continue;
    offered = true;
    const Text question = gbk("是否恢复记录 ") + entry.record[DidColumn].value_or(Text()) +
                          gbk("《") + entry.record[BookNameColumn].value_or(Text()) +
                          gbk("》（删除于 ") + entry.deletedAt +
                          gbk("）？\n是：恢复　否：下一条　取消：不恢复");
    const int answer = messageBox(question, MbYesNoCancel);
    if (answer == IdNo) continue;
    if (answer == IdYes) restoreEntry(entry);
    return;
  }
  if (!offered) messageBox(gbk("没有可恢复的记录"), MbOk);
}
