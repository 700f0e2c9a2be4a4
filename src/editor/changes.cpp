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
  tell(textOf(dbChangeRecord(DbHandle, updateStatement()), kUpdateTexts));
}

void stampAudit() {
  if (!recordShown()) return;
  setControlText(kAuditDateBox, auditStamp(localNow()));
  const Text statement =
      auditStatementFor(value(kAuditStateCombo), value(kAuditDateBox), value(kDidBox));
  tell(textOf(dbChangeRecord(DbHandle, statement), kAuditTexts));
}

void deleteRecord() {
  // Nothing to delete, so nothing to ask.
  if (!recordShown()) return;
  if (messageBox(gbk("是否删除当前选中的内容？"), MbYesNo) != IdYes) return;
  // The whole record is read first, so that a mistaken Yes can be taken back; a record that
  // could not be read is not deleted.
  std::vector<DeletedRecord> deleted;
  DbChange outcome = DbChange::Refused;
  if (readSnapshot(controlText(kDidBox), deleted)) {
    outcome = dbChangeRecord(DbHandle, deleteStatementFor(value(kDidBox)));
    if (outcome != DbChange::NoRecord) keepDeleted(deleted, outcome == DbChange::Matched);
  }
  tell(textOf(outcome, kDeleteTexts));
  // Whatever happened, the grid then shows what the table holds.
  runSearch();
}
