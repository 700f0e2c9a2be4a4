#include "editor/delete_record.h"

#include <string>
#include <vector>

#include "browser/search.h"
#include "core/db/db.h"
#include "core/journal/journal.h"
#include "core/stamp/stamp_text.h"
#include "core/statements/change_statements.h"
#include "core/text/gbk.h"
#include "editor/baseline.h"
#include "editor/change_texts.h"
#include "editor/controls.h"
#include "editor/restore.h"
#include "editor/team_events.h"
#include "toolkit/toolkit.h"

namespace {

constexpr ChangeTexts kDeleteTexts{nullptr, "删除失败", "删除失败：记录已不存在",
                                   "删除结果未知：记录 ",
                                   " 可能已被删除，也可能没有（与数据库的连接在等待答复时中断）。删"
                                   "除日志中的记录已保留，如已删除，"
                                   "可按 Ctrl+Alt+Z 恢复。"};

// Whether every record of a refused delete is still in the table (the reply may have been lost
// after the DELETE ran); false also when the server cannot tell, so nothing is withdrawn then.
bool stillThere(Desk& d, const std::vector<DeletedRecord>& rows) {
  for (const DeletedRecord& record : rows)
    if (!didTaken(d, record[DidColumn].value_or(Text())).value_or(false)) return false;
  return true;
}

// The DELETE; when the program writes the history, inside a transaction with its event, so
// that neither is kept without the other (the server's triggers write theirs in the DELETE's
// own). `eventRefused` says the event was what failed.
DbChange deleteShown(Desk& d, DbOutcome& sent, bool& eventRefused) {
  const Text statement = deleteStatementFor(shownDidEscaped(d));
  if (d.team.writer != HistoryWriter::Client) {
    const DbChange outcome = dbChangeRecord(d.db, d.DbHandle, statement, sent);
    eventRefused = outcome == DbChange::Refused && historyRefused(d.team.writer, sent);
    return outcome;
  }
  if (!(sent = dbExecute(d.db, d.DbHandle, beginStatement()))) return DbChange::Refused;
  DbChange outcome = dbChangeRecord(d.db, d.DbHandle, statement, sent);
  if (outcome == DbChange::Matched) {
    const DbOutcome event =
        writeTeamEvents(d, {teamEvent(d, d.window.controlText(kDidBox), TeamAction::Delete)});
    if (event) {
      sent = dbExecute(d.db, d.DbHandle, commitStatement());
      if (sent) return DbChange::Matched;
    } else {
      sent = event;
      eventRefused = event.error < kDbClientErrors;
      // A reply lost before the COMMIT took the transaction with its connection: not deleted.
      sent.replyLost = false;
    }
    outcome = DbChange::Refused;
  }
  // A lost connection took its transaction with it; the server rolls it back.
  if (!sent.replyLost && sent.error < kDbClientErrors)
    dbExecute(d.db, d.DbHandle, rollbackStatement());
  return outcome;
}

}  // namespace

void deleteRecord(Desk& d) {
  // Nothing to delete, so nothing to ask.
  if (!recordShown(d)) return;
  if (d.window.messageBox(gbk("是否删除当前选中的内容？"), MbYesNo) != IdYes) return;
  // The whole record is read and written to the journal on disk first, so that a mistaken Yes
  // can be taken back even after the program ends; a record that could not be read or
  // journaled is not deleted.
  std::vector<DeletedRecord> deleted;
  DbChange outcome = DbChange::Refused;
  DbOutcome sent;
  bool eventRefused = false;
  if (readSnapshot(d, d.window.controlText(kDidBox), deleted)) {
    std::vector<std::string> entries;
    if (!journalDeleted(deleted, auditStamp(d.window.localNow()), entries)) {
      d.window.messageBox(gbk("删除失败：无法写入删除日志 ") + gbk(journalFolder()), MbOk);
      return;
    }
    outcome = deleteShown(d, sent, eventRefused);
    // A reply that never came may hide a DELETE that ran, or that still runs: its journal
    // entry stays, and a restore finds out which (a record still there is not restored twice).
    if (outcome == DbChange::Refused && sent.replyLost) {
      tellUnknown(d, kDeleteTexts, d.window.controlText(kDidBox));
      runSearch(d);
      return;
    }
    // A delete that did not happen leaves nothing to restore. A refused DELETE can no longer
    // run: the server ends its lock waits itself, before the client stops waiting.
    if (outcome == DbChange::NoRecord || (outcome == DbChange::Refused && stillThere(d, deleted)))
      withdrawEntries(entries);
  }
  // The edits of a record that is gone are gone with it.
  if (outcome != DbChange::Refused) dropEdits(d);
  if (outcome == DbChange::Refused && eventRefused) tellEventRefused(d, kDeleteTexts, sent.error);
  if (outcome == DbChange::Refused && !eventRefused) tellRefused(d, kDeleteTexts, sent.error);
  if (outcome == DbChange::NoRecord) tell(d, kDeleteTexts.noRecord);
  // Whatever happened, the grid then shows what the table holds.
  runSearch(d);
}
