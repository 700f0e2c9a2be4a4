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

Text refusalReason(unsigned error) {
  if (error == kDbLockWaitTimeout || error == kDbStatementTimeout)
    return gbk("：该记录正被其他连接锁定，等待超时，请稍后再试");
  return Text();
}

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

void tellUnknown(const ChangeTexts& texts, const Text& did) {
  messageBox(gbk(texts.unknown) + did + gbk(texts.unknownEnd), MbOk);
}
