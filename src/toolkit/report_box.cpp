// The modal report box, and the seam through which tests read it.
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "toolkit/gbk_codec.h"
#include "toolkit/toolkit.h"
#include "toolkit/toolkit_internal.h"

using namespace toolkit_internal;

void Window::setReportBoxSeam(ReportBoxSeam seam) {
  win->reportSeam = std::move(seam);
}

void Window::reportBox(const Text& title, const Text& text) {
  std::vector<Text> lines;
  const std::string& bytes = text.bytes();
  // No GBK trail byte is a line feed, so the bytes split where the characters do.
  std::size_t from = 0;
  for (std::size_t at = bytes.find('\n'); at != std::string::npos; at = bytes.find('\n', from)) {
    lines.push_back(Text::fromGbk(bytes.substr(from, at - from)));
    from = at + 1;
  }
  lines.push_back(Text::fromGbk(bytes.substr(from)));
  reportBox(title, lines);
}

void Window::reportBox(const Text& title, const std::vector<Text>& lines) {
  if (win->reportSeam) {
    win->reportSeam(title, lines);
    return;
  }
  const GbkCodec codec;
  QString shown;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) shown += QLatin1Char('\n');
    shown += codec.decode(lines[i]);
  }
  // Owned by the program's window when there is one, so that it opens over it.
  QDialog box(win->window, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  box.setObjectName("reportBox");
  setPlainTitle(&box, title);
  box.setWindowModality(Qt::ApplicationModal);
  box.resize(760, 480);
  auto* layout = new QVBoxLayout(&box);
  auto* view = new QPlainTextEdit(&box);
  view->setObjectName("reportText");
  // A report is read, never edited: no typing, no undo, no drop; a value quoted in it is text,
  // never markup (a plain-text view has none).
  view->setReadOnly(true);
  view->setUndoRedoEnabled(false);
  view->setAcceptDrops(false);
  view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  view->setTabChangesFocus(true);
  view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  view->setPlainText(shown);
  layout->addWidget(view);
  auto* buttons = new QDialogButtonBox(&box);
  QPushButton* close = buttons->addButton(QString::fromUtf8("关闭"), QDialogButtonBox::AcceptRole);
  close->setDefault(true);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
  layout->addWidget(buttons);
  // The text has the focus, so the arrows and Page keys scroll it at once.
  view->setFocus();
  box.exec();
}
