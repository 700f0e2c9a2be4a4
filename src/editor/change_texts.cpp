#include "editor/change_texts.h"

#include "core/text/gbk.h"
#include "editor/controls.h"
#include "toolkit/toolkit.h"

bool recordShown() {
  if (!controlText(kDidBox).empty()) return true;
  messageBox(gbk("未选择记录"), MbOk);
  return false;
}

Text shownDidEscaped() {
  return dbEscape(DbHandle, controlText(kDidBox));
}

void tellRefused(const ChangeTexts& texts, unsigned error) {
  Text text = gbk(texts.refused);
  if (error == kDbLockWaitTimeout || error == kDbStatementTimeout)
    text += gbk("：该记录正被其他连接锁定，等待超时，请稍后再试");
  messageBox(text, MbOk);
}

void tell(const char* text) {
  if (text) messageBox(gbk(text), MbOk);
}

void tellUnknown(const ChangeTexts& texts, const Text& did) {
  messageBox(gbk(texts.unknown) + did + gbk(texts.unknownEnd), MbOk);
}
