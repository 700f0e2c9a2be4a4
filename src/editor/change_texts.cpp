/*
 * Builds what the operator is told about a change, from each action's ChangeTexts. recordShown
 * guards against sending with an empty key, and shownDidEscaped escapes the key for a statement. A
 * refusal adds one reason at most: the cancel note when the operator cancelled, otherwise a
 * lock-wait hint on the two timeout errors. History-write failures carry the error number.
 */
#include "editor/change_texts.h"

#include <string>

#include "core/team/team_statements.h"
#include "core/text/gbk.h"
#include "editor/controls.h"
#include "toolkit/toolkit.h"

bool recordShown(Desk& d) {
  if (!d.window.controlText(kDidBox).empty()) return true;
  d.window.messageBox(gbk("未选择记录"), MbOk);
  return false;
}

// Reads the key from the box when called, so it follows what the box shows now, not the baseline's
// key.
Text shownDidEscaped(Desk& d) {
  return dbEscape(d.db, d.DbHandle, d.window.controlText(kDidBox));
}

void tellRefused(Desk& d, const ChangeTexts& texts, unsigned error) {
  Text text = gbk(texts.refused);
  // The cancel note wins over any timeout reason, because the operator's own cancel ended the
  // statement.
  if (d.calls.cancelled)
    text += cancelledNote(d);
  else if (error == kDbLockWaitTimeout || error == kDbStatementTimeout)
    text += gbk("：该记录正被其他连接锁定，等待超时，请稍后再试");
  d.window.messageBox(text, MbOk);
}

Text cancelledNote(const Desk& d) {
  // The operator's cancel ended the statement; the transaction was rolled back.
  return d.calls.cancelled ? gbk("：已取消，未作任何修改") : Text();
}

void tell(Desk& d, const char* text) {
  if (text) d.window.messageBox(gbk(text), MbOk);
}

void tellUnknown(Desk& d, const ChangeTexts& texts, const Text& did) {
  d.window.messageBox(gbk(texts.unknown) + did + gbk(texts.unknownEnd), MbOk);
}

void tellEventRefused(Desk& d, const ChangeTexts& texts, unsigned error) {
  d.window.messageBox(gbk(texts.refused) + gbk("：无法写入历史表 ") + Text::ascii(kHistoryTable) +
                          gbk("（错误号 ") + Text::ascii(std::to_string(error)) +
                          gbk("），已撤销，未作任何修改。请告知管理员。"),
                      MbOk);
}

void tellFourEyes(Desk& d, const ChangeTexts& texts, const Text& who, const Text& when) {
  d.window.messageBox(gbk(texts.refused) + gbk("：该记录最后一次内容修改是您本人（") + who +
                          gbk("，") + when +
                          gbk("）所做。四眼原则下，须由另一位审核员审核通过，未作任何修改。"),
                      MbOk);
}
