// The modal report box, and the seam through which tests read it.
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTextBlock>
#include <QVBoxLayout>

#include "toolkit/gbk_codec.h"
#include "toolkit/toolkit.h"
#include "toolkit/toolkit_internal.h"

using namespace toolkit_internal;

namespace {

// The report's text view: read, never edited (no typing, no undo, no drop); a value quoted in
// it is text, never markup (a plain-text view has none).
QPlainTextEdit* reportView(QDialog* box) {
  auto* view = new QPlainTextEdit(box);
  view->setObjectName("reportText");
  view->setReadOnly(true);
  view->setUndoRedoEnabled(false);
  view->setAcceptDrops(false);
  view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  view->setTabChangesFocus(true);
  view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  return view;
}

}  // namespace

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
  auto* view = reportView(&box);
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

namespace {

constexpr char kLiveBox[] = "liveReportBox";

// The pick's double click on the text view's lines.
class PickOnDoubleClick : public QObject {
 public:
  explicit PickOnDoubleClick(std::function<void()> pick) : pick_(std::move(pick)) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::MouseButtonDblClick) return false;
    pick_();
    return true;
  }

 private:
  std::function<void()> pick_;
};

// The second action's key on the text view, which has the focus: a shortcut of the box is
// matched only in the active window, and the key must not depend on which window that is.
class SecondOnKey : public QObject {
 public:
  SecondOnKey(QKeySequence key, std::function<void()> second)
      : key_(std::move(key)), second_(std::move(second)) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
      return false;
    auto* press = static_cast<QKeyEvent*>(event);
    if (key_.isEmpty() || press->keyCombination() != key_[0]) return false;
    // Claimed at the override, so that no shortcut of the window takes it; run at the press.
    if (event->type() == QEvent::ShortcutOverride) {
      event->accept();
      return true;
    }
    second_();
    return true;
  }

 private:
  QKeySequence key_;
  std::function<void()> second_;
};

// The newest report box of openReportBox still open; nullptr when none.
QDialog* newestLiveBox(QWidget* window) {
  QList<QDialog*> boxes;
  if (window) {
    boxes = window->findChildren<QDialog*>(kLiveBox, Qt::FindDirectChildrenOnly);
  } else {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QDialog*>(w); d && d->objectName() == kLiveBox) boxes << d;
  }
  for (auto it = boxes.rbegin(); it != boxes.rend(); ++it)
    if ((*it)->isVisible()) return *it;
  return nullptr;
}

// Each line one block of the view, so that the cursor's block is the line picked: a line
// break inside a line is shown as a mark.
QString joinedLines(const std::vector<Text>& lines) {
  const GbkCodec codec;
  QString shown;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) shown += QLatin1Char('\n');
    QString line = codec.decode(lines[i]);
    for (QChar& ch : line)
      if (ch == QLatin1Char('\n') || ch == QLatin1Char('\r') || ch == QChar::ParagraphSeparator ||
          ch == QChar::LineSeparator)
        ch = QChar(0x21B5);  // ↵
    shown += line;
  }
  return shown;
}

void fillLiveBox(QDialog* box, const std::vector<Text>& lines, const Text& state, bool busy) {
  auto* view = box->findChild<QPlainTextEdit*>("reportText");
  auto* stateLine = box->findChild<QLabel*>("reportState");
  auto* button = box->findChild<QPushButton*>("reportButton");
  auto* pick = box->findChild<QPushButton*>("reportPick");
  view->setPlainText(joinedLines(lines));
  stateLine->setText(decodeGbk(state));
  stateLine->setVisible(!state.empty());
  button->setText(QString::fromUtf8(busy ? "取消" : "关闭"));
  if (pick) pick->setEnabled(!busy);
  if (auto* second = box->findChild<QPushButton*>("reportSecond")) second->setEnabled(!busy);
}

// The line under the cursor drawn marked, so that the operator sees which one a pick takes.
void markCursorLine(QPlainTextEdit* view) {
  QTextEdit::ExtraSelection line;
  line.format.setBackground(view->palette().alternateBase());
  line.format.setProperty(QTextFormat::FullWidthSelection, true);
  line.cursor = view->textCursor();
  line.cursor.clearSelection();
  view->setExtraSelections({line});
}

}  // namespace

void Window::openReportBox(const Text& title, const std::vector<Text>& lines, const Text& state,
                           bool busy, ReportBoxHooks hooks) {
  QDialog box(win->window, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  box.setObjectName(kLiveBox);
  box.setWindowTitle(decodeGbk(title));
  box.setWindowModality(Qt::ApplicationModal);
  box.resize(760, 480);
  auto* layout = new QVBoxLayout(&box);
  auto* stateLine = new QLabel(&box);
  stateLine->setObjectName("reportState");
  stateLine->setTextFormat(Qt::PlainText);
  stateLine->setWordWrap(true);
  layout->addWidget(stateLine);
  auto* view = reportView(&box);
  layout->addWidget(view);
  auto* buttons = new QDialogButtonBox(&box);
  QPushButton* pick = nullptr;
  std::unique_ptr<PickOnDoubleClick> doubleClick;
  const auto pickLine = [&view, &pick, &hooks] {
    if (pick->isEnabled()) hooks.pick(view->textCursor().blockNumber());
  };
  if (hooks.pick) {
    pick = buttons->addButton(decodeGbk(hooks.pickWords), QDialogButtonBox::ActionRole);
    pick->setObjectName("reportPick");
    pick->setDefault(true);
    QObject::connect(pick, &QPushButton::clicked, &box, pickLine);
    doubleClick = std::make_unique<PickOnDoubleClick>(pickLine);
    view->viewport()->installEventFilter(doubleClick.get());
  }
  QPushButton* second = nullptr;
  std::unique_ptr<SecondOnKey> secondKey;
  if (hooks.second) {
    second = buttons->addButton(decodeGbk(hooks.secondWords), QDialogButtonBox::ActionRole);
    second->setObjectName("reportSecond");
    second->setAutoDefault(false);
    QObject::connect(second, &QPushButton::clicked, &box, [&view, &second, &hooks] {
      if (second->isEnabled()) hooks.second(view->textCursor().blockNumber());
    });
    const QKeySequence keys(decodeGbk(hooks.secondKey), QKeySequence::PortableText);
    // The key from the text (the read-only view takes no edit key for itself), and from the
    // box's buttons.
    secondKey = std::make_unique<SecondOnKey>(keys, [second] { second->click(); });
    view->installEventFilter(secondKey.get());
    auto* key = new QShortcut(keys, &box);
    key->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(key, &QShortcut::activated, second, &QPushButton::click);
  }
  QPushButton* close = buttons->addButton(QString(), QDialogButtonBox::RejectRole);
  close->setObjectName("reportButton");
  close->setDefault(!hooks.pick);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &box, &QDialog::reject);
  QObject::connect(view, &QPlainTextEdit::cursorPositionChanged, &box,
                   [view] { markCursorLine(view); });
  QObject::connect(&box, &QDialog::finished, &box, [&hooks] {
    if (hooks.closed) hooks.closed();
  });
  layout->addWidget(buttons);
  fillLiveBox(&box, lines, state, busy);
  markCursorLine(view);
  view->setFocus();
  box.exec();
  // The filter goes before the view does.
  if (doubleClick) view->viewport()->removeEventFilter(doubleClick.get());
  if (secondKey) view->removeEventFilter(secondKey.get());
}

void Window::setReportBox(const std::vector<Text>& lines, const Text& state, bool busy) {
  if (QDialog* box = newestLiveBox(win->window)) {
    fillLiveBox(box, lines, state, busy);
    markCursorLine(box->findChild<QPlainTextEdit*>("reportText"));
  }
}

void Window::closeReportBox() {
  if (QDialog* box = newestLiveBox(win->window)) box->reject();
}
