#include "team/take_back.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "browser/grid.h"
#include "browser/paging.h"
#include "core/db/db.h"
#include "core/statements/change_statements.h"
#include "core/statements/record_layout.h"
#include "core/team/team_statements.h"
#include "core/text/gbk.h"
#include "editor/audit_stamp.h"
#include "editor/baseline.h"
#include "editor/change_texts.h"
#include "editor/controls.h"
#include "editor/detail.h"
#include "editor/holder.h"
#include "editor/restore.h"
#include "editor/take_back_write.h"
#include "editor/team_events.h"
#include "toolkit/toolkit.h"

namespace {

constexpr ChangeTexts kTakeBackTexts{
    "已撤销该修改", "撤销失败", "撤销失败：记录已不存在", "撤销结果未知：记录 ",
    " 的撤销可能已保存，也可能没有（与数据库的连接在等待答复时中断）。请重新搜索，查看该记录现在的"
    "内容，再按 Ctrl+H 查看其历史。"};

// One event of the change to take back, as the table holds it.
struct TakenEvent {
  Text id;
  Text action;
  std::optional<Text> field;
  std::optional<Text> oldValue, newValue;
  bool recent = false;
};

enum EventField { IdField, ActionField, FieldField, OldField, NewField, RecentField, kFields };

// What the read of the change found: its events, or why it failed.
struct ChangeRead {
  DbOutcome failed;
  bool ok = false;
  std::vector<TakenEvent> events;
};

// On the desk's connection, through the desk's route: the read waits its turn behind any
// listing, and the window answers meanwhile. Read as the guard reads, after every commit of
// any node of a cluster.
ChangeRead readChange(Desk& d, const Text& did, const Text& id) {
  ChangeRead r;
  dbSyncReads(d.db, d.DbHandle, true);
  r.failed = dbExecute(d.db, d.DbHandle, takeBackEventsStatementFor(did, id));
  const ResultHandle result = r.failed ? dbStoreResult(d.db, d.DbHandle) : 0;
  if (r.failed && !result) r.failed.error = dbErrorNumber(d.db, d.DbHandle);
  dbSyncReads(d.db, d.DbHandle, false);
  if (!result) return r;
  for (DbRow row : dbReadRows(d.db, result)) {
    row.resize(kFields);
    r.events.push_back({row[IdField].value_or(Text()), row[ActionField].value_or(Text()),
                        row[FieldField], row[OldField], row[NewField],
                        row[RecentField].value_or(Text()) == Text::ascii("1")});
  }
  dbFreeResult(d.db, result);
  r.ok = true;
  return r;
}

std::optional<RecordColumn> columnNamed(const Text& name) {
  for (const RecordColumnName& c : kRowLayout)
    if (name.bytes() == c.sql) return c.column;
  return std::nullopt;
}

Text shownValue(const std::optional<Text>& v) {
  return v ? gbk("「") + gbkExcerpt(*v, kExcerptChars) + gbk("」") : gbk("（空值 NULL）");
}

bool edits(RecordColumn column) {
  return column != AuditStateColumn &&
         std::find(std::begin(kUpdatedColumns), std::end(kUpdatedColumns), column) !=
             std::end(kUpdatedColumns);
}

void cannot(Desk& d, const Text& why) {
  d.window.messageBox(gbk("无法撤销：") + why, MbOk);
}

void cannot(Desk& d, const char* why) {
  cannot(d, gbk(why));
}

// Why a delete is not taken back: its record is in the table again.
constexpr const char* kRestoredAlready =
    "该记录在删除之后已被恢复（否则不会显示）。删除的记录请用 Ctrl+Alt+Z 恢复。";

// Why a change of this kind is not taken back here; nullptr when it may be.
const char* kindRefused(const Text& action) {
  const std::string& a = action.bytes();
  if (a == "edit" || a == "stamp" || a == "delete") return nullptr;
  if (a == "claim" || a == "release")
    return "领取和归还只标明谁在审核该记录，不改动记录的内容；领取的记录在归还、审核或领取时间过后"
           "即可由他人审核。";
  if (a == "restore") return "恢复的记录请在列表中删除（删除前会写入删除日志，可再恢复）。";
  return "这是其他程序所做的修改（或新增的记录），请直接修改记录。";
}

constexpr ChangeTexts kUndeleteTexts{
    "已撤销该删除：记录已恢复", "撤销失败", "撤销失败：记录已不存在", "撤销结果未知：记录 ",
    " 的恢复可能已保存，也可能没有（与数据库的连接在等待答复时中断）。请重新搜索，查看该记录是否"
    "已恢复，再按 Ctrl+H 查看其历史。"};

// The record a delete removed, from its events (the server's trigger writes one per column,
// with the whole value, NULL kept apart from ''); nullopt when a column is missing.
std::optional<StoredRecord> deletedRecord(const std::vector<TakenEvent>& events, const Text& did) {
  StoredRecord record;
  std::array<bool, kRecordColumnCount> seen{};
  for (const TakenEvent& e : events) {
    const std::optional<RecordColumn> column = e.field ? columnNamed(*e.field) : std::nullopt;
    if (!column || seen[*column]) return std::nullopt;
    seen[*column] = true;
    record[*column] = e.oldValue;
  }
  if (std::find(seen.begin(), seen.end(), false) != seen.end()) return std::nullopt;
  record[DidColumn] = did;  // the key the box was opened on: digits
  return record;
}

enum class Undelete { Restored, Taken, Refused, EventRefused, Unknown };

// The INSERT (or its split form) in one transaction, told as a restore that takes back event
// `takesBack`: the insert trigger writes the restore's events naming it. The kind is cleared
// whatever the outcome, so that no later statement of the session names the delete.
// `error`: the server's number for a refused statement.
Undelete insertAgain(Desk& d, const StoredRecord& record, const Text& did, const Text& takesBack,
                     unsigned& error) {
  if (!dbExecute(d.db, d.DbHandle, beginStatement())) return Undelete::Refused;
  if (!announceChange(d.db, d.DbHandle, d.team.writer, TeamAction::Restore, std::nullopt,
                      takesBack)) {
    dbExecute(d.db, d.DbHandle, rollbackStatement());
    return Undelete::Refused;
  }
  // Hex literals: the same bytes under any sql_mode, NO_BACKSLASH_ESCAPES included.
  std::vector<Text> statements;
  if (journalNeedsSplit(record)) {
    statements.push_back(journalHeadInsertFor(record, true));
    for (Text& append : journalAppendsFor(record, did)) statements.push_back(std::move(append));
  } else {
    statements.push_back(journalInsertFor(record, true));
  }
  for (const Text& statement : statements) {
    if (const DbOutcome sent = dbExecute(d.db, d.DbHandle, statement); !sent) {
      endChange(d.db, d.DbHandle, d.team.writer, sent.error);
      dbExecute(d.db, d.DbHandle, rollbackStatement());
      error = sent.error;
      if (sent.replyLost) return Undelete::Unknown;
      // Put back meanwhile by another session: the key refuses a second copy.
      if (sent.error == kDbDuplicateKey) return Undelete::Taken;
      return historyRefused(d.team.writer, sent) ? Undelete::EventRefused : Undelete::Refused;
    }
  }
  if (const DbOutcome ended = endChange(d.db, d.DbHandle, d.team.writer); !ended) {
    if (ended.error < kDbClientErrors) dbExecute(d.db, d.DbHandle, rollbackStatement());
    return Undelete::Refused;
  }
  const DbOutcome committed = dbExecute(d.db, d.DbHandle, commitStatement());
  return committed             ? Undelete::Restored
         : committed.replyLost ? Undelete::Unknown
                               : Undelete::Refused;
}

// Takes back a delete of the shown record made elsewhere (another operator, another client):
// the window still shows it, and the journal of this window has nothing to restore it from.
// Only while its Did is free: a record there now (restored, reinserted) is never overwritten.
bool takeBackDelete(Desk& d, const Text& did, const std::vector<TakenEvent>& events) {
  const std::optional<StoredRecord> record = deletedRecord(events, did);
  if (!record) {
    cannot(d, "该删除事件缺少记录的字段，无法据此恢复记录。");
    return false;
  }
  dbSyncReads(d.db, d.DbHandle, true);
  const std::optional<bool> taken = didTaken(d, did);
  dbSyncReads(d.db, d.DbHandle, false);
  if (!taken) {
    d.window.messageBox(gbk("读取记录失败") + cancelledNote(d), MbOk);
    return false;
  }
  unsigned error = 0;
  const Undelete outcome =
      *taken ? Undelete::Taken : insertAgain(d, *record, did, events.front().id, error);
  switch (outcome) {
    case Undelete::Taken:
      cannot(d, kRestoredAlready);
      return false;
    case Undelete::Unknown:
      tellUnknown(d, kUndeleteTexts, did);
      return false;
    case Undelete::EventRefused:
      tellEventRefused(d, kUndeleteTexts, error);
      return false;
    case Undelete::Refused:
      d.window.messageBox(gbk(kUndeleteTexts.refused) + cancelledNote(d), MbOk);
      return false;
    case Undelete::Restored:
      break;
  }
  tell(d, kUndeleteTexts.matched);
  // The listing's page that holds it, its row current: the window shows it as stored.
  showPageHolding(d, did, [&d, did](bool shown) {
    if (!shown) d.window.messageBox(gbk("记录 ") + did + gbk(" 已恢复，但未能在列表中显示它。"));
  });
  return true;
}

}  // namespace

bool takeBackChange(Desk& d, const Text& did, const Text& id) {
  if (d.team.writer != HistoryWriter::Server) {
    cannot(d, "只有由数据库服务器记录历史（已运行 sql/team.sql）时，才能从历史中撤销修改。");
    return false;
  }
  if (baselineDid(d) != did || d.window.controlText(kDidBox) != did) {
    cannot(d, "该记录已不是当前显示的记录。");
    return false;
  }
  if (recordEdited(d)) {
    cannot(d, "当前记录有未保存的修改。请先保存（Ctrl+S）或放弃这些修改，再撤销历史中的修改。");
    return false;
  }
  const ChangeRead read = readChange(d, did, id);
  if (!read.ok) {
    Text text = gbk("读取要撤销的修改失败");
    if (d.calls.cancelled)
      text += cancelledNote(d);
    else if (read.failed.error != 0)
      text += gbk("（错误 ") + Text::ascii(std::to_string(read.failed.error)) + gbk("）");
    d.window.messageBox(text, MbOk);
    return false;
  }
  if (read.events.empty()) {
    cannot(d, "该事件已不在历史表中。");
    return false;
  }
  const TakenEvent& first = read.events.front();
  if (const char* why = kindRefused(first.action)) {
    cannot(d, why);
    return false;
  }
  if (!first.recent) {
    cannot(d,
           "只能撤销最近一天内的修改；这一修改是一天以前的，此后可能已有别的工作以它为准。"
           "请直接修改记录。");
    return false;
  }
  if (first.action.bytes() == "delete") return takeBackDelete(d, did, read.events);
  const bool stamp = first.action.bytes() == "stamp";
  std::vector<RecordColumn> columns;
  RecordFields before;
  StoredRecord after;
  for (const TakenEvent& e : read.events) {
    const std::optional<RecordColumn> column = e.field ? columnNamed(*e.field) : std::nullopt;
    const bool fits = column && (stamp ? *column == AuditStateColumn || *column == AuditDateColumn
                                       : edits(*column));
    if (!fits) {
      cannot(d, "该修改涉及的字段不能在这里改回。");
      return false;
    }
    if (!e.oldValue) {
      cannot(d, gbk("【") + columnWords(*column) +
                    gbk("】修改之前是空值（NULL），输入框无法写回空值。请直接修改记录。"));
      return false;
    }
    columns.push_back(*column);
    before[*column] = *e.oldValue;
    after[*column] = e.newValue;
  }
  // The audit statement writes the state and its date together.
  if (stamp && columns.size() != 2) {
    cannot(d, "该审核事件缺少审核状态或审核时间，无法改回。");
    return false;
  }
  unsigned failedWith = 0;
  switch (goOnDespiteHolder(d, gbk("撤销这一修改"), failedWith)) {
    case HolderAnswer::GoOn:
      break;
    case HolderAnswer::Declined:
      return false;
    case HolderAnswer::Unread:
      tellRefused(d, kTakeBackTexts, failedWith);
      return false;
  }
  // The state put back is a decision as any stamp is: a rejection says why.
  std::optional<Text> reason;
  if (stamp && before[AuditStateColumn] == gbk("未通过") && !(reason = rejectReason(d)))
    return false;
  const auto askFirst = [&](const StoredRecord& found) {
    Text text = gbk("该修改之后，记录又被修改过：\n");
    for (RecordColumn column : columns) {
      if (found[column] == after[column]) continue;
      text += gbk("\n【") + columnWords(column) + gbk("】\n");
      text += gbk("　该修改之前：") + shownValue(before[column]) + Text::ascii("\n");
      text += gbk("　该修改之后：") + shownValue(after[column]) + Text::ascii("\n");
      text += gbk("　现在的值：") + shownValue(found[column]) + Text::ascii("\n");
    }
    text += gbk("\n覆盖：仍改回该修改之前的值；取消：不撤销，记录保持现在的值。");
    return d.window.messageBox(text, MbOverwriteCancel) == IdOverwrite;
  };
  if (!saveTakeBack(d, columns, stamp, before, after, first.id, kTakeBackTexts, askFirst, reason))
    return false;
  // The listed row holds what was written (the guard saw it stored as sent): shown again, as
  // after a save, with its baseline and cover.
  if (d.window.gridCell(kGrid, d.window.gridCurrentRow(kGrid), DidColumn) == did)
    showRecordDetails(d);
  tell(d, kTakeBackTexts.matched);
  return true;
}
