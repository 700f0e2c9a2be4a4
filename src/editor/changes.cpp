#include "editor/changes.h"

#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

#include "browser/grid.h"
#include "browser/search.h"
#include "db/db.h"
#include "editor/baseline.h"
#include "editor/controls.h"
#include "editor/detail.h"
#include "editor/journal.h"
#include "editor/restore.h"
#include "editor/statements.h"
#include "platform/gbk.h"
#include "platform/toolkit.h"

namespace {

// A control's text as the body of a quoted statement value.
Text value(const char* control) {
  return dbEscape(DbHandle, controlText(control));
}

// An empty key would go out as Did= '', which the server compares as 0 and so could hit a
// record whose Did is 0: with no record shown, nothing is sent.
bool recordShown() {
  if (!controlText(kDidBox).empty()) return true;
  messageBox(gbk("未选择记录"), MbOk);
  return false;
}

// What the operator is told of a change: on success (nullptr: nothing), when the server did
// not run it, and when it found no record (another operator deleted it, or the key belongs to
// a record no longer listed).
struct ChangeTexts {
  const char* matched;
  const char* refused;
  const char* noRecord;
};

constexpr ChangeTexts kUpdateTexts{"更新成功", "更新失败", "更新失败：记录已不存在"};
constexpr ChangeTexts kAuditTexts{nullptr, "审核状态保存失败", "审核状态保存失败：记录已不存在"};
constexpr ChangeTexts kDeleteTexts{nullptr, "删除失败", "删除失败：记录已不存在"};

const char* textOf(DbChange outcome, const ChangeTexts& texts) {
  switch (outcome) {
    case DbChange::Matched:
      return texts.matched;
    case DbChange::NoRecord:
      return texts.noRecord;
    case DbChange::Refused:
      break;
  }
  return texts.refused;
}

void tell(const char* text) {
  if (text) messageBox(gbk(text), MbOk);
}

// Whether every record of a refused delete is still in the table (the reply may have been lost
// after the DELETE ran); false also when the server cannot tell, so nothing is withdrawn then.
bool stillThere(const std::vector<DeletedRecord>& rows) {
  for (const DeletedRecord& record : rows)
    if (!didTaken(record[DidColumn].value_or(Text())).value_or(false)) return false;
  return true;
}

// How the locked read of the shown record went.
enum class LockedRead { Found, NoRecord, Failed };

// Inside a transaction just begun, reads the columns of the shown record and locks its row,
// handing the row to `read`. Unless Found, the transaction may still be open, for the caller
// to roll back.
LockedRead readLocked(const std::vector<RecordColumn>& columns,
                      const std::function<void(const StoredRecord&)>& read) {
  // On a cluster node the guard must see every commit already made on any node, or another
  // operator's save there would be overwritten unseen. A single server hears nothing of it.
  dbSyncReads(DbHandle, true);
  if (!dbExecute(DbHandle, beginStatement())) return LockedRead::Failed;
  // A failed read leaves the reads synced (harmless) so that its error number stays for the
  // caller to read.
  if (!dbExecute(DbHandle, lockedReadStatementFor(columns, value(kDidBox))))
    return LockedRead::Failed;
  const ResultHandle r = dbStoreResult(DbHandle);
  if (!r) return LockedRead::Failed;
  dbSyncReads(DbHandle, false);
  if (dbRowCount(r) == 0) {
    dbFreeResult(r);
    return LockedRead::NoRecord;
  }
  StoredRecord found;
  bool whole = dbFieldCount(r) == static_cast<int32_t>(columns.size());
  for (std::size_t k = 0; whole && k < columns.size(); ++k)
    whole = dbReadValue(r, static_cast<int32_t>(k), found[columns[k]]);
  dbFreeResult(r);
  if (!whole) return LockedRead::Failed;
  read(found);
  return LockedRead::Found;
}

enum class Guarded { Written, Conflict, NoRecord, Deadlock, Failed };

// One try of a guarded write: the columns are read and locked, compared with what was shown,
// and written only when none changed meanwhile. The transaction is over when it returns.
Guarded writeGuarded(const std::vector<RecordColumn>& columns, const RecordFields& typed,
                     StoredRecord& found) {
  const LockedRead read = readLocked(columns, [&](const StoredRecord& r) { found = r; });
  auto giveUp = [](Guarded outcome) {
    const unsigned error = dbErrorNumber(DbHandle);
    // A lost connection took its transaction with it: nothing to roll back, and no reconnect
    // to wait for just to say so.
    if (error < kDbClientErrors) dbExecute(DbHandle, rollbackStatement());
    return error == kDbDeadlock ? Guarded::Deadlock : outcome;
  };
  if (read != LockedRead::Found)
    return giveUp(read == LockedRead::NoRecord ? Guarded::NoRecord : Guarded::Failed);
  for (RecordColumn column : columns)
    if (found[column] != shownBaseline().stored[column]) {
      dbExecute(DbHandle, rollbackStatement());
      return Guarded::Conflict;
    }
  RecordFields escaped;
  escaped[DidColumn] = value(kDidBox);
  for (RecordColumn column : columns) escaped[column] = dbEscape(DbHandle, typed[column]);
  const Text statement = columns.size() == 2 && columns[1] == AuditDateColumn
                             ? auditStatementFor(escaped[AuditStateColumn],
                                                 escaped[AuditDateColumn], escaped[DidColumn])
                             : updateStatementFor(escaped, columns);
  if (!dbExecute(DbHandle, statement)) return giveUp(Guarded::Failed);
  if (!dbExecute(DbHandle, commitStatement())) return giveUp(Guarded::Failed);
  return Guarded::Written;
}

// A stored value as the conflict box shows it.
Text shownValue(const std::optional<Text>& v) {
  return v ? *v : gbk("（空值 NULL）");
}

// Per field: what this operator saw, what the other operator stored, what this one typed.
Text conflictText(const std::vector<RecordColumn>& columns, const RecordFields& typed,
                  const StoredRecord& found) {
  Text text = gbk("该记录在显示之后已被他人修改：\n");
  for (RecordColumn column : columns) {
    if (found[column] == shownBaseline().stored[column]) continue;
    const char* title = nullptr;
    int width = 0;
    headerEntry(searchHeaders, column, &title, &width);
    text += gbk("\n【") + gbk(title ? title : sqlColumnName(column)) + gbk("】\n");
    text += gbk("　您看到的：") + shownValue(shownBaseline().stored[column]) + Text::ascii("\n");
    text += gbk("　他人保存的：") + shownValue(found[column]) + Text::ascii("\n");
    text += gbk("　您输入的：") + typed[column] + Text::ascii("\n");
  }
  return text + gbk("\n覆盖：以您输入的为准保存；取消：不保存，保留您的修改。");
}

// Writes the columns guarded by the baseline; a deadlock is tried once more, a conflict is
// shown by `overwrite` (no transaction open) and written only when it says so, guarded afresh
// by what it showed. True when written; the baseline, the marks and the grid row then show it.
bool saveGuarded(const std::vector<RecordColumn>& columns, const RecordFields& typed,
                 const ChangeTexts& texts,
                 const std::function<bool(const StoredRecord& found)>& overwrite) {
  int deadlocks = 0;
  for (;;) {
    StoredRecord found;
    switch (writeGuarded(columns, typed, found)) {
      case Guarded::Written:
        for (RecordColumn column : columns) baselineWritten(column, typed[column]);
        return true;
      case Guarded::Deadlock:
        if (++deadlocks < 2) continue;
        messageBox(gbk("保存失败：数据库忙（死锁），请稍后再试"), MbOk);
        return false;
      case Guarded::Conflict:
        if (!overwrite(found)) return false;
        for (RecordColumn column : columns) baselineSeen(column, found[column]);
        deadlocks = 0;
        continue;
      case Guarded::NoRecord:
        tell(texts.noRecord);
        return false;
      case Guarded::Failed:
        tell(texts.refused);
        return false;
    }
  }
}

}  // namespace

Text auditStamp(const LocalTime& t) {
  char stamp[80];
  std::snprintf(stamp, sizeof stamp, "%d-%02d-%02d %d:%d:%d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return Text::ascii(stamp);
}

Text updateStatement() {
  RecordFields record;
  for (int k = 0; k < kRecordColumnCount; ++k)
    record[k] = value(recordBox(static_cast<RecordColumn>(k)));
  return updateStatementFor(record, editedColumns());
}

namespace {

// Saves the edits of the shown record, guarded; true once written.
bool saveEdits() {
  const std::vector<RecordColumn> edited = editedColumns();
  RecordFields typed;
  for (RecordColumn column : edited) typed[column] = controlText(recordBox(column));
  // On failure or a cancelled conflict the edits stay in the boxes, so the operator can try
  // again.
  const auto askFirst = [&](const StoredRecord& found) {
    return messageBox(conflictText(edited, typed, found), MbOverwriteCancel) == IdOverwrite;
  };
  return saveGuarded(edited, typed, kUpdateTexts, askFirst);
}

}  // namespace

void updateRecord() {
  if (!recordShown()) return;
  if (!recordEdited()) {
    messageBox(gbk("记录未修改"), MbOk);
    return;
  }
  if (saveEdits()) tell(kUpdateTexts.matched);
}

bool leaveRecord() {
  if (!recordEdited()) return true;
  switch (messageBox(gbk("当前记录已修改，是否保存？"), MbYesNoCancel)) {
    case IdYes:
      return saveEdits();
    case IdNo:
      dropEdits();
      return true;
    default:
      return false;
  }
}

void stampAudit() {
  if (!recordShown()) return;
  const Text state = controlText(kAuditStateCombo);
  const Text stamp = auditStamp(localNow());
  setControlText(kAuditDateBox, stamp);
  RecordFields typed;
  typed[AuditStateColumn] = state;
  typed[AuditDateColumn] = stamp;
  // The audit decision of another operator is never stamped over unseen.
  const auto askFirst = [&](const StoredRecord& found) {
    const Text question = gbk("该记录的审核状态已被他人改为「") +
                          found[AuditStateColumn].value_or(Text()) + gbk("」，是否仍改为「") +
                          state + gbk("」？");
    if (messageBox(question, MbYesNo) == IdYes) return true;
    // Their decision stands, and is what this operator sees now.
    for (RecordColumn column : {AuditStateColumn, AuditDateColumn}) {
      setControlText(recordBox(column), found[column].value_or(Text()));
      baselineWritten(column, found[column].value_or(Text()));
      baselineSeen(column, found[column]);
    }
    return false;
  };
  saveGuarded({AuditStateColumn, AuditDateColumn}, typed, kAuditTexts, askFirst);
}

void deleteRecord() {
  // Nothing to delete, so nothing to ask.
  if (!recordShown()) return;
  if (messageBox(gbk("是否删除当前选中的内容？"), MbYesNo) != IdYes) return;
  // The whole record is read and written to the journal on disk first, so that a mistaken Yes
  // can be taken back even after the program ends; a record that could not be read or
  // journaled is not deleted.
  std::vector<DeletedRecord> deleted;
  DbChange outcome = DbChange::Refused;
  if (readSnapshot(controlText(kDidBox), deleted)) {
    std::vector<std::string> entries;
    if (!journalDeleted(deleted, auditStamp(localNow()), entries)) {
      messageBox(gbk("删除失败：无法写入删除日志 ") + gbk(journalFolder()), MbOk);
      return;
    }
    outcome = dbChangeRecord(DbHandle, deleteStatementFor(value(kDidBox)));
    // A delete that did not happen leaves nothing to restore.
    if (outcome == DbChange::NoRecord || (outcome == DbChange::Refused && stillThere(deleted)))
      withdrawEntries(entries);
  }
  // The edits of a record that is gone are gone with it.
  if (outcome != DbChange::Refused) dropEdits();
  tell(textOf(outcome, kDeleteTexts));
  // Whatever happened, the grid then shows what the table holds.
  runSearch();
}
