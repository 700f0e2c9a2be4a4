// The toolkit's event rules, on a small window of one control of each kind whose actions
// only count and record what they see.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QWheelEvent>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/text/gbk.h"
#include "support/gbk_bytes.h"
#include "support/operator_driver.h"
#include "toolkit/gbk_codec.h"
#include "toolkit/toolkit.h"

namespace {

struct Seen {
  int textChanged = 0, derived = 0, picked = 0, rowChanged = 0, keyDown = 0, pressed = 0,
      created = 0;
  std::vector<int> keys, modifiers;
  Text pickedText;
  QString boxTextAtKeyDown;
  std::vector<Text> messages;
};

const std::vector<Text>* threeItems() {
  static const std::vector<Text> items = {gbk("未审核"), gbk("审核中"), gbk("已审核")};
  return &items;
}

const std::vector<ControlDef>& controls() {
  static const std::vector<ControlDef> defs = {
      {ControlKind::EditBox, "edit", 10, 10, 200, 20, "", StyleNone, nullptr},
      {ControlKind::EditBox, "derived", 10, 40, 200, 20, "", StyleNone, nullptr},
      {ControlKind::EditBox, "isbn", 10, 70, 200, 20, "", DigitsAndHyphen, nullptr},
      {ControlKind::EditBox, "multi", 10, 100, 200, 80, "", MultiLine, nullptr},
      {ControlKind::ComboBox, "combo", 10, 200, 120, 20, "=====请选择=====", FirstItemCurrent,
       threeItems},
      {ControlKind::Hyperlink, "link", 10, 230, 200, 20, "", StyleNone, nullptr},
      {ControlKind::Button, "button", 10, 260, 80, 24, "按钮", StyleNone, nullptr},
      {ControlKind::Label, "hidden", 10, 290, 80, 24, "x", Hidden, nullptr},
      {ControlKind::Grid, "grid", 0, 320, 600, 200, "", StyleNone, nullptr},
      {ControlKind::Hyperlink, "bar", 10, 530, 120, 20, "", Elided, nullptr},
  };
  return defs;
}

// Types text as key presses carrying characters, which QTest::keyClicks cannot do beyond ASCII.
void typeText(QWidget* w, const QString& text) {
  for (QChar ch : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(w, &release);
  }
}

// A window of the test's own and the actions bound on it, which only count and record what
// they see. The window is made but not shown: the name checks below need no more.
class ToolkitWindow : public testing::Test {
 protected:
  // Declared first: the window goes before what its actions write into.
  Seen seen;
  Window win;

  void onTextChanged() { ++seen.textChanged; }
  // Like the cover address: replaces the box's text by one derived from another box.
  void derive() {
    ++seen.derived;
    win.setControlText("derived", gbk("http://host/Cover/") + win.controlText("isbn") + ".jpg"_gbk);
  }
  void onPicked() {
    ++seen.picked;
    seen.pickedText = win.controlText("combo");
  }
  void onRowChanged() { ++seen.rowChanged; }
  void onKeyDown() {
    ++seen.keyDown;
    seen.keys.push_back(win.eventKeyCode());
    seen.modifiers.push_back(win.eventModifiers());
    seen.boxTextAtKeyDown = widget<QLineEdit>("edit")->text();
  }
  void onPressed() { ++seen.pressed; }
  void onCreated() { ++seen.created; }

  std::vector<Binding> bindings() {
    return {
        {"MainWindow", Event::Created, [this] { onCreated(); }},
        {"edit", Event::TextChanged, [this] { onTextChanged(); }},
        {"edit", Event::KeyDown, [this] { onKeyDown(); }},
        {"derived", Event::TextChanged, [this] { derive(); }},
        {"combo", Event::ItemPicked, [this] { onPicked(); }},
        {"grid", Event::FocusedRowChanged, [this] { onRowChanged(); }},
        {"link", Event::LeftButtonPressed, [this] { onPressed(); }},
    };
  }

  template <typename W = QWidget>
  W* widget(const char* name) {
    return static_cast<W*>(win.controlWidget(name));
  }
};

// The same window, shown, with the message boxes answered through the seam.
class ToolkitTest : public ToolkitWindow {
 protected:
  void SetUp() override {
    win.setMessageBoxSeam([this](const Text& text, int, const Text&) {
      seen.messages.push_back(text);
      return static_cast<int>(IdOk);
    });
    win.createWindow(controls(), bindings());
    win.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(static_cast<QWidget*>(win.windowWidget())));
  }
  void TearDown() override {
    win.destroyWindow();
    win.setMessageBoxSeam(nullptr);
  }
  void fillGrid(int rows) {
    win.gridRemoveAllRows("grid");
    win.gridRemoveAllColumns("grid");
    win.gridAddColumn("grid", "a"_gbk, 50);
    win.gridAddColumn("grid", "b"_gbk, 50);
    for (int r = 0; r < rows; ++r) {
      win.gridAppendRow("grid");
      win.gridSetCell("grid", r, 0, Text::ascii(std::to_string(r)));
    }
  }
  int property(const char* control, const char* name) {
    return widget(control)->property(name).toInt();
  }
};

TEST_F(ToolkitTest, CreationRaisesNothingAndCreatedOnlyWhenAsked) {
  EXPECT_EQ(seen.textChanged + seen.derived + seen.picked + seen.rowChanged, 0);
  EXPECT_EQ(seen.created, 0);
  win.raiseCreated();
  EXPECT_EQ(seen.created, 1);
  EXPECT_FALSE(win.controlVisible("hidden"));
  EXPECT_EQ(win.controlText("hidden"), "x"_gbk);
}

TEST_F(ToolkitTest, WritingAnEditBoxRaisesTextChangedOnceEvenWhenEqual) {
  win.setControlText("edit", "abc"_gbk);
  EXPECT_EQ(seen.textChanged, 1);
  win.setControlText("edit", "abc"_gbk);
  EXPECT_EQ(seen.textChanged, 2);
  win.setControlText("edit", ""_gbk);
  EXPECT_EQ(seen.textChanged, 3);
}

// A write of the bytes a box already holds does what any write does: whatever the operator did
// to the box since (typed, typed and took back, selected, moved the cursor) is gone, with
// nothing left to undo, and the cursor where a write puts it (a combo box's edit part: at the
// end, as Qt leaves it).
TEST_F(ToolkitTest, WritingTheSameBytesAgainUndoesWhatTheOperatorDid) {
  const Text text = gbk("书名一");
  struct Case {
    const char* what;
    std::function<void(QWidget*)> operatorDoes;
  };
  const Case cases[] = {
      {"typed", [](QWidget* w) { QTest::keyClicks(w, "x"); }},
      {"typed and took back",
       [](QWidget* w) {
         QTest::keyClicks(w, "x");
         QTest::keyClick(w, Qt::Key_Backspace);
       }},
      {"selected", [](QWidget* w) { QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier); }},
      {"moved the cursor", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Right); }},
  };
  for (const char* box : {"edit", "multi", "combo"}) {
    const bool combo = box == std::string("combo");
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(box) + ": " + c.what);
      win.setControlText(box, text);
      QWidget* w = widget(box);
      if (combo) w = static_cast<QComboBox*>(w)->lineEdit();
      w->setFocus();
      QTest::keyClick(w, Qt::Key_Home);
      c.operatorDoes(w);
      win.setControlText(box, text);
      EXPECT_EQ(win.controlText(box), text);
      QTest::keyClick(w, Qt::Key_Z, Qt::ControlModifier);
      EXPECT_EQ(win.controlText(box), text);
      QTest::keyClicks(w, "y");
      EXPECT_EQ(win.controlText(box), combo ? text + "y"_gbk : "y"_gbk + text);
    }
  }
}

TEST_F(ToolkitTest, AHandlerWritingItsOwnBoxRunsOncePerChange) {
  win.setControlText("isbn", "7-111-12345-6"_gbk);
  win.setControlText("derived", "anything"_gbk);
  EXPECT_EQ(seen.derived, 1);
  EXPECT_EQ(win.controlText("derived"), "http://host/Cover/7-111-12345-6.jpg"_gbk);
  // Typing into it is undone at once.
  QTest::keyClicks(widget("derived"), "x");
  EXPECT_EQ(seen.derived, 2);
  EXPECT_EQ(win.controlText("derived"), "http://host/Cover/7-111-12345-6.jpg"_gbk);
}

TEST_F(ToolkitTest, ComboWritesRaiseNothingAndKeepTheList) {
  auto* combo = widget<QComboBox>("combo");
  EXPECT_EQ(win.controlText("combo"), gbk("=====请选择====="));
  EXPECT_EQ(combo->currentIndex(), 0);
  win.setControlText("combo", gbk("不在列表里"));
  EXPECT_EQ(seen.picked, 0);
  EXPECT_EQ(combo->currentIndex(), 0);
  EXPECT_EQ(win.comboItemCount("combo"), 3);
  EXPECT_EQ(win.controlText("combo"), gbk("不在列表里"));
  win.comboSelectItem("combo", 2);
  EXPECT_EQ(seen.picked, 0);
  EXPECT_EQ(win.controlText("combo"), gbk("已审核"));
  // Deleting and appending items leave the edit part alone.
  win.setControlText("combo", "typed"_gbk);
  win.comboDeleteItem("combo", 2);
  win.comboAppendItem("combo", "new"_gbk);
  EXPECT_EQ(win.controlText("combo"), "typed"_gbk);
  EXPECT_EQ(win.comboItem("combo", 2), "new"_gbk);
  while (win.comboItemCount("combo") > 0) win.comboDeleteItem("combo", 0);
  EXPECT_EQ(win.controlText("combo"), "typed"_gbk);
  win.comboAppendItem("combo", "only"_gbk);
  EXPECT_EQ(win.controlText("combo"), "typed"_gbk);
}

TEST_F(ToolkitTest, PickingFromTheListRaisesItemPickedAfterThePick) {
  // By mouse and by keyboard; the item already shown is picked again too.
  const std::pair<int, op::Pick> picks[] = {{1, op::Pick::Mouse},
                                            {1, op::Pick::Mouse},
                                            {2, op::Pick::Keyboard},
                                            {2, op::Pick::Keyboard},
                                            {0, op::Pick::Mouse}};
  int n = 0;
  for (const auto& [index, how] : picks) {
    op::pick("combo", index, how);
    EXPECT_EQ(seen.picked, ++n) << index;
    EXPECT_EQ(seen.pickedText, win.comboItem("combo", index));
    EXPECT_EQ(win.controlText("combo"), win.comboItem("combo", index));
  }
}

// Typed text stays as typed: no completion, and no pick when the focus leaves, on Enter, on
// the arrow keys or the wheel of a closed list, whether the text is an item or a part of one.
TEST_F(ToolkitTest, TypingIntoAComboNeverPicks) {
  struct Case {
    const char* typed;
    std::function<void()> then;
    const char* what;
  } cases[] = {
      {"审核中", [] { op::tab(); }, "Tab away"},
      {"审核", [] { op::tab(); }, "Tab away from a part"},
      {"已", [] { op::click("edit"); }, "a click elsewhere"},
      {"已审核", [] { op::click("button"); }, "a click on a button"},
      {"审核中", [] { op::press(Qt::Key_Return); }, "Enter"},
      {"审核中", [] { op::press(Qt::Key_Down); }, "Down on the closed list"},
      {"审核中", [] { op::press(Qt::Key_Up); }, "Up on the closed list"},
      {"审核中", [] { op::press(Qt::Key_PageDown); }, "PageDown on the closed list"},
      {"审核中",
       [this] {
         auto* w = widget("combo");
         QWheelEvent wheel(QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), {}, {0, -120},
                           Qt::NoButton, {}, Qt::NoScrollPhase, false);
         QApplication::sendEvent(w, &wheel);
       },
       "the wheel"},
  };
  for (const auto& c : cases) {
    op::typeOver("combo", c.typed);
    c.then();
    EXPECT_EQ(seen.picked, 0) << c.what;
    EXPECT_EQ(win.controlText("combo"), gbk(c.typed)) << c.what;
    EXPECT_EQ(widget<QComboBox>("combo")->currentIndex(), 0) << c.what;
  }
}

TEST_F(ToolkitTest, FocusedRowChangedFollowsTheFocusedRow) {
  fillGrid(3);
  EXPECT_EQ(seen.rowChanged, 0);
  EXPECT_EQ(win.gridCurrentRow("grid"), -1);
  win.gridSetCurrentRow("grid", 0);
  EXPECT_EQ(seen.rowChanged, 1);
  EXPECT_EQ(win.gridCurrentRow("grid"), 0);
  auto* view = widget<QTableView>("grid");
  view->setFocus();
  QTest::keyClick(view->viewport(), Qt::Key_Down);
  QTest::keyClick(view->viewport(), Qt::Key_Down);
  EXPECT_EQ(seen.rowChanged, 3);
  EXPECT_EQ(win.gridCurrentRow("grid"), 2);
  // Clicking the focused row again raises nothing; clicking another row does.
  QRect row2 = view->visualRect(view->model()->index(2, 1));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, row2.center());
  EXPECT_EQ(seen.rowChanged, 3);
  QRect row0 = view->visualRect(view->model()->index(0, 1));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, row0.center());
  EXPECT_EQ(seen.rowChanged, 4);
  // Emptying raises nothing; a new fill raises once.
  fillGrid(2);
  EXPECT_EQ(seen.rowChanged, 4);
  EXPECT_EQ(win.gridCurrentRow("grid"), -1);
  win.gridSetCurrentRow("grid", 0);
  EXPECT_EQ(seen.rowChanged, 5);
  EXPECT_EQ(win.gridCell("grid", 1, 0), "1"_gbk);
  EXPECT_EQ(win.gridCell("grid", 2, 0), ""_gbk);
  EXPECT_EQ(win.gridCell("grid", 0, 7), ""_gbk);
}

TEST_F(ToolkitTest, KeyDownComesFirstWithCodeAndModifiers) {
  auto* edit = widget<QLineEdit>("edit");
  edit->setFocus();
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    int code, modifiers;
  } cases[] = {
      {Qt::Key_Return, {}, 13, 0},
      {Qt::Key_Enter, Qt::KeypadModifier, 13, 0},
      {Qt::Key_5, Qt::KeypadModifier, 0x35, 0},  // keypad digits as main-keyboard digits
      {Qt::Key_Minus, Qt::KeypadModifier, 0xBD, 0},
      {Qt::Key_A, Qt::ControlModifier, 0x41, 1},
      {Qt::Key_A, Qt::ShiftModifier, 0x41, 2},
      {Qt::Key_F5, Qt::AltModifier | Qt::ControlModifier, 0x74, 5},
  };
  for (const auto& c : cases) {
    seen.keys.clear();
    seen.modifiers.clear();
    QTest::keyClick(edit, c.key, c.mods);
    // QTest presses the modifier keys first; the key itself comes last.
    ASSERT_FALSE(seen.keys.empty());
    EXPECT_EQ(seen.keys.back(), c.code) << c.key;
    EXPECT_EQ(seen.modifiers.back(), c.modifiers) << c.key;
  }
  // The box sees the key after the handler.
  edit->clear();
  QTest::keyClick(edit, Qt::Key_Q);
  EXPECT_EQ(seen.boxTextAtKeyDown, "");
  EXPECT_EQ(edit->text(), "q");
}

TEST_F(ToolkitTest, IsbnBoxTakesOnlyDigitsAndHyphens) {
  auto* isbn = widget<QLineEdit>("isbn");
  QTest::keyClicks(isbn, "978-7x");
  typeText(isbn, QString::fromUtf8("书X"));
  QTest::keyClicks(isbn, "1");
  EXPECT_EQ(isbn->text(), "978-71");
  QTest::keyClick(isbn, Qt::Key_Backspace);
  EXPECT_EQ(win.controlText("isbn"), "978-7"_gbk);
  // Shortcuts still work: Ctrl+A selects all, so typing replaces the whole text.
  op::typeOver("isbn", "7-111");
  EXPECT_EQ(win.controlText("isbn"), "7-111"_gbk);
}

TEST_F(ToolkitTest, UntouchedBytesComeBackAsTheyWentIn) {
  const Text bytes = gbk("书名") + "\xFF\x81"_gbk + gbk("（续）") + "\x80"_gbk;
  for (const char* box : {"edit", "multi", "combo"}) {
    win.setControlText(box, bytes);
    EXPECT_EQ(win.controlText(box), bytes) << box;
  }
  win.setControlText("multi", "line 1\r\nline 2\r\n"_gbk);
  EXPECT_EQ(win.controlText("multi"), "line 1\r\nline 2\r\n"_gbk);
  // An edit elsewhere in the text keeps the bytes that are not GBK.
  win.setControlText("edit", bytes);
  op::typeAtEnd("edit", "!");
  EXPECT_EQ(win.controlText("edit"), bytes + "!"_gbk);
}

// Typed line breaks take the CR LF form when the text came with one; every break the operator
// did not type stays as it was, lone LF and lone CR included.
TEST_F(ToolkitTest, OnlyTypedLineBreaksTakeTheBoxsForm) {
  struct Case {
    Text stored;
    Qt::KeyboardModifiers where;  // Ctrl+End types at the end, Ctrl+Home at the start
    const char* typed;
    Text expected;
  } cases[] = {
      {"a\r\nb\nc\rd"_gbk, Qt::ControlModifier, "\ne", "a\r\nb\nc\rd\r\ne"_gbk},
      {"a\r\nb\nc\rd"_gbk, Qt::NoModifier, "x\n", "x\r\na\r\nb\nc\rd"_gbk},
      {"a\nb\rc"_gbk, Qt::ControlModifier, "\nd", "a\nb\rc\nd"_gbk},
      {"a\r\n\r\nb\xFF"_gbk, Qt::ControlModifier, "\n", "a\r\n\r\nb\xFF\r\n"_gbk},
  };
  for (const auto& c : cases) {
    win.setControlText("multi", c.stored);
    op::pressIn("multi", c.where ? Qt::Key_End : Qt::Key_Home, Qt::ControlModifier);
    op::type(c.typed);
    EXPECT_EQ(win.controlText("multi"), c.expected) << c.typed;
  }
}

// Stored texts that anyone who submits a book can choose: a megabyte with no break point of
// every kind of byte the column can hold.
struct LongText {
  const char* what;
  Text bytes;
};

std::vector<LongText> longTexts() {
  const size_t mb = size_t{1} << 20;
  Text mixed;
  while (mixed.size() < mb) mixed += gbk("书名") + "abc"_gbk + gbk("《续》");
  Text invalid;
  while (invalid.size() < mb) invalid += "\xFF\x80\x81\x30"_gbk;
  return {{"one letter", repeatedByte(mb, 'a')},
          {"mixed GBK", mixed},
          {"invalid GBK", invalid},
          {"zero bytes", repeatedByte(mb, '\0')},
          {"blanks", repeatedByte(mb, ' ')},
          {"short", gbk("短的简介")}};
}

// The box lays out only the lines it shows: a repaint of a megabyte with no place to break a
// line lays out no more characters than the box has room for, and every byte comes back.
TEST_F(ToolkitTest, TheMultiLineBoxLaysOutOnlyTheLinesOnScreen) {
  auto* box = widget<QAbstractScrollArea>("multi");
  const int rows = box->viewport()->height() / box->fontMetrics().lineSpacing() + 1;
  for (const LongText& t : longTexts()) {
    win.setControlText("multi", t.bytes);
    box->viewport()->repaint();
    EXPECT_GT(property("multi", "laidOut"), 0) << t.what;
    EXPECT_LE(property("multi", "laidOut"), rows * 1024) << t.what;
    if (t.bytes.size() > 1000) {
      // Wrapped at the box's width, not shown as one line.
      EXPECT_GE(property("multi", "lineCount"), static_cast<int>(t.bytes.size() / 1024)) << t.what;
    }
    EXPECT_TRUE(win.controlText("multi") == t.bytes) << t.what;
    // Scrolled to its end, it still lays out only what is shown there.
    op::pressIn("multi", Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(box->verticalScrollBar()->value(), box->verticalScrollBar()->maximum()) << t.what;
    box->viewport()->repaint();
    EXPECT_LE(property("multi", "laidOut"), rows * 1024) << t.what;
  }
}

// Typing, deleting, undoing and copying work on the whole text; the bytes the operator did not
// touch stay byte for byte, whatever they are.
TEST_F(ToolkitTest, EditingALongTextKeepsEveryUntouchedByte) {
  for (const LongText& t : longTexts()) {
    win.setControlText("multi", t.bytes);
    op::typeAtEnd("multi", "末");
    EXPECT_TRUE(win.controlText("multi") == t.bytes + gbk("末")) << t.what;
    op::press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(win.controlText("multi") == t.bytes) << t.what;

    op::pressIn("multi", Qt::Key_Home, Qt::ControlModifier);
    op::type("x");
    op::press(Qt::Key_Delete);
    op::press(Qt::Key_Backspace);
    // The first character is one byte or, a GBK pair, two.
    const size_t first = decodeGbk(t.bytes.substr(0, 2)).size() == 1 ? 2 : 1;
    EXPECT_TRUE(win.controlText("multi") == t.bytes.substr(first)) << t.what;

    win.setControlText("multi", t.bytes);
    op::pressIn("multi", Qt::Key_A, Qt::ControlModifier);
    op::press(Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(QGuiApplication::clipboard()->text() == decodeGbk(t.bytes)) << t.what;
  }
}

// Empty lines and an empty box take the cursor like any other: by arrow keys and by a click.
TEST_F(ToolkitTest, TheCursorReachesEmptyLines) {
  struct Case {
    Text stored;
    std::vector<Qt::Key> keys;  // after Ctrl+Home
    const char* typed;
    Text expected;
  } cases[] = {
      {"ab\r\n\r\ncd"_gbk, {Qt::Key_Down}, "x", "ab\r\nx\r\ncd"_gbk},
      {"ab\r\n\r\ncd"_gbk, {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up}, "x", "ab\r\nx\r\ncd"_gbk},
      {"ab\r\n\r\ncd"_gbk, {Qt::Key_Down, Qt::Key_Down}, "x", "ab\r\n\r\nxcd"_gbk},
      {"ab\n"_gbk, {Qt::Key_Down, Qt::Key_End}, "x", "ab\nx"_gbk},
      // A text that ends in a line break has an empty last line to go down to.
      {"ab\n"_gbk, {Qt::Key_Down}, "x", "ab\nx"_gbk},
      {""_gbk, {Qt::Key_Down, Qt::Key_Up, Qt::Key_PageDown, Qt::Key_End}, "x", "x"_gbk},
  };
  for (const Case& c : cases) {
    win.setControlText("multi", c.stored);
    op::pressIn("multi", Qt::Key_Home, Qt::ControlModifier);
    for (Qt::Key k : c.keys) op::press(k);
    op::type(c.typed);
    EXPECT_EQ(win.controlText("multi"), c.expected) << c.stored;
  }
  // A click below the last, empty line puts the cursor there.
  win.setControlText("multi", "ab\n"_gbk);
  auto* box = widget<QAbstractScrollArea>("multi");
  box->setFocus();
  QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, QPoint(60, box->viewport()->height() - 5));
  op::type("z");
  EXPECT_EQ(win.controlText("multi"), "ab\nz"_gbk);
}

// Tab and Shift+Tab hand the focus on from the multi-line box and the grid: no TAB character
// is typed, and the grid neither walks its cells nor changes its row.
TEST_F(ToolkitTest, TabLeavesTheMultiLineBoxAndTheGrid) {
  win.setControlText("multi", "text"_gbk);
  op::pressIn("multi", Qt::Key_End, Qt::ControlModifier);
  op::tab();
  EXPECT_EQ(op::focused(), "combo");
  op::backtab();
  EXPECT_EQ(op::focused(), "multi");
  op::backtab();
  EXPECT_EQ(op::focused(), "isbn");
  EXPECT_EQ(win.controlText("multi"), "text"_gbk);

  fillGrid(3);
  win.gridSetCurrentRow("grid", 0);
  const int rowEvents = seen.rowChanged;
  op::gridKey(Qt::Key_Right, "grid");
  op::tab();
  EXPECT_EQ(op::focused(), "edit");  // the grid is the last control: Tab wraps round
  op::click("button");
  op::tab();
  EXPECT_EQ(op::focused(), "grid");
  op::backtab();
  EXPECT_EQ(op::focused(), "button");
  EXPECT_EQ(win.gridCurrentRow("grid"), 0);
  EXPECT_EQ(seen.rowChanged, rowEvents);

  // Tab in the in-place editor of a first cell ends the edit and leaves the grid.
  op::gridKey(Qt::Key_Home, "grid");
  op::press(Qt::Key_F2);
  op::type("9");
  op::tab();
  EXPECT_EQ(op::focused(), "edit");
  EXPECT_EQ(win.gridCurrentRow("grid"), 0);
  EXPECT_EQ(seen.rowChanged, rowEvents);
  EXPECT_EQ(win.gridCell("grid", 0, 0), "9"_gbk);
}

// Captions are drawn as they stand: markup in a download address is no colour and no picture.
TEST_F(ToolkitTest, TheLinkCaptionIsPlainText) {
  auto* link = widget<QLabel>("link");
  link->resize(400, 20);
  const auto redPixels = [link] {
    QImage image = link->grab().toImage();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        n += c.red() > 200 && c.green() < 80 && c.blue() < 80;
      }
    return n;
  };
  win.setControlText("link", "<font color=#ff0000>WWWWWWWW</font>"_gbk);
  EXPECT_EQ(redPixels(), 0);
  EXPECT_EQ(link->text(), "<font color=#ff0000>WWWWWWWW</font>");
  win.setControlText("link", "<img src=/etc/passwd>"_gbk);
  EXPECT_EQ(link->text(), "<img src=/etc/passwd>");
}

// A long text in a link of one line shows its start and ends in "…"; the control keeps it whole.
TEST_F(ToolkitTest, AnElidedLinkShowsItsStartAndKeepsItsText) {
  auto* bar = widget<QLabel>("bar");
  const Text text = gbk("root@localhost 于 07:47:06 改了本记录：书名、译者、出版社、ISBN");
  win.setControlText("bar", text);
  EXPECT_TRUE(bar->text().startsWith("root@"));
  EXPECT_TRUE(bar->text().endsWith(QChar(0x2026)));
  EXPECT_LE(bar->fontMetrics().horizontalAdvance(bar->text()), bar->width());
  EXPECT_TRUE(bar->alignment() & Qt::AlignLeft);
  EXPECT_EQ(win.controlText("bar"), text);
  win.setControlText("bar", gbk("短"));
  EXPECT_EQ(bar->text(), QString::fromUtf8("短"));
}

// The real box answers to the keys: Return takes the default (是; 取消 where the other button
// would write over another operator's work), Y and N answer 是 and 否, Esc answers 取消.
TEST_F(ToolkitTest, MessageBoxesAnswerToTheirKeys) {
  win.setMessageBoxSeam(nullptr);
  const struct {
    int buttons;
    Qt::Key key;
    int answer;
  } cases[] = {
      {MbYesNoCancel, Qt::Key_Return, IdYes},
      {MbYesNoCancel, Qt::Key_Y, IdYes},
      {MbYesNoCancel, Qt::Key_N, IdNo},
      {MbYesNoCancel, Qt::Key_Escape, IdCancel},
      {MbOverwriteCancel, Qt::Key_Return, IdCancel},
      {MbOverwriteCancel, Qt::Key_Escape, IdCancel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.buttons) + " key " + std::to_string(c.key));
    QStringList shown;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      for (QAbstractButton* b : box->buttons()) shown << b->text();
      QTest::keyClick(box, c.key);
    });
    EXPECT_EQ(win.messageBox(gbk("当前记录已修改，是否保存？"), c.buttons), c.answer);
    EXPECT_EQ(shown.size(), c.buttons == MbYesNoCancel ? 3 : 2);
    if (c.buttons == MbOverwriteCancel) {
      EXPECT_TRUE(shown.contains(QString::fromUtf8("覆盖")));
    }
  }
}

// The choice question: each choice has its key, Return takes the selected choice or the typed
// text, Esc and 取消 cancel.
TEST_F(ToolkitTest, TheChoiceQuestionAnswersByKeyReturnOrTypedText) {
  const std::vector<Text> choices = {gbk("重复上传"), gbk("ISBN 错误"), gbk("封面缺失或不符")};
  const struct {
    const char* name;
    std::vector<Qt::Key> listKeys;  // pressed in the list
    const char* typed;              // then typed into the box, and Return there
    bool cancel;                    // 取消 clicked at the end
    std::optional<Text> answer;
  } cases[] = {
      {"Return takes the first", {Qt::Key_Return}, nullptr, false, gbk("重复上传")},
      {"Down, Return", {Qt::Key_Down, Qt::Key_Return}, nullptr, false, gbk("ISBN 错误")},
      {"key 3 at once", {Qt::Key_3}, nullptr, false, gbk("封面缺失或不符")},
      {"key 4 is no choice, Esc", {Qt::Key_4, Qt::Key_Escape}, nullptr, false, std::nullopt},
      {"typed wins over the selected",
       {Qt::Key_Down},
       "封面是别的书的",
       false,
       gbk("封面是别的书的")},
      {"取消 after typing", {}, "封面是别的书的", true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QStringList shown;
    QTimer::singleShot(0, [&] {
      QWidget* box = QApplication::activeModalWidget();
      ASSERT_NE(box, nullptr);
      auto* list = box->findChild<QListWidget*>("choices");
      auto* typed = box->findChild<QLineEdit*>("typed");
      ASSERT_TRUE(list && typed);
      for (int k = 0; k < list->count(); ++k) shown << list->item(k)->text();
      for (QAbstractButton* button : box->findChildren<QAbstractButton*>()) shown << button->text();
      for (Qt::Key key : c.listKeys) QTest::keyClick(list, key);
      if (!box->isVisible()) return;
      if (c.typed) typeText(typed, QString::fromUtf8(c.typed));
      if (c.cancel) {
        for (QAbstractButton* button : box->findChildren<QAbstractButton*>())
          if (button->text() == QString::fromUtf8("取消")) button->click();
      } else if (c.typed) {
        QTest::keyClick(typed, Qt::Key_Return);
      }
      // A question the keys left open fails the case rather than the whole run.
      if (auto* dialog = qobject_cast<QDialog*>(box); dialog && dialog->isVisible())
        dialog->reject();
    });
    EXPECT_EQ(win.chooseOrType(gbk("请选择原因："), choices, gbk("未通过的原因")), c.answer);
    EXPECT_EQ(shown,
              (QStringList{QString::fromUtf8("1　重复上传"), QString::fromUtf8("2　ISBN 错误"),
                           QString::fromUtf8("3　封面缺失或不符"), QString::fromUtf8("确定"),
                           QString::fromUtf8("取消")}));
  }
}

// Qt's own texts are Chinese: the buttons of a real message box and the edit boxes' menus.
TEST_F(ToolkitTest, QtsOwnTextsAreChinese) {
  win.setMessageBoxSeam(nullptr);
  QStringList buttons;
  QString shownText;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    for (QAbstractButton* b : box->buttons()) buttons << b->text();
    if (auto* label = box->findChild<QLabel*>("qt_msgbox_label")) shownText = label->text();
    box->button(QMessageBox::No)->click();
  });
  EXPECT_EQ(win.messageBox(gbk("是否删除<b>当前</b>选中的内容？"), MbYesNo), IdNo);
  ASSERT_EQ(buttons.size(), 2);
  for (const QString& b : buttons)
    EXPECT_TRUE(b.startsWith(QString::fromUtf8("是")) || b.startsWith(QString::fromUtf8("否")))
        << b.toStdString();
  EXPECT_EQ(shownText, QString::fromUtf8("是否删除<b>当前</b>选中的内容？"));

  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->buttons().value(0)->text(), QString::fromUtf8("确定"));
    box->buttons().value(0)->click();
  });
  EXPECT_EQ(win.messageBox(gbk("更新成功"), MbOk), IdOk);

  for (const char* name : {"edit", "multi"}) {
    QWidget* w = widget(name);
    QMenu* made = nullptr;
    if (auto* edit = qobject_cast<QLineEdit*>(w))
      made = edit->createStandardContextMenu();
    else
      ASSERT_TRUE(
          QMetaObject::invokeMethod(w, "createStandardContextMenu", Q_RETURN_ARG(QMenu*, made)));
    std::unique_ptr<QMenu> menu(made);
    ASSERT_NE(menu, nullptr) << name;
    ASSERT_FALSE(menu->actions().isEmpty()) << name;
    for (QAction* a : menu->actions()) {
      if (a->isSeparator()) continue;
      // Only the mnemonic letter and the shortcut may be Latin.
      const QString words = a->text().section('\t', 0, 0).remove(QRegularExpression("\\(&.\\)"));
      EXPECT_FALSE(words.contains(QRegularExpression("[A-Za-z]"))) << words.toStdString();
    }
  }
}

TEST_F(ToolkitTest, TypedCharactersGbkCannotHoldAreRefusedWithAMessage) {
  win.setControlText("edit", gbk("书"));
  int changes = seen.textChanged;
  auto* edit = widget<QLineEdit>("edit");
  edit->setFocus();
  edit->end(false);
  typeText(edit, QString::fromUtf8("한"));
  EXPECT_EQ(win.controlText("edit"), gbk("书"));
  ASSERT_EQ(seen.messages.size(), 1u);
  EXPECT_EQ(seen.textChanged, changes);
  typeText(edit, QString::fromUtf8("名"));
  EXPECT_EQ(win.controlText("edit"), gbk("书名"));
}

TEST_F(ToolkitTest, HyperlinkPressRunsTheActionEvenWithoutCaption) {
  QTest::mousePress(widget("link"), Qt::LeftButton, {}, QPoint(5, 6));
  EXPECT_EQ(seen.pressed, 1);
  EXPECT_EQ(win.eventX(), 5);
  EXPECT_EQ(win.eventY(), 6);
  QTest::mousePress(widget("link"), Qt::RightButton, {}, QPoint(5, 6));
  EXPECT_EQ(seen.pressed, 1);
}

// Window keys, control key-down rows and the grid's key rows follow one rule: a row with a key
// code runs for that key only, and a row with a modifier state for that state only.
TEST_F(ToolkitTest, OneRuleMatchesWindowKeysAndControlKeyRows) {
  std::string keyRan;
  const std::vector<Binding> keyed = {
      {"MainWindow", Event::KeyDown, [&keyRan] { keyRan += "window"; }, 'S', 1},
      {"isbn", Event::KeyDown, [&keyRan] { keyRan += "isbn"; }, 13, 0},
      {"edit", Event::KeyDown, [&keyRan] { keyRan += "edit"; }, 13},  // whatever the modifiers
      {"grid", Event::KeyDown, [&keyRan] { keyRan += "grid"; }, 0x2E, 0},
  };
  win.createWindow(controls(), keyed);
  win.showWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(static_cast<QWidget*>(win.windowWidget())));
  fillGrid(2);
  const struct {
    const char* focus;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    const char* ran;
  } cases[] = {
      {"edit", Qt::Key_S, Qt::ControlModifier, "window"},
      {"isbn", Qt::Key_S, Qt::ControlModifier, "window"},
      {"grid", Qt::Key_S, Qt::ControlModifier, "window"},
      {"edit", Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, ""},
      {"isbn", Qt::Key_Return, {}, "isbn"},
      {"isbn", Qt::Key_Return, Qt::ShiftModifier, ""},
      {"isbn", Qt::Key_Return, Qt::ControlModifier, ""},
      {"edit", Qt::Key_Return, {}, "edit"},
      {"edit", Qt::Key_Return, Qt::ShiftModifier, "edit"},
      {"grid", Qt::Key_Delete, {}, "grid"},
      {"grid", Qt::Key_Delete, Qt::ShiftModifier, ""},
      {"edit", Qt::Key_Delete, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.focus) + " " + std::to_string(c.key) + " " +
                 std::to_string(c.mods.toInt()));
    keyRan.clear();
    QWidget* target = widget(c.focus);
    target->setFocus();
    QTest::keyClick(target, c.key, c.mods);
    EXPECT_EQ(keyRan, c.ran);
  }
}

TEST_F(ToolkitTest, EscapeClosesTheWindowFromAnyControl) {
  for (const char* name : {"multi", "edit", "combo", "grid"}) {
    win.createWindow(controls(), bindings());
    win.showWindow();
    auto* w = static_cast<QWidget*>(win.windowWidget());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    QWidget* target = widget(name);
    if (auto* combo = qobject_cast<QComboBox*>(target)) target = combo->lineEdit();
    target->setFocus();
    QTest::keyClick(target, Qt::Key_Escape);
    EXPECT_FALSE(w->isVisible()) << name;
  }
}

TEST_F(ToolkitTest, WindowIsFixedAndHasNoMaximiseButton) {
  auto* w = static_cast<QWidget*>(win.windowWidget());
  EXPECT_EQ(w->minimumSize(), w->maximumSize());
  EXPECT_FALSE(w->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(w->windowFlags() & Qt::WindowMinimizeButtonHint);
}

class ToolkitNamesDeathTest : public ToolkitWindow {};

// A mistyped control name would otherwise do nothing, silently: the test builds stop at it and
// print the name, whether an action, a binding or the window definition holds it.
TEST_F(ToolkitNamesDeathTest, UnknownOrDoubledControlNamesStopWithTheName) {
#if defined(NDEBUG) && !defined(BOOKAUDIT_STRICT_NAMES)
  GTEST_SKIP() << "built without BOOKAUDIT_STRICT_NAMES";
#endif
  // The window's threads must not be forked: the child starts over and runs only this test.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {"read", [this] { win.controlText("edit2"); }, "unknown control name: edit2"},
      {"write", [this] { win.setControlText("编辑框99", "x"_gbk); },
       "unknown control name: 编辑框99"},
      {"combo list", [this] { win.comboAppendItem("comb", "x"_gbk); },
       "unknown control name: comb"},
      {"grid", [this] { win.gridRowCount("gird"); }, "unknown control name: gird"},
      {"binding",
       [this] {
         const std::vector<Binding> b = {{"buton", Event::Clicked, [this] { onPressed(); }}};
         win.createWindow(controls(), b);
       },
       "unknown control name: buton"},
      {"defined twice",
       [this] {
         std::vector<ControlDef> defs = controls();
         defs.push_back(defs.front());
         win.createWindow(defs, bindings());
       },
       "duplicate control name: edit"},
  };
  win.createWindow(controls(), bindings());
  for (const Case& c : cases) EXPECT_DEATH(c.call(), c.message) << c.name;
  // Known names still work, and a name of no window at all is no name to check.
  EXPECT_EQ(win.controlText("edit"), ""_gbk);
  win.destroyWindow();
  EXPECT_EQ(win.controlText("edit2"), ""_gbk);
}

// An edit not yet saved is drawn on a pale yellow ground under the window's skin, in an edit
// box, the multi-line box and a combo box's edit part; saved, the ground is plain again.
TEST_F(ToolkitTest, AMarkedBoxIsDrawnTinted) {
  switchOnSkin(3);
  const QColor tint(255, 242, 168);
  // The middle of the box's edit part, which holds no text.
  win.setControlText("combo", Text());
  const auto ground = [this](const char* name) {
    auto* w = widget(name);
    QRect r = w->rect();
    if (auto* combo = qobject_cast<QComboBox*>(w)) r = combo->lineEdit()->geometry();
    return w->grab().toImage().pixelColor(r.center());
  };
  for (const char* name : {"edit", "multi", "combo"}) {
    SCOPED_TRACE(name);
    win.setControlMarked(name, true);
    EXPECT_EQ(ground(name), tint);
    win.setControlMarked(name, false);
    EXPECT_NE(ground(name), tint);
  }
  qApp->setStyleSheet(QString());
}

// A box holding a wrong value is drawn with red text, in Qt's own look and under the skin,
// where its frame is red too; apart from the mark of an unsaved edit, so a box can be both.
TEST_F(ToolkitTest, AFaultyBoxIsDrawnRed) {
  const QColor red(0xc0, 0, 0);
  const auto image = [this](const char* name) { return widget(name)->grab().toImage(); };
  const auto redPixels = [&](const QImage& img) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) {
        const QColor c = img.pixelColor(x, y);
        n += c.red() > 120 && c.green() < 90 && c.blue() < 90;
      }
    return n;
  };
  const auto pixelsOf = [](const QImage& img, const QColor& colour) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) n += img.pixelColor(x, y) == colour;
    return n;
  };
  for (bool skin : {false, true}) {
    SCOPED_TRACE(skin ? "skin" : "Qt's own look");
    if (skin) switchOnSkin(3);
    for (const char* name : {"edit", "multi", "combo"}) {
      SCOPED_TRACE(name);
      win.setControlText(name, "7-111-07580-4"_gbk);
      EXPECT_EQ(redPixels(image(name)), 0);
      win.setControlFaulty(name, true);
      EXPECT_TRUE(win.controlFaulty(name));
      const QImage faulty = image(name);
      EXPECT_GT(redPixels(faulty), 0);
      if (skin) {
        EXPECT_EQ(faulty.pixelColor(0, faulty.height() / 2), red);
      }
      // Marked too: the tinted ground and the red both show.
      win.setControlMarked(name, true);
      const QImage both = image(name);
      EXPECT_GT(redPixels(both), 0);
      if (skin) {
        EXPECT_GT(pixelsOf(both, QColor(255, 242, 168)), 0);
      }
      win.setControlMarked(name, false);
      win.setControlFaulty(name, false);
      EXPECT_FALSE(win.controlFaulty(name));
      EXPECT_EQ(redPixels(image(name)), 0);
    }
  }
  qApp->setStyleSheet(QString());
  // The tooltip that says why comes back as set, bytes and all.
  win.setControlTooltip("edit", gbk("ISBN 校验位错误：应为 <7>"));
  EXPECT_EQ(win.controlTooltip("edit"), gbk("ISBN 校验位错误：应为 <7>"));
}

// The report box shows its lines as plain text that cannot be edited, and closes on Esc, on
// Return (also with the focus in the text) and on its button, leaving the window open.
TEST_F(ToolkitTest, TheReportBoxIsReadOnlyPlainTextAndClosesOnItsKeys) {
  // A value quoted in a report: markup, a byte that is no GBK character, a 0x5C trail byte.
  const std::vector<Text> lines = {gbk("标题 <b>粗</b>"), "\x81x \x95\x5C\xCA\x5C"_gbk, Text()};
  enum class Close { Escape, Return, Button };
  for (Close how : {Close::Escape, Close::Return, Close::Button}) {
    SCOPED_TRACE(static_cast<int>(how));
    bool seenBox = false;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      seenBox = true;
      auto* text = box->findChild<QPlainTextEdit*>("reportText");
      ASSERT_NE(text, nullptr);
      EXPECT_EQ(box->windowTitle(), QString::fromUtf8("记录的历史"));
      const GbkCodec codec;
      EXPECT_EQ(text->toPlainText(), codec.decode(lines[0]) + "\n" + codec.decode(lines[1]) + "\n");
      EXPECT_TRUE(text->isReadOnly());
      EXPECT_EQ(box->focusWidget(), text);
      // Typing and pasting change nothing.
      QTest::keyClicks(text, "typed");
      QApplication::clipboard()->setText("pasted");
      QTest::keyClick(text, Qt::Key_V, Qt::ControlModifier);
      EXPECT_EQ(text->toPlainText(), codec.decode(lines[0]) + "\n" + codec.decode(lines[1]) + "\n");
      if (how == Close::Escape) QTest::keyClick(text, Qt::Key_Escape);
      if (how == Close::Return) QTest::keyClick(text, Qt::Key_Return);
      if (how == Close::Button) {
        auto* buttons = box->findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr);
        ASSERT_EQ(buttons->buttons().size(), 1);
        EXPECT_EQ(buttons->buttons()[0]->text(), QString::fromUtf8("关闭"));
        buttons->buttons()[0]->click();
      }
      EXPECT_FALSE(box->isVisible());
      box->reject();  // a box left open would hold the test
    });
    win.reportBox(gbk("记录的历史"), lines);
    EXPECT_TRUE(seenBox);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(win.windowVisible());
  }
}

// The text form is split at its line breaks; the seam sees the lines.
TEST_F(ToolkitTest, TheReportBoxSeamSeesTheLines) {
  std::vector<Text> seenLines;
  Text seenTitle;
  win.setReportBoxSeam([&](const Text& title, const std::vector<Text>& shown) {
    seenTitle = title;
    seenLines = shown;
  });
  win.reportBox(gbk("标题"), gbk("一\n\n二") + "\x95\x5C"_gbk);
  win.setReportBoxSeam(nullptr);
  EXPECT_EQ(seenTitle, gbk("标题"));
  EXPECT_EQ(seenLines, (std::vector<Text>{gbk("一"), Text(), gbk("二") + "\x95\x5C"_gbk}));
}

// The live report box's second action: its key (Ctrl+Z, which the read-only text takes for no
// undo of its own) and its button run it with the cursor's line; Return still picks; while the
// box is busy neither runs.
TEST_F(ToolkitTest, TheReportBoxsSecondActionRunsOnItsKeyAndButtonUnlessBusy) {
  std::vector<int> picked, second;
  ReportBoxHooks hooks;
  hooks.pick = [&](int line) { picked.push_back(line); };
  hooks.pickWords = gbk("完整内容（Enter）");
  hooks.second = [&](int line) { second.push_back(line); };
  hooks.secondWords = gbk("撤销此修改（Ctrl+Z）");
  hooks.secondKey = Text::ascii("Ctrl+Z");
  bool seenBox = false;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    seenBox = true;
    auto* text = box->findChild<QPlainTextEdit*>("reportText");
    auto* button = box->findChild<QPushButton*>("reportSecond");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QString::fromUtf8("撤销此修改（Ctrl+Z）"));
    // The operator's click on a line: the box is the window the keys go to.
    const auto clickLine = [text](int line) {
      QTextCursor at(text->document()->findBlockByNumber(line));
      QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, text->cursorRect(at).center());
    };
    // Busy: neither the key nor the button.
    QTest::keyClick(text, Qt::Key_Z, Qt::ControlModifier);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(second.empty());
    win.setReportBox({gbk("一"), gbk("二"), gbk("三")}, Text(), false);
    clickLine(1);
    QTest::keyClick(text, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(text, Qt::Key_Down);
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::keyClick(text, Qt::Key_Return);
    EXPECT_EQ(text->toPlainText(), QString::fromUtf8("一\n二\n三"));
    box->reject();
  });
  win.openReportBox(gbk("记录的历史"), {}, gbk("正在读取"), true, hooks);
  EXPECT_TRUE(seenBox);
  EXPECT_EQ(second, (std::vector<int>{1, 2}));
  EXPECT_EQ(picked, (std::vector<int>{2}));
}

}  // namespace

// The window's tick runs again and again, skips while a modal box is open, and stops when set
// to nothing.
TEST_F(ToolkitTest, TheTickRepeatsSkipsUnderAModalBoxAndStops) {
  int ticks = 0;
  win.setTicker(10, [&ticks] { ++ticks; });
  ASSERT_TRUE(QTest::qWaitFor([&ticks] { return ticks >= 3; }, 10000));
  {
    QDialog modal;
    modal.setModal(true);
    modal.show();
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }));
    const int before = ticks;
    QTest::qWait(100);  // ten periods
    EXPECT_EQ(ticks, before);
  }
  const int after = ticks;
  ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= after + 3; }, 10000));
  win.setTicker(0, nullptr);
  const int stopped = ticks;
  QTest::qWait(100);
  EXPECT_EQ(ticks, stopped);
}

// A control defined hidden is shown and hidden again.
TEST_F(ToolkitTest, AHiddenControlIsShownAndHiddenAgain) {
  EXPECT_FALSE(win.controlVisible("hidden"));
  win.setControlVisible("hidden", true);
  EXPECT_TRUE(win.controlVisible("hidden"));
  win.setControlVisible("hidden", false);
  EXPECT_FALSE(win.controlVisible("hidden"));
}
