#include "editor/changes.h"

#include <algorithm>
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
// A change whose reply never came (`unknown`, followed by the record's Did and `unknownEnd`)
// may have happened: it is never told as a failure.
struct ChangeTexts {
  const char* matched;
  const char* refused;
  const char* noRecord;
  const char* unknown;
  const char* unknownEnd;
};

constexpr ChangeTexts kUpdateTexts{
    "更新成功", "更新失败", "更新失败：记录已不存在", "更新结果未知：记录 ",
    " 的修改可能已保存，也可能没有（与数据库的连接在等待答复时中断）。修改仍保留在输入框中；"
    "请重新搜索，查看该记录现在的内容。"};
constexpr ChangeTexts kAuditTexts{
    nullptr, "审核状态保存失败", "审核状态保存失败：记录已不存在", "审核状态保存结果未知：记录 ",
    " 的审核状态可能已保存，也可能没有（与数据库的连接在等待答复时中断）。请重新搜索，查看该记录"
    "现在的审核状态。"};
constexpr ChangeTexts kDeleteTexts{nullptr, "删除失败", "删除失败：记录已不存在",
                                   "删除结果未知：记录 ",
                                   " 可能已被删除，也可能没有（与数据库的连接在等待答复时中断）。删"
                                   "除日志中的记录已保留，如已删除，"
                                   "可按 Ctrl+Alt+Z 恢复。"};

// Why a statement the server refused did not run, when the operator can do something about
// it: the record was held by another session for longer than the server waits.
Text refusalReason(unsigned error) {
  if (error == kDbLockWaitTimeout || error == kDbStatementTimeout)
    return gbk("：该记录正被其他连接锁定，等待超时，请稍后再试");
  return Text();
}

void tellUnknown(const ChangeTexts& texts, const Text& did) {
  messageBox(gbk(texts.unknown) + did + gbk(texts.unknownEnd), MbOk);
}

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

enum class Guarded { Written, Conflict, NoRecord, Deadlock, Failed, Cut, Unknown };

// The columns that the server's warnings about the last statement name (a value cut to fit,
// a character the column cannot hold).
std::vector<RecordColumn> warnedColumns(const std::vector<RecordColumn>& columns) {
  std::vector<RecordColumn> warned;
  if (!dbExecute(DbHandle, Text::ascii("SHOW WARNINGS"))) return warned;
  const ResultHandle r = dbStoreResult(DbHandle);
  for (uint64_t n = dbRowCount(r); n > 0; --n, dbNextRow(r)) {
    std::optional<Text> message;
    if (!dbReadValue(r, 2, message) || !message) continue;
    for (RecordColumn column : columns) {
      const std::string name = sqlColumnName(column);
      const std::string& m = message->bytes();
      if ((m.find("'" + name + "'") != std::string::npos ||
           m.find("`" + name + "`") != std::string::npos) &&
          std::find(warned.begin(), warned.end(), column) == warned.end())
        warned.push_back(column);
    }
  }
  dbFreeResult(r);
  return warned;
}

// One try of a guarded write: the columns are read and locked, compared with what was shown,
// and written only when none changed meanwhile. The transaction is over when it returns.
Guarded writeGuarded(const std::vector<RecordColumn>& columns, const RecordFields& typed,
                     StoredRecord& found, std::vector<RecordColumn>& cut, unsigned& refusedWith) {
  const LockedRead read = readLocked(columns, [&](const StoredRecord& r) { found = r; });
  auto giveUp = [&refusedWith](Guarded outcome) {
    const unsigned error = refusedWith = dbErrorNumber(DbHandle);
    // A lost connection took its transaction with it: nothing to roll back, and no reconnect
    // to wait for just to say so.
    if (error < kDbClientErrors) dbExecute(DbHandle, rollbackStatement());
    return error == kDbDeadlock ? Guarded::Deadlock : outcome;
  };
  if (read != LockedRead::Found)
    return giveUp(read == LockedRead::NoRecord ? Guarded::NoRecord : Guarded::Failed);
  bool changed = false, asTyped = true;
  for (RecordColumn column : columns) {
    changed = changed || found[column] != shownBaseline().stored[column];
    asTyped = asTyped && found[column] == std::optional<Text>(typed[column]);
  }
  if (changed) {
    dbExecute(DbHandle, rollbackStatement());
    // Already what was typed (a save whose reply was lost did happen): nothing to write.
    return asTyped ? Guarded::Written : Guarded::Conflict;
  }
  RecordFields escaped;
  escaped[DidColumn] = value(kDidBox);
  for (RecordColumn column : columns) escaped[column] = dbEscape(DbHandle, typed[column]);
  const Text statement = columns.size() == 2 && columns[1] == AuditDateColumn
                             ? auditStatementFor(escaped[AuditStateColumn],
                                                 escaped[AuditDateColumn], escaped[DidColumn])
                             : updateStatementFor(escaped, columns);
  // A reply lost before COMMIT took the transaction with its connection: nothing was written.
  if (!dbExecute(DbHandle, statement)) return giveUp(Guarded::Failed);
  // A value the server stored otherwise than typed (cut, or a character replaced) is never
  // told as saved.
  if (dbWarningCount(DbHandle) > 0) {
    cut = warnedColumns(columns);
    dbExecute(DbHandle, rollbackStatement());
    return Guarded::Cut;
  }
  if (!dbExecute(DbHandle, commitStatement()))
    return dbOutcomeUnknown(DbHandle) ? Guarded::Unknown : giveUp(Guarded::Failed);
  return Guarded::Written;
}

// How much of each value the conflict box shows: enough to recognise it, and a box that is
// laid out at once and fits on the screen whatever the values' sizes.
constexpr std::size_t kExcerptChars = 60;

// A stored value as the conflict box shows it.
Text shownValue(const std::optional<Text>& v) {
  return v ? gbkExcerpt(*v, kExcerptChars) : gbk("（空值 NULL）");
}

// The grid's title of a column, for the operator.
Text columnTitle(RecordColumn column) {
  const char* title = nullptr;
  int width = 0;
  headerEntry(searchHeaders, column, &title, &width);
  return gbk(title ? title : sqlColumnName(column));
}

// Per field: what this operator saw, what the other operator stored, what this one typed.
Text conflictText(const std::vector<RecordColumn>& columns, const RecordFields& typed,
                  const StoredRecord& found) {
  Text text = gbk("该记录在显示之后已被他人修改：\n");
  for (RecordColumn column : columns) {
    if (found[column] == shownBaseline().stored[column]) continue;
    text += gbk("\n【") + columnTitle(column) + gbk("】\n");
    text += gbk("　您看到的：") + shownValue(shownBaseline().stored[column]) + Text::ascii("\n");
    text += gbk("　他人保存的：") + shownValue(found[column]) + Text::ascii("\n");
    text += gbk("　您输入的：") + shownValue(typed[column]) + Text::ascii("\n");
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
    std::vector<RecordColumn> cut;
    unsigned refusedWith = 0;
    switch (writeGuarded(columns, typed, found, cut, refusedWith)) {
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
        messageBox(gbk(texts.refused) + refusalReason(refusedWith), MbOk);
        return false;
      case Guarded::Cut: {
        Text fields;
        for (RecordColumn column : cut) {
          // The grid's titles are spaced out to a width; a sentence wants the word.
          std::string title = columnTitle(column).bytes();
          title.erase(std::remove(title.begin(), title.end(), ' '), title.end());
          fields += (fields.empty() ? Text() : gbk("、")) + Text::fromGbk(title);
        }
        messageBox(gbk(texts.refused) + gbk("：") + (fields.empty() ? gbk("某个字段") : fields) +
                       gbk(" 的值无法按输入的原样保存（过长，或含有该字段不能保存的字符），"
                           "已撤销，未作任何修改。"),
                   MbOk);
        return false;
      }
      case Guarded::Unknown:
        tellUnknown(texts, controlText(kDidBox));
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
                          gbkExcerpt(found[AuditStateColumn].value_or(Text()), kExcerptChars) +
                          gbk("」，是否仍改为「") + gbkExcerpt(state, kExcerptChars) + gbk("」？");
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
  unsigned refusedWith = 0;
  if (readSnapshot(controlText(kDidBox), deleted)) {
    std::vector<std::string> entries;
    if (!journalDeleted(deleted, auditStamp(localNow()), entries)) {
      messageBox(gbk("删除失败：无法写入删除日志 ") + gbk(journalFolder()), MbOk);
      return;
    }
    outcome = dbChangeRecord(DbHandle, deleteStatementFor(value(kDidBox)));
    refusedWith = dbErrorNumber(DbHandle);
    // A reply that never came may hide a DELETE that ran, or that still runs: its journal
    // entry stays, and a restore finds out which (a record still there is not restored twice).
    if (outcome == DbChange::Refused && dbOutcomeUnknown(DbHandle)) {
      tellUnknown(kDeleteTexts, controlText(kDidBox));
      runSearch();
      return;
    }
    // A delete that did not happen leaves nothing to restore. A refused DELETE can no longer
    // run: the server ends its lock waits itself, before the client stops waiting.
    if (outcome == DbChange::NoRecord || (outcome == DbChange::Refused && stillThere(deleted)))
      withdrawEntries(entries);
  }
  // The edits of a record that is gone are gone with it.
  if (outcome != DbChange::Refused) dropEdits();
  if (outcome == DbChange::Refused)
    messageBox(gbk(kDeleteTexts.refused) + refusalReason(refusedWith), MbOk);
  else
    tell(textOf(outcome, kDeleteTexts));
  // Whatever happened, the grid then shows what the table holds.
  runSearch();
}
