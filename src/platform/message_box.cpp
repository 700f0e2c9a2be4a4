// The modal message box, and the seam through which tests answer it.
#include <QMessageBox>
#include <map>

#include "platform/gbk_codec.h"
#include "platform/toolkit.h"

namespace {

// Once set, the seam answers every box in place of the dialog.
MessageBoxSeam messageSeam;

}  // namespace

void setMessageBoxSeam(MessageBoxSeam seam) {
  messageSeam = std::move(seam);
}

int messageBox(const Text& text, int buttons) {
  // The two-argument form always uses the same fixed title.
  return messageBox(text, buttons, gbk("信息："));
}

int messageBox(const Text& text, int buttons, const Text& title) {
  // The seam's return value is passed back unchanged, so tests must answer with the Id codes.
  if (messageSeam) return messageSeam(text, buttons, title);
  using B = QMessageBox::StandardButton;
  static const std::map<int, QMessageBox::StandardButtons> sets = {
      {MbOk, B::Ok},
      {MbOkCancel, B::Ok | B::Cancel},
      {MbAbortRetryIgnore, B::Abort | B::Retry | B::Ignore},
      {MbYesNoCancel, B::Yes | B::No | B::Cancel},
      {MbYesNo, B::Yes | B::No},
      {MbRetryCancel, B::Retry | B::Cancel},
  };
  // A button code outside the map shows a box with Ok alone.
  auto set = sets.find(buttons);
  QMessageBox box(QMessageBox::NoIcon, decodeGbk(title), decodeGbk(text),
                  set == sets.end() ? QMessageBox::StandardButtons(B::Ok) : set->second);
  box.setTextFormat(Qt::PlainText);  // texts may quote a record's fields
  box.setWindowModality(Qt::ApplicationModal);
  const int answer = box.exec();
  static const std::map<int, int> codes = {
      {B::Ok, IdOk},         {B::Cancel, IdCancel}, {B::Abort, IdAbort}, {B::Retry, IdRetry},
      {B::Ignore, IdIgnore}, {B::Yes, IdYes},       {B::No, IdNo}};
  auto code = codes.find(answer);
  if (code != codes.end()) return code->second;
  // An answer outside the map counts as Ok for an Ok-only box and as Cancel for every other set.
  return buttons == MbOk ? IdOk : IdCancel;
}
