// The modal message box, and the seam through which tests answer it.
#include <QMessageBox>
#include <map>

#include <QAbstractButton>
#include <QPushButton>

#include "toolkit/gbk_codec.h"
#include "toolkit/toolkit.h"
#include "toolkit/toolkit_internal.h"

using namespace toolkit_internal;

void Window::setMessageBoxSeam(MessageBoxSeam seam) {
  win->messageSeam = std::move(seam);
}

int Window::messageBox(const Text& text, int buttons) {
  return messageBox(text, buttons, gbk("信息："));
}

int Window::messageBox(const Text& text, int buttons, const Text& title) {
  if (win->messageSeam) return win->messageSeam(text, buttons, title);
  using B = QMessageBox::StandardButton;
  static const std::map<int, QMessageBox::StandardButtons> sets = {
      {MbOk, B::Ok},
      {MbOkCancel, B::Ok | B::Cancel},
      {MbAbortRetryIgnore, B::Abort | B::Retry | B::Ignore},
      {MbYesNoCancel, B::Yes | B::No | B::Cancel},
      {MbYesNo, B::Yes | B::No},
      {MbRetryCancel, B::Retry | B::Cancel},
      {MbOverwriteCancel, B::Cancel},
  };
  auto set = sets.find(buttons);
  QMessageBox box(QMessageBox::NoIcon, QString(), QString(),
                  set == sets.end() ? QMessageBox::StandardButtons(B::Ok) : set->second);
  // Texts may quote a record's fields.
  setPlainTitle(&box, title);
  setPlainText(box, shownLines(text));
  box.setWindowModality(Qt::ApplicationModal);
  QAbstractButton* overwrite = nullptr;
  if (buttons == MbOverwriteCancel) {
    overwrite = box.addButton(QString::fromUtf8("覆盖"), QMessageBox::AcceptRole);
    // Writing over another operator's work takes a deliberate click or its key, never a
    // Return pressed out of habit.
    box.setDefaultButton(B::Cancel);
  }
  // Y and N answer 是 and 否 whatever the translation's accelerators are.
  if (QAbstractButton* yes = box.button(B::Yes)) yes->setText(QString::fromUtf8("是(&Y)"));
  if (QAbstractButton* no = box.button(B::No)) no->setText(QString::fromUtf8("否(&N)"));
  if (box.button(B::Yes)) box.setDefaultButton(B::Yes);
  if (box.button(B::Cancel)) box.setEscapeButton(B::Cancel);
  const int answer = box.exec();
  if (overwrite && box.clickedButton() == overwrite) return IdOverwrite;
  static const std::map<int, int> codes = {
      {B::Ok, IdOk},         {B::Cancel, IdCancel}, {B::Abort, IdAbort}, {B::Retry, IdRetry},
      {B::Ignore, IdIgnore}, {B::Yes, IdYes},       {B::No, IdNo}};
  auto code = codes.find(answer);
  if (code != codes.end()) return code->second;
  return buttons == MbOk ? IdOk : IdCancel;
}
