#include "editor/update_record.h"

#include <algorithm>
#include <vector>

#include "core/db/db.h"
#include "core/statements/change_statements.h"
#include "core/text/gbk.h"
#include "editor/audit_stamp.h"
#include "editor/baseline.h"
#include "editor/change_texts.h"
#include "editor/guarded_write.h"
#include "editor/holder.h"
#include "editor/record_controls.h"
#include "toolkit/toolkit.h"

namespace {

constexpr ChangeTexts kUpdateTexts{
    "更新成功", "更新失败", "更新失败：记录已不存在", "更新结果未知：记录 ",
    " 的修改可能已保存，也可能没有（与数据库的连接在等待答复时中断）。修改仍保留在输入框中；"
    "请重新搜索，查看该记录现在的内容。"};

}  // namespace

Text updateStatement(Desk& d) {
  RecordFields record;
  for (int k = 0; k < kRecordColumnCount; ++k)
    record[k] =
        dbEscape(d.db, d.DbHandle, d.window.controlText(recordBox(static_cast<RecordColumn>(k))));
  return updateStatementFor(record, editedColumns(d));
}

bool saveEdits(Desk& d) {
  std::vector<RecordColumn> edited = editedColumns(d);
  RecordFields typed;
  for (RecordColumn column : edited) typed[column] = d.window.controlText(recordBox(column));
  // A typed audit state is a stamp, as a pick is: it is not written by the UPDATE but stamped,
  // with the other edits saved in the same transaction.
  const auto state = std::find(edited.begin(), edited.end(), AuditStateColumn);
  if (state != edited.end()) {
    edited.erase(state);
    return saveTypedState(d, edited, typed, kUpdateTexts);
  }
  unsigned failedWith = 0;
  switch (goOnDespiteHolder(d, gbk("保存修改"), failedWith)) {
    case HolderAnswer::GoOn:
      break;
    case HolderAnswer::Declined:
      return false;
    case HolderAnswer::Unread:
      tellRefused(d, kUpdateTexts, failedWith);
      return false;
  }
  const auto askFirst = [&](const StoredRecord& found) {
    return d.window.messageBox(conflictText(d, edited, typed, found), MbOverwriteCancel) ==
           IdOverwrite;
  };
  // The holder at work: the claim lasts from now, renewed with the save.
  return saveEditedFields(d, edited, typed, kUpdateTexts, askFirst, claimStepForSave(d));
}

void updateRecord(Desk& d) {
  if (!recordShown(d)) return;
  if (!recordEdited(d)) {
    d.window.messageBox(gbk("记录未修改"), MbOk);
    return;
  }
  if (saveEdits(d)) tell(d, kUpdateTexts.matched);
}
