#include "support/operator_driver.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include "toolkit/gbk_codec.h"
#include "toolkit/toolkit.h"

namespace op {

namespace {

// The operator's window: the program's one MainWindow, as the screen shows it.
QWidget* window() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String("MainWindow")) return w;
  return nullptr;
}

// Where the operator's keys go: an open list, else the widget with the focus.
QWidget* keyTarget() {
  if (QWidget* popup = QApplication::activePopupWidget())
    return popup->focusWidget() ? popup->focusWidget() : popup;
  if (QWidget* w = QApplication::focusWidget()) return w;
  return window();
}

// Waits, handling events, until the condition holds. The bound only ends a wait that would
// never end: a sanitizer build on a loaded machine may take seconds to close a long list.
template <typename F>
bool waitFor(F condition) {
  return QTest::qWaitFor(condition, 10000);
}

// The point a click on the control aims at, and the widget that takes it.
// The multi-line box: the toolkit's own text view.
bool isTextBox(const QWidget* w) {
  return w && w->inherits("toolkit_internal::TextBox");
}

QWidget* clickTarget(QWidget* w) {
  if (auto* combo = qobject_cast<QComboBox*>(w)) return combo->lineEdit();
  if (isTextBox(w)) return static_cast<QAbstractScrollArea*>(w)->viewport();
  if (auto* view = qobject_cast<QAbstractItemView*>(w)) return view->viewport();
  return w;
}

void focusByClick(const char* name) {
  if (focused() == name) return;
  QWidget* w = control(name);
  if (!w) return;
  if (auto* view = qobject_cast<QTableView*>(w)) {
    // On the current row, which raises nothing; on the empty area when there is none.
    const QModelIndex current = view->model()->index(view->currentIndex().row(), 1);
    const QPoint at = current.isValid() ? view->visualRect(current).center()
                                        : QPoint(5, view->viewport()->height() - 5);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
  } else {
    click(name);
  }
  EXPECT_EQ(focused(), name) << "a click did not give the focus to " << name;
}

}  // namespace

QWidget* control(const char* name) {
  QWidget* w = window() ? window()->findChild<QWidget*>(QString::fromUtf8(name)) : nullptr;
  if (!w) ADD_FAILURE() << "no control " << name;
  return w;
}

std::string focused() {
  for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
    const std::string name = w->objectName().toStdString();
    // The controls are the window's own children, named by the window definition.
    if (!name.empty() && w->parentWidget() == window()) return name;
  }
  return "";
}

void showWindow() {
  QWidget* w = window();
  ASSERT_NE(w, nullptr);
  if (!w->isVisible()) {
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  }
  QCoreApplication::processEvents();  // activation changes still queued
  if (QApplication::activeWindow() != w) {
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
  }
}

void click(const char* name) {
  showWindow();
  QWidget* w = control(name);
  if (!w) return;
  QWidget* target = clickTarget(w);
  QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
}

void press(Qt::Key key, Qt::KeyboardModifiers modifiers) {
  showWindow();
  QTest::keyClick(keyTarget(), key, modifiers);
}

void pressIn(const char* name, Qt::Key key, Qt::KeyboardModifiers modifiers) {
  showWindow();
  focusByClick(name);
  press(key, modifiers);
}

void tab() {
  press(Qt::Key_Tab);
}

void backtab() {
  press(Qt::Key_Backtab, Qt::ShiftModifier);
}

void type(const char* utf8) {
  showWindow();
  QString ascii;
  const auto flush = [&ascii] {
    if (!ascii.isEmpty()) QTest::keyClicks(keyTarget(), ascii);
    ascii.clear();
  };
  for (QChar ch : QString::fromUtf8(utf8)) {
    if (ch == '\n') {
      flush();
      QTest::keyClick(keyTarget(), Qt::Key_Return);
    } else if (ch.unicode() < 0x80 && ch.isPrint()) {
      ascii += ch;
    } else {
      flush();
      QInputMethodEvent commit;
      commit.setCommitString(QString(ch));
      QApplication::sendEvent(keyTarget(), &commit);
    }
  }
  flush();
}

void typeAtEnd(const char* name, const char* utf8) {
  const bool lines = isTextBox(control(name));
  pressIn(name, Qt::Key_End, lines ? Qt::ControlModifier : Qt::NoModifier);
  type(utf8);
}

void typeOver(const char* name, const char* utf8) {
  pressIn(name, Qt::Key_A, Qt::ControlModifier);
  type(utf8);
}

void pasteOver(const char* name, const std::u16string& text) {
  QGuiApplication::clipboard()->setText(QString::fromStdU16String(text));
  pressIn(name, Qt::Key_A, Qt::ControlModifier);
  press(Qt::Key_V, Qt::ControlModifier);
}

void clearByKeys(const char* name) {
  pressIn(name, Qt::Key_A, Qt::ControlModifier);
  press(Qt::Key_Backspace);
}

void pick(const char* name, int index, Pick how) {
  showWindow();
  auto* box = qobject_cast<QComboBox*>(control(name));
  ASSERT_NE(box, nullptr) << name << " is no combo box";
  ASSERT_GE(index, 0);
  ASSERT_LT(index, box->count()) << name;
  QAbstractItemView* view = box->view();
  if (how == Pick::Mouse) {
    // The arrow at the right end opens the list; the edit part would only take the focus.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 4, box->height() / 2));
    ASSERT_TRUE(waitFor([view] { return view->isVisible(); })) << name << ": no list";
    // The list takes a release within a double-click interval of the opening press as part
    // of that click; the operator's second click comes later.
    QTest::qWait(QApplication::doubleClickInterval() * 3 / 2);
    const QModelIndex item = view->model()->index(index, 0);
    view->scrollTo(item);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(item).center());
  } else {
    focusByClick(name);
    press(Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(waitFor([view] { return view->isVisible(); })) << name << ": no list";
    press(Qt::Key_Home);
    for (int i = 0; i < index; ++i) press(Qt::Key_Down);
    press(Qt::Key_Return);
  }
  ASSERT_TRUE(waitFor([view] { return !view->isVisible(); })) << name << ": list still open";
  // The closed list hands the activation back to the window through queued events.
  QCoreApplication::processEvents();
}

void pick(const char* name, const Text& item, Pick how) {
  // The list shows the items decoded, and decoding keeps every byte apart: the item the
  // operator sees is the item with these bytes.
  auto* combo = qobject_cast<QComboBox*>(control(name));
  ASSERT_NE(combo, nullptr);
  const QString shown = decodeGbk(item);
  for (int i = 0; i < combo->count(); ++i)
    if (combo->itemText(i) == shown) return pick(name, i, how);
  ADD_FAILURE() << "no such item in " << name;
}

void clickGridRow(int row, const char* grid) {
  showWindow();
  auto* view = qobject_cast<QTableView*>(control(grid));
  ASSERT_NE(view, nullptr);
  // Column 1: a click on the first cell of the selected row would start its in-place edit.
  const QModelIndex index = view->model()->index(row, 1);
  ASSERT_TRUE(index.isValid()) << "no grid row " << row;
  view->scrollTo(index);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
}

void gridKey(Qt::Key key, const char* grid) {
  pressIn(grid, key);
}

bool whileBoxOpen(QWidget* over, const std::function<void()>& open,
                  const std::function<void(QDialog*)>& steps) {
  bool ran = false;
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!box || box == over || ran) return;
    ran = true;
    poll.stop();
    steps(box);
    if (box->isVisible()) box->reject();
  });
  poll.start();
  open();
  poll.stop();
  return ran;
}

bool waitForPicture(Window& win, const char* box, int seconds) {
  for (int i = 0; i < seconds * 200 && win.picturePending(box); ++i) QTest::qWait(5);
  return !win.picturePending(box);
}

}  // namespace op
