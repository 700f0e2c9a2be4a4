// The review loop's keys on the real window: each sends what its mouse path sends, byte for
// byte, from whichever kind of control holds the focus, and nothing while no record is shown.
#include <QApplication>
#include <QLineEdit>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/keys.h"
#include "app/window_definition.h"
#include "browser/paging.h"
#include "desk/schedule.h"
#include "support/gbk_bytes.h"
#include "support/operator_driver.h"
#include "support/record_fixture.h"
#include "toolkit/clock.h"
#include "toolkit/toolkit.h"

namespace {

struct Key {
  const char* name;
  Qt::Key key;
  Qt::KeyboardModifiers modifiers;
  std::function<void()> mouse;  // the mouse path it stands for
  bool changesRecord;           // sends nothing while no record is shown
  bool gridOnly;                // takes effect only while the grid has the focus
};

const std::vector<Key>& keys() {
  static const std::vector<Key> table = {
      {"Ctrl+1", Qt::Key_1, Qt::ControlModifier, [] { op::pick("组合框3", 0); }, true, false},
      {"Ctrl+4", Qt::Key_4, Qt::ControlModifier, [] { op::pick("组合框3", 3); }, true, false},
      {"Ctrl+6", Qt::Key_6, Qt::ControlModifier, [] { op::pick("组合框3", 5); }, true, false},
      {"Ctrl+S", Qt::Key_S, Qt::ControlModifier, [] { op::click("按钮2"); }, true, false},
      {"Delete", Qt::Key_Delete, Qt::NoModifier, [] { op::click("按钮3"); }, true, true},
      {"F5", Qt::Key_F5, Qt::NoModifier, [] { op::click("按钮1"); }, false, false},
      {"Alt+PageDown", Qt::Key_PageDown, Qt::AltModifier, [] { op::click("下一页"); }, false,
       false},
      {"Alt+PageUp", Qt::Key_PageUp, Qt::AltModifier, [] { op::click("上一页"); }, false, false},
      {"Alt+Home", Qt::Key_Home, Qt::AltModifier, [] { op::click("首页"); }, false, false},
      {"Ctrl+Down", Qt::Key_Down, Qt::ControlModifier, [] { op::clickGridRow(1); }, false, false},
  };
  return table;
}

// The controls a key may be pressed in: an edit box, the multi-line box, a combo box, the grid.
const char* const kFocusKinds[] = {"编辑框2", "编辑框7", "组合框1", "超级列表框1"};

class KeysTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    desk.window.setClockSeam([] { return LocalTime{2014, 1, 1, 8, 5, 9}; });
  }

  // A fresh window over records 1 to 150, listing the page after the first one.
  void freshWindow() {
    createMainWindow(desk);
    desk.listed.currentPage = 0;  // as start-up leaves it
    testServer().resetBook();
    for (int did = 1; did <= 150; ++did) insertRecord(sampleRecord(did));
    op::click("下一页");
    boxes.clear();
  }

  struct Seen {
    std::vector<std::string> statements;
    std::vector<Text> boxes;
    Text shownDid;
    bool operator==(const Seen& o) const {
      return statements == o.statements && boxes == o.boxes && shownDid == o.shownDid;
    }
  };

  Seen perform(const std::function<void()>& act) {
    answers = {IdYes};
    boxes.clear();
    const std::size_t mark = server().logMark();
    act();
    Seen seen{server().queriesSince(mark), {}, desk.window.controlText("编辑框12")};
    for (const auto& b : boxes) seen.boxes.push_back(b.text);
    return seen;
  }
};

TEST_F(KeysTest, EachKeySendsWhatItsMousePathSendsFromEveryKindOfControl) {
  for (const Key& k : keys()) {
    SCOPED_TRACE(k.name);
    freshWindow();
    const Seen byMouse = perform(k.mouse);
    for (const char* focus : kFocusKinds) {
      if (k.gridOnly && std::string(focus) != "超级列表框1") continue;
      SCOPED_TRACE(focus);
      freshWindow();
      if (std::string(focus) == "超级列表框1")
        op::clickGridRow(0);
      else
        op::click(focus);
      ASSERT_EQ(op::focused(), focus);
      const Seen byKey = perform([&] { op::press(k.key, k.modifiers); });
      EXPECT_EQ(byKey.statements, byMouse.statements);
      EXPECT_EQ(byKey.boxes, byMouse.boxes);
      EXPECT_EQ(byKey.shownDid, byMouse.shownDid);
    }
  }
}

TEST_F(KeysTest, RecordKeysSendNothingWhileNoRecordIsShown) {
  testServer().resetBook();
  createMainWindow(desk);
  op::click("按钮1");  // an empty listing: no record has been shown
  ASSERT_EQ(desk.window.controlText("编辑框12"), ""_gbk);
  for (const Key& k : keys()) {
    if (!k.changesRecord) continue;
    SCOPED_TRACE(k.name);
    if (k.gridOnly)
      op::gridKey(Qt::Key_Home);
    else
      op::click("编辑框2");
    const Seen seen = perform([&] { op::press(k.key, k.modifiers); });
    EXPECT_TRUE(seen.statements.empty());
  }
}

TEST_F(KeysTest, CtrlFFindsTheIsbnBox) {
  freshWindow();
  op::typeOver("编辑框1", "978");
  op::click("编辑框7");
  op::press(Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(op::focused(), "编辑框1");
  EXPECT_EQ(static_cast<QLineEdit*>(op::control("编辑框1"))->selectedText(), "978");
}

// F1 from any kind of control: one box titled 快捷键, with OK only, whose text is the heading
// and then one line per listed key, in the table's order, exactly "<keys>：<what they do>".
TEST_F(KeysTest, F1ShowsEveryListedKeyOnItsOwnLine) {
  Text expected = g("快捷键：");
  std::size_t listed = 0;
  for (const ReviewKey& key : reviewKeys()) {
    if (!key.does) continue;
    expected += g("\n") + g(key.keys) + g("：") + g(key.does);
    ++listed;
  }
  ASSERT_GE(listed, 11u);
  freshWindow();
  for (const char* focus : kFocusKinds) {
    SCOPED_TRACE(focus);
    if (std::string(focus) == "超级列表框1")
      op::clickGridRow(0);
    else
      op::click(focus);
    boxes.clear();
    const std::size_t mark = server().logMark();
    op::press(Qt::Key_F1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, expected);
    EXPECT_EQ(boxes[0].title, g("快捷键"));
    EXPECT_EQ(boxes[0].buttons, MbOk);
    EXPECT_TRUE(server().queriesSince(mark).empty());
  }
}

// Every button that has a key names it in its tooltip, word for word from the key table, and
// no other control of the window has a tooltip.
TEST_F(KeysTest, EachButtonsTooltipNamesItsKey) {
  createMainWindow(desk);
  std::map<std::string, QString> expected;
  for (const ReviewKey& key : reviewKeys())
    if (key.button) expected[key.button] = QString::fromUtf8(key.tooltip);
  ASSERT_GE(expected.size(), 6u);
  for (const ControlDef& c : mainWindowControls()) {
    SCOPED_TRACE(c.name);
    const auto it = expected.find(c.name);
    EXPECT_EQ(op::control(c.name)->toolTip(), it == expected.end() ? QString() : it->second);
  }
}

// Each press of the key table is bound once on its control, as a key-down with its modifiers,
// to its action; the window binds no other key.
TEST(KeyTable, EveryPressIsBoundOnceAndNothingElseIs) {
  std::vector<const DeskBinding*> keyBindings;
  for (const DeskBinding& b : mainWindowBindings())
    if (b.event == Event::KeyDown) keyBindings.push_back(&b);
  std::size_t strokes = 0;
  for (const ReviewKey& key : reviewKeys()) {
    for (const KeyStroke& s : key.strokes) {
      SCOPED_TRACE(std::string(key.keys) + " " + std::to_string(s.keyCode));
      ++strokes;
      int found = 0;
      for (const DeskBinding* b : keyBindings)
        found += std::string(b->control) == s.control && b->keyCode == s.keyCode &&
                 b->modifiers == s.modifiers && b->action == s.action;
      EXPECT_EQ(found, 1);
    }
  }
  EXPECT_EQ(keyBindings.size(), strokes);
  EXPECT_GE(strokes, 17u);
}

// The cells of the rows of README.md's "Keys" table, below its header.
std::vector<std::vector<std::string>> readmeKeyRows() {
  std::ifstream in(std::string(BOOKAUDIT_SOURCE_DIR) + "/README.md");
  std::vector<std::vector<std::string>> rows;
  std::string line;
  bool inSection = false, inTable = false;
  while (std::getline(in, line)) {
    if (line.rfind("## ", 0) == 0) {
      if (inSection) break;
      inSection = line == "## Keys";
      continue;
    }
    if (!inSection) continue;
    if (line.rfind("|", 0) != 0) {
      if (inTable) break;  // the first table of the section only
      continue;
    }
    inTable = true;
    if (line.rfind("|---", 0) == 0) continue;
    std::vector<std::string> cells;
    std::size_t from = 1;
    for (std::size_t bar; (bar = line.find('|', from)) != std::string::npos; from = bar + 1) {
      std::string cell = line.substr(from, bar - from);
      cell.erase(0, cell.find_first_not_of(' '));
      cell.erase(cell.find_last_not_of(' ') + 1);
      cells.push_back(cell);
    }
    rows.push_back(cells);
  }
  if (!rows.empty()) rows.erase(rows.begin());  // the header
  return rows;
}

// README.md lists the keys of the table, in its order, each with its F1 line and its tooltip.
TEST(KeyTable, ReadmeListsEveryKeyWithItsF1LineAndTooltip) {
  const auto rows = readmeKeyRows();
  ASSERT_EQ(rows.size(), reviewKeys().size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ReviewKey& key = reviewKeys()[i];
    SCOPED_TRACE(key.keys);
    ASSERT_GE(rows[i].size(), 3u);
    EXPECT_EQ(rows[i][0], key.keys);
    EXPECT_EQ(rows[i][1], key.does ? key.does : "");
    EXPECT_EQ(rows[i][2], key.button ? std::string(key.button) + ": " + key.tooltip : "");
  }
}

// A review of 20 pending records (correct the title, save, mark as audited, move on) done with
// the keyboard alone leaves the table exactly as the same review done with the mouse.
TEST_F(KeysTest, AKeyboardReviewEqualsAMouseReview) {
  const auto review = [&](bool keyboard) {
    createMainWindow(desk);
    desk.listed.currentPage = 0;
    testServer().resetBook();
    for (int did = 1; did <= 20; ++did) insertRecord(sampleRecord(did));
    op::click("按钮1");
    if (keyboard) op::gridKey(Qt::Key_Home);
    for (int row = 0; row < 20; ++row) {
      if (keyboard) {
        op::press(Qt::Key_F, Qt::ControlModifier);
        op::backtab();  // the grid
        op::backtab();  // the title
        EXPECT_EQ(op::focused(), "编辑框2");
        op::press(Qt::Key_End);
        op::type("（已校）");
        op::press(Qt::Key_S, Qt::ControlModifier);
        op::press(Qt::Key_4, Qt::ControlModifier);
        op::press(Qt::Key_Down, Qt::ControlModifier);
      } else {
        op::clickGridRow(row);
        op::typeAtEnd("编辑框2", "（已校）");
        op::click("按钮2");
        op::pick("组合框3", 3);
      }
    }
    std::vector<Record> table;
    for (int did = 1; did <= 20; ++did) table.push_back(storedRecord(std::to_string(did)));
    return table;
  };
  const std::vector<Record> byMouse = review(false);
  const std::vector<Record> byKeys = review(true);
  EXPECT_EQ(byKeys, byMouse);
  EXPECT_EQ(byMouse[0][AuditStateColumn], g("已审核"));
  EXPECT_EQ(byMouse[19][BookNameColumn], g("围城（已校）"));
}

}  // namespace
