#include "editor/audit_stamp.h"

#include <algorithm>
#include <optional>
#include <string>

#include "core/db/db.h"
#include "core/team/team_statements.h"
#include "core/text/gbk.h"
#include "editor/baseline.h"
#include "editor/change_texts.h"
#include "editor/controls.h"
#include "editor/guarded_write.h"
#include "editor/holder.h"
#include "editor/record_controls.h"
#include "toolkit/toolkit.h"

std::optional<Text> rejectReason(Desk& d) {
  return d.window.chooseOrType(gbk("请选择未通过的原因（按数字键选择），或在下面输入："),
                               d.team.settings.rejectReasons, gbk("未通过的原因"), kReasonBytes);
}

namespace {

constexpr ChangeTexts kAuditTexts{
    nullptr, "审核状态保存失败", "审核状态保存失败：记录已不存在", "审核状态保存结果未知：记录 ",
    " 的审核状态可能已保存，也可能没有（与数据库的连接在等待答复时中断）。请重新搜索，查看该记录"
    "现在的审核状态。"};

// The pick taken back: the state box shows the record's state again, and nothing is sent.
void keepShownState(Desk& d) {
  d.window.setControlText(kAuditStateCombo, shownBaseline(d).shown[AuditStateColumn]);
}

// Four eyes: an approval by the operator who made the record's last content change is refused,
// saying who and when; the server decides whether that is this session's account. A history
// that cannot be asked refuses too: the rule is not waived unseen.
bool approvalAllowed(Desk& d) {
  const Text did = d.window.controlText(kDidBox);
  if (did.bytes().find_first_not_of("0123456789") != std::string::npos) return false;
  std::optional<Text> who, when, own;
  bool read = false;
  if (dbExecute(d.db, d.DbHandle, lastEditStatementFor(did))) {
    const ResultHandle r = dbStoreResult(d.db, d.DbHandle);
    read = r != 0;
    if (r && dbRowCount(d.db, r) > 0)
      read = dbReadValue(d.db, r, 0, who) && dbReadValue(d.db, r, 1, when) &&
             dbReadValue(d.db, r, 2, own);
    dbFreeResult(d.db, r);
  }
  if (!read) {
    d.window.messageBox(gbk("审核状态未保存：无法查明该记录最后由谁修改（历史表不可读），"
                            "四眼原则下不能审核通过。"),
                        MbOk);
    return false;
  }
  if (own != Text::ascii("1")) return true;
  d.window.messageBox(gbk("审核状态未保存：该记录最后一次内容修改是您本人（") +
                          who.value_or(Text()) + gbk("，") + when.value_or(Text()) +
                          gbk("）所做。四眼原则下，须由另一位审核员审核通过。"),
                      MbOk);
  return false;
}

// What the holder's question asks to do all the same.
Text stampChange(const Text& state) {
  return gbk("把审核状态改为「") + gbkExcerpt(state, kExcerptChars) + gbk("」");
}

// How a change of the audit state went; Refused: by a rule or the operator, before any change
// was sent.
enum class Stamped { Written, Refused, Failed };

// The road every change of the audit state takes: four eyes, the reason for 未通过, the
// question before a record another desk holds, the date, the guarded write (with the edited
// fields first, when there are any) and its question before another operator's decision, and
// the end of this window's claim. `typed` holds the state and the edited fields' texts.

Stamped stampState(Desk& d, const std::vector<RecordColumn>& edits, RecordFields typed,
                   const ChangeTexts& texts, const Text& change) {
  const Text state = typed[AuditStateColumn];
  std::optional<Text> reason;
  if (d.team.on && state == gbk("已审核") && d.team.settings.fourEyes) {
    // This save's own edits would be the last content change: the server would see the
    // operator approve their own work.
    if (!edits.empty()) {
      d.window.messageBox(gbk("记录未保存：本次保存既修改了该记录的内容，又把审核状态改为"
                              "「已审核」。四眼原则下，须由另一位审核员审核通过；"
                              "请只保存内容的修改。"),
                          MbOk);
      return Stamped::Refused;
    }
    if (!approvalAllowed(d)) return Stamped::Refused;
  }
  if (d.team.on && state == gbk("未通过") && !(reason = rejectReason(d))) return Stamped::Refused;
  unsigned failedWith = 0;
  switch (goOnDespiteHolder(d, change, failedWith, d.team.serverClaims && state == gbk("审核中"))) {
    case HolderAnswer::GoOn:
      break;
    case HolderAnswer::Declined:
      return Stamped::Refused;
    case HolderAnswer::Unread:
      tellRefused(d, texts, failedWith);
      return Stamped::Failed;
  }
  // What a claim taken by this stamp gives back at close: the state it found.
  std::optional<Text> stateBefore = shownBaseline(d).stored[AuditStateColumn],
                      stampBefore = shownBaseline(d).stored[AuditDateColumn];
  const Text stamp = auditStamp(d.window.localNow());
  d.window.setControlText(kAuditDateBox, stamp);
  typed[AuditDateColumn] = stamp;
  // Another operator's change of the fields, and their audit decision, are never written over
  // unseen.
  const auto askFirst = [&](const StoredRecord& found) {
    const StoredRecord& shown = shownBaseline(d).stored;
    const bool content = std::any_of(edits.begin(), edits.end(),
                                     [&](RecordColumn c) { return found[c] != shown[c]; });
    if (content &&
        d.window.messageBox(conflictText(d, edits, typed, found), MbOverwriteCancel) != IdOverwrite)
      return false;
    if (found[AuditStateColumn] == shown[AuditStateColumn] &&
        found[AuditDateColumn] == shown[AuditDateColumn])
      return true;
    stateBefore = found[AuditStateColumn], stampBefore = found[AuditDateColumn];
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
  const Text did = baselineDid(d);
  const Text claim = claimStepForStamp(d, state);
  if (!(edits.empty() ? saveAuditStamp(d, typed, texts, askFirst, reason, claim)
                      : saveEditsAndStamp(d, edits, typed, texts, askFirst, reason, claim)))
    return Stamped::Failed;
  stampWritten(d, did, state, stamp, stateBefore, stampBefore);
  // No other desk holds the record now.
  forgetHolderInCaption(d);
  return Stamped::Written;
}

}  // namespace

void stampAudit(Desk& d) {
  if (!recordShown(d)) return;
  RecordFields typed;
  typed[AuditStateColumn] = d.window.controlText(kAuditStateCombo);
  // A failed write leaves the pick and its stamp in their boxes, as a save leaves its edits.
  if (stampState(d, {}, typed, kAuditTexts, stampChange(typed[AuditStateColumn])) ==
      Stamped::Refused)
    keepShownState(d);
}

bool saveTypedState(Desk& d, const std::vector<RecordColumn>& edits, const RecordFields& typed,
                    const ChangeTexts& texts) {
  const Text change =
      (edits.empty() ? Text() : gbk("保存修改，并")) + stampChange(typed[AuditStateColumn]);
  if (stampState(d, edits, typed, texts, change) == Stamped::Written) return true;
  // The state stays as typed, with the other edits; the date box shows the record's date again.
  d.window.setControlText(kAuditDateBox, shownBaseline(d).shown[AuditDateColumn]);
  return false;
}
