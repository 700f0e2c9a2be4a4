#include "editor/audit_stamp.h"

#include <cstdio>

#include "core/text/gbk.h"
#include "editor/baseline.h"
#include "editor/change_texts.h"
#include "editor/controls.h"
#include "editor/guarded_write.h"
#include "editor/record_controls.h"
#include "toolkit/toolkit.h"

namespace {

constexpr ChangeTexts kAuditTexts{
    nullptr, "审核状态保存失败", "审核状态保存失败：记录已不存在", "审核状态保存结果未知：记录 ",
    " 的审核状态可能已保存，也可能没有（与数据库的连接在等待答复时中断）。请重新搜索，查看该记录"
    "现在的审核状态。"};

}  // namespace

Text auditStamp(const LocalTime& t) {
  char stamp[80];
  std::snprintf(stamp, sizeof stamp, "%d-%02d-%02d %d:%d:%d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return Text::ascii(stamp);
}

void stampAudit(Desk& d) {
  if (!recordShown(d)) return;
  const Text state = d.window.controlText(kAuditStateCombo);
  const Text stamp = auditStamp(d.window.localNow());
  d.window.setControlText(kAuditDateBox, stamp);
  RecordFields typed;
  typed[AuditStateColumn] = state;
  typed[AuditDateColumn] = stamp;
  // The audit decision of another operator is never stamped over unseen.
  const auto askFirst = [&](const StoredRecord& found) {
    const Text question = gbk("该记录的审核状态已被他人改为「") +
                          gbkExcerpt(found[AuditStateColumn].value_or(Text()), kExcerptChars) +
                          gbk("」，是否仍改为「") + gbkExcerpt(state, kExcerptChars) + gbk("」？");
    if (d.window.messageBox(question, MbYesNo) == IdYes) return true;
    // Their decision stands, and is what this operator sees now.
    for (RecordColumn column : {AuditStateColumn, AuditDateColumn}) {
      d.window.setControlText(recordBox(column), found[column].value_or(Text()));
      baselineWritten(d, column, found[column].value_or(Text()));
      baselineSeen(d, column, found[column]);
    }
    return false;
  };
  saveAuditStamp(d, typed, kAuditTexts, askFirst);
}
