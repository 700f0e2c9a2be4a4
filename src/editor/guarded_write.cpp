#include "editor/guarded_write.h"

#include <algorithm>
#include <optional>
#include <string>

#include "browser/grid.h"
#include "core/db/db.h"
#include "core/statements/change_statements.h"
#include "core/text/gbk.h"
#include "editor/baseline.h"
#include "editor/controls.h"
#include "editor/take_back_write.h"
#include "editor/team_events.h"
#include "toolkit/toolkit.h"

namespace {

// How the locked read of the shown record went.
enum class LockedRead { Found, NoRecord, Failed };

// Inside a transaction just begun, reads the columns of the shown record and locks its row,
// handing the row to `read`. Unless Found, the transaction may still be open, for the caller
// to roll back; `failed` then tells how the statement that failed went.
LockedRead readLocked(Desk& d, const std::vector<RecordColumn>& columns,
                      const std::function<void(const StoredRecord&)>& read, DbOutcome& failed) {
  // On a cluster node the guard must see every commit already made on any node, or another
  // operator's save there would be overwritten unseen. A single server hears nothing of it.
  dbSyncReads(d.db, d.DbHandle, true);
  if (!(failed = dbExecute(d.db, d.DbHandle, beginStatement()))) return LockedRead::Failed;
  // A failed read leaves the reads synced (harmless); the caller rolls back.
  if (!(failed = dbExecute(d.db, d.DbHandle, lockedReadStatementFor(columns, shownDidEscaped(d)))))
    return LockedRead::Failed;
  const ResultHandle r = dbStoreResult(d.db, d.DbHandle);
  if (!r) return LockedRead::Failed;
  dbSyncReads(d.db, d.DbHandle, false);
  if (dbRowCount(d.db, r) == 0) {
    dbFreeResult(d.db, r);
    return LockedRead::NoRecord;
  }
  StoredRecord found;
  bool whole = dbFieldCount(d.db, r) == static_cast<int32_t>(columns.size());
  for (std::size_t k = 0; whole && k < columns.size(); ++k)
    whole = dbReadValue(d.db, r, static_cast<int32_t>(k), found[columns[k]]);
  dbFreeResult(d.db, r);
  if (!whole) return LockedRead::Failed;
  read(found);
  return LockedRead::Found;
}

enum class Guarded {
  Written,
  Conflict,
  NoRecord,
  Deadlock,
  Failed,
  Cut,
  EventRefused,
  FourEyes,
  Held,
  Unknown
};

// What a guarded write writes: the edited fields (the UPDATE of those columns alone), the audit
// stamp (the audit statement of the state and the date), or both, the fields first, so that
// the stamp is made on the content as saved.
struct WritePlan {
  std::vector<RecordColumn> edited;
  bool stamp = false;
  // The claim's step in the same transaction (empty: none): a holder's save renews its claim, a
  // stamp of 审核中 takes one and any other stamp ends the window's own.
  Text claim;
  // A take-back: what the change taken back wrote, which the guard compares with instead of the
  // baseline, and that change's event (its Id), which the triggers write on the new events.
  std::optional<StoredRecord> expected;
  std::optional<Text> takesBack;

  // The columns read, locked, compared and written, in the order they are read.
  std::vector<RecordColumn> columns() const {
    std::vector<RecordColumn> all = edited;
    if (stamp) all.insert(all.end(), {AuditStateColumn, AuditDateColumn});
    return all;
  }
};

// The columns that the server's warnings about the last statement name (a value cut to fit,
// a character the column cannot hold).
std::vector<RecordColumn> warnedColumns(Desk& d, const std::vector<RecordColumn>& columns) {
  std::vector<RecordColumn> warned;
  if (!dbExecute(d.db, d.DbHandle, Text::ascii("SHOW WARNINGS"))) return warned;
  const ResultHandle r = dbStoreResult(d.db, d.DbHandle);
  for (uint64_t n = dbRowCount(d.db, r); n > 0; --n, dbNextRow(d.db, r)) {
    std::optional<Text> message;
    if (!dbReadValue(d.db, r, 2, message) || !message) continue;
    for (RecordColumn column : columns) {
      const std::string name = sqlColumnName(column);
      const std::string& m = message->bytes();
      if ((m.find("'" + name + "'") != std::string::npos ||
           m.find("`" + name + "`") != std::string::npos) &&
          std::find(warned.begin(), warned.end(), column) == warned.end())
        warned.push_back(column);
    }
  }
  dbFreeResult(d.db, r);
  return warned;
}

// The events of the write: one per edited field, then the stamp's, from the state found by the
// locked read to the one typed, with the reason when there is one.
std::vector<TeamEvent> writeEvents(Desk& d, const WritePlan& plan, const RecordFields& typed,
                                   const StoredRecord& found, const std::optional<Text>& reason) {
  const Text did = d.window.controlText(kDidBox);
  std::vector<TeamEvent> events;
  for (RecordColumn column : plan.edited)
    events.push_back(teamEvent(d, did, TeamAction::Edit, column, found[column], typed[column]));
  if (plan.stamp)
    events.push_back(teamEvent(d, did, TeamAction::Stamp, AuditStateColumn, found[AuditStateColumn],
                               typed[AuditStateColumn], reason));
  return events;
}

// Sends one write of the transaction; a value the server stored otherwise than typed (cut, or a
// character replaced) is never told as saved: Cut, with the columns the warnings name.
std::optional<Guarded> sendWrite(Desk& d, const Text& statement,
                                 const std::vector<RecordColumn>& columns,
                                 std::vector<RecordColumn>& cut, DbOutcome& failed) {
  if (!(failed = dbExecute(d.db, d.DbHandle, statement))) return Guarded::Failed;
  if (dbWarningCount(d.db, d.DbHandle) == 0) return std::nullopt;
  cut = warnedColumns(d, columns);
  return Guarded::Cut;
}

// One try of a guarded write: the columns are read and locked, compared with what was shown,
// and written only when none changed meanwhile. The transaction is over when it returns.
Guarded writeGuarded(Desk& d, const WritePlan& plan, const RecordFields& typed,
                     const std::optional<Text>& reason, StoredRecord& found,
                     std::vector<RecordColumn>& cut, unsigned& refusedWith,
                     std::optional<FourEyesRefusal>& fourEyes) {
  const std::vector<RecordColumn> columns = plan.columns();
  DbOutcome failed;
  const LockedRead read = readLocked(
      d, columns, [&](const StoredRecord& r) { found = r; }, failed);
  auto giveUp = [&d, &refusedWith, &failed](Guarded outcome) {
    refusedWith = failed.error;
    // A lost connection took its transaction with it: nothing to roll back, and no reconnect
    // to wait for just to say so.
    if (failed.error < kDbClientErrors) dbExecute(d.db, d.DbHandle, rollbackStatement());
    return failed.error == kDbDeadlock ? Guarded::Deadlock : outcome;
  };
  if (read != LockedRead::Found)
    return giveUp(read == LockedRead::NoRecord ? Guarded::NoRecord : Guarded::Failed);
  const StoredRecord& expected = plan.expected ? *plan.expected : shownBaseline(d).stored;
  bool changed = false, asTyped = true;
  for (RecordColumn column : columns) {
    changed = changed || found[column] != expected[column];
    asTyped = asTyped && found[column] == std::optional<Text>(typed[column]);
  }
  if (changed) {
    dbExecute(d.db, d.DbHandle, rollbackStatement());
    // Already what was typed (a save whose reply was lost did happen): nothing to write.
    return asTyped ? Guarded::Written : Guarded::Conflict;
  }
  RecordFields escaped;
  escaped[DidColumn] = shownDidEscaped(d);
  for (RecordColumn column : columns) escaped[column] = dbEscape(d.db, d.DbHandle, typed[column]);
  // Each write with the kind the server's triggers record it under: the fields as an edit, the
  // state and its date as a stamp with its reason.
  struct Write {
    Text statement;
    TeamAction action;
  };
  std::vector<Write> writes;
  if (!plan.edited.empty())
    writes.push_back({updateStatementFor(escaped, plan.edited), TeamAction::Edit});
  if (plan.stamp)
    writes.push_back(
        {auditStatementFor(escaped[AuditStateColumn], escaped[AuditDateColumn], escaped[DidColumn]),
         TeamAction::Stamp});
  const HistoryWriter writer = d.team.writer;
  for (const Write& write : writes) {
    if (!(failed = announceChange(d.db, d.DbHandle, writer, write.action,
                                  write.action == TeamAction::Stamp ? reason : std::nullopt,
                                  plan.takesBack)))
      return giveUp(Guarded::Failed);
    // A reply lost before COMMIT took the transaction with its connection: nothing was written.
    const std::optional<Guarded> stopped = sendWrite(d, write.statement, columns, cut, failed);
    const DbOutcome ended = endChange(d.db, d.DbHandle, writer, failed.error);
    if (stopped != Guarded::Failed && !ended) {
      failed = ended;
      return giveUp(Guarded::Failed);
    }
    if (stopped == Guarded::Failed) {
      // The server's four eyes: the approval is refused, naming who made the last change.
      if ((fourEyes = fourEyesRefusal(failed.error, failed.errorText)))
        return giveUp(Guarded::FourEyes);
      return giveUp(historyRefused(writer, failed) ? Guarded::EventRefused : Guarded::Failed);
    }
    if (stopped == Guarded::Cut) {
      dbExecute(d.db, d.DbHandle, rollbackStatement());
      return Guarded::Cut;
    }
  }
  // One holder per record, by the claims table's key: another's live claim refuses a take.
  if (!plan.claim.empty() && !(failed = dbExecute(d.db, d.DbHandle, plan.claim)))
    return giveUp(failed.error == kDbDuplicateKey ? Guarded::Held : Guarded::Failed);
  // The change's events go in its own transaction: without them it is not made.
  if (!(failed = writeTeamEvents(d, writeEvents(d, plan, typed, found, reason))))
    return giveUp(failed.error < kDbClientErrors ? Guarded::EventRefused : Guarded::Failed);
  if (!(failed = dbExecute(d.db, d.DbHandle, commitStatement())))
    return failed.replyLost ? Guarded::Unknown : giveUp(Guarded::Failed);
  return Guarded::Written;
}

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

// The guarded write's loop over its outcomes, shared by both kinds.
bool saveGuarded(Desk& d, WritePlan plan, const RecordFields& typed,
                 const std::optional<Text>& reason, const ChangeTexts& texts,
                 const Overwrite& overwrite) {
  const std::vector<RecordColumn> columns = plan.columns();
  int deadlocks = 0;
  for (;;) {
    StoredRecord found;
    std::vector<RecordColumn> cut;
    unsigned refusedWith = 0;
    std::optional<FourEyesRefusal> fourEyes;
    switch (writeGuarded(d, plan, typed, reason, found, cut, refusedWith, fourEyes)) {
      case Guarded::Written:
        for (RecordColumn column : columns) baselineWritten(d, column, typed[column]);
        return true;
      case Guarded::Deadlock:
        if (++deadlocks < 2) continue;
        d.window.messageBox(gbk("保存失败：数据库忙（死锁），请稍后再试"), MbOk);
        return false;
      case Guarded::Conflict:
        if (!overwrite(found)) return false;
        for (RecordColumn column : columns) {
          if (plan.expected)
            (*plan.expected)[column] = found[column];
          else
            baselineSeen(d, column, found[column]);
        }
        deadlocks = 0;
        continue;
      case Guarded::NoRecord:
        tell(d, texts.noRecord);
        return false;
      case Guarded::Failed:
        tellRefused(d, texts, refusedWith);
        return false;
      case Guarded::Cut: {
        Text fields;
        for (RecordColumn column : cut) {
          // The grid's titles are spaced out to a width; a sentence wants the word.
          std::string title = columnTitle(column).bytes();
          title.erase(std::remove(title.begin(), title.end(), ' '), title.end());
          fields += (fields.empty() ? Text() : gbk("、")) + Text::fromGbk(title);
        }
        d.window.messageBox(
            gbk(texts.refused) + gbk("：") + (fields.empty() ? gbk("某个字段") : fields) +
                gbk(" 的值无法按输入的原样保存（过长，或含有该字段不能保存的字符），"
                    "已撤销，未作任何修改。"),
            MbOk);
        return false;
      }
      case Guarded::EventRefused:
        tellEventRefused(d, texts, refusedWith);
        return false;
      case Guarded::FourEyes:
        tellFourEyes(d, texts, fourEyes->who, fourEyes->when);
        return false;
      case Guarded::Held:
        d.window.messageBox(gbk(texts.refused) + gbk("：该记录刚被他人领取审核，一条记录不能同时"
                                                     "由两人审核。未作任何修改。"),
                            MbOk);
        return false;
      case Guarded::Unknown:
        tellUnknown(d, texts, d.window.controlText(kDidBox));
        return false;
    }
  }
}

}  // namespace

Text conflictText(Desk& d, const std::vector<RecordColumn>& columns, const RecordFields& typed,
                  const StoredRecord& found) {
  Text text = gbk("该记录在显示之后已被他人修改：\n");
  for (RecordColumn column : columns) {
    if (found[column] == shownBaseline(d).stored[column]) continue;
    text += gbk("\n【") + columnTitle(column) + gbk("】\n");
    text += gbk("　您看到的：") + shownValue(shownBaseline(d).stored[column]) + Text::ascii("\n");
    text += gbk("　他人保存的：") + shownValue(found[column]) + Text::ascii("\n");
    text += gbk("　您输入的：") + shownValue(typed[column]) + Text::ascii("\n");
  }
  return text + gbk("\n覆盖：以您输入的为准保存；取消：不保存，保留您的修改。");
}

bool saveEditedFields(Desk& d, const std::vector<RecordColumn>& columns, const RecordFields& typed,
                      const ChangeTexts& texts, const Overwrite& overwrite, const Text& claim) {
  return saveGuarded(d, {columns, false, claim, std::nullopt, std::nullopt}, typed, std::nullopt,
                     texts, overwrite);
}

bool saveAuditStamp(Desk& d, const RecordFields& typed, const ChangeTexts& texts,
                    const Overwrite& overwrite, const std::optional<Text>& reason,
                    const Text& claim) {
  return saveGuarded(d, {{}, true, claim, std::nullopt, std::nullopt}, typed, reason, texts,
                     overwrite);
}

bool saveEditsAndStamp(Desk& d, const std::vector<RecordColumn>& columns, const RecordFields& typed,
                       const ChangeTexts& texts, const Overwrite& overwrite,
                       const std::optional<Text>& reason, const Text& claim) {
  return saveGuarded(d, {columns, true, claim, std::nullopt, std::nullopt}, typed, reason, texts,
                     overwrite);
}

bool saveTakeBack(Desk& d, const std::vector<RecordColumn>& columns, bool stamp,
                  const RecordFields& typed, const StoredRecord& expected, const Text& takesBack,
                  const ChangeTexts& texts, const Overwrite& overwrite,
                  const std::optional<Text>& reason) {
  WritePlan plan{stamp ? std::vector<RecordColumn>{} : columns, stamp, Text(), expected, takesBack};
  return saveGuarded(d, plan, typed, reason, texts, overwrite);
}
