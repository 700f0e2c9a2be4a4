#include "editor/changes.h"

#include <cstdio>

#include "browser/search.h"
#include "db/db.h"
#include "editor/controls.h"
#include "editor/detail.h"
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

// Runs a change keyed by the shown record. Yields nothing when it found its record (also when
// the values it wrote were those already stored), `refused` when the server did not run it,
// and `gone` when it found no record: another operator deleted it, or the key belongs to a
// record no longer listed.
const char* outcome(const Text& statement, const char* refused, const char* gone) {
  if (!dbExecute(DbHandle, statement)) return refused;
  return dbMatchedRows(DbHandle) == 0 ? gone : nullptr;
}

}  // namespace

Text auditStamp(const LocalTime& t) {
  char stamp[80];
  std::snprintf(stamp, sizeof stamp, "%d-%02d-%02d %d:%d:%d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return stamp;
}

Text updateStatement() {
  RecordFields record;
  for (int k = 0; k < kRecordColumnCount; ++k)
    record[k] = value(recordBox(static_cast<RecordColumn>(k)));
  return updateStatementFor(record);
}

void updateRecord() {
  if (!recordShown()) return;
  // On failure the edits stay in the boxes, so the operator can try again.
  const char* told = outcome(updateStatement(), "更新失败", "更新失败：记录已不存在");
  messageBox(gbk(told ? told : "更新成功"), MbOk);
}

void stampAudit() {
  if (!recordShown()) return;
  setControlText(kAuditDateBox, auditStamp(localNow()));
  const Text statement =
      auditStatementFor(value(kAuditStateCombo), value(kAuditDateBox), value(kDidBox));
  if (const char* told = outcome(statement, "审核状态保存失败", "审核状态保存失败：记录已不存在"))
    messageBox(gbk(told), MbOk);
}

void deleteRecord() {
  // Nothing to delete, so nothing to ask.
  if (!recordShown()) return;
  if (messageBox(gbk("是否删除当前选中的内容？"), MbYesNo) != IdYes) return;
  // The whole record is read first, so that a mistaken Yes can be taken back; a record that
  // could not be read is not deleted.
  std::vector<DeletedRecord> deleted;
  const char* told = "删除失败";
  if (readSnapshot(controlText(kDidBox), deleted)) {
    const Text statement = deleteStatementFor(value(kDidBox));
    constexpr const char* gone = "删除失败：记录已不存在";
    told = outcome(statement, "删除失败", gone);
    if (told != gone) keepDeleted(deleted, told == nullptr);
  }
  if (told) messageBox(gbk(told), MbOk);
  // Whatever happened, the grid then shows what the table holds.
  runSearch();
}
