// The review loop's keys on the real window: each sends what its mouse path sends, byte for
// byte, from whichever kind of control holds the focus, and nothing while no record is shown.
#include <QApplication>
#include <QLineEdit>
#include <functional>
#include <string>
#include <vector>

#include "app/window_definition.h"
#include "browser/paging.h"
#include "platform/clock.h"
#include "platform/toolkit.h"
#include "support/operator_driver.h"
#include "support/record_fixture.h"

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
    setClockSeam([] { return LocalTime{2014, 1, 1, 8, 5, 9}; });
  }

  // A fresh window over records 1 to 150, listing the page after the first one.
  void freshWindow() {
    createMainWindow();
    currentPage = 0;  // as start-up leaves it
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
    Seen seen{server().queriesSince(mark), {}, controlText("编辑框12")};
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
  createMainWindow();
  op::click("按钮1");  // an empty listing: no record has been shown
  ASSERT_EQ(controlText("编辑框12"), "");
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

TEST_F(KeysTest, CtrlFFindsTheIsbnBoxAndF1ListsTheKeys) {
  freshWindow();
  op::typeOver("编辑框1", "978");
  op::click("编辑框7");
  op::press(Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(op::focused(), "编辑框1");
  EXPECT_EQ(static_cast<QLineEdit*>(op::control("编辑框1"))->selectedText(), "978");

  boxes.clear();
  op::press(Qt::Key_F1);
  ASSERT_EQ(boxes.size(), 1u);
  for (const char* key : {"Ctrl+1", "Ctrl+S", "Delete", "Ctrl+Alt+Z", "F5", "Ctrl+F", "Alt+Home"})
    EXPECT_NE(boxes[0].text.find(key), Text::npos) << key;
  EXPECT_NE(boxes[0].text.find(g("修改记录")), Text::npos);
}

// A review of 20 pending records (correct the title, save, mark as audited, move on) done with
// the keyboard alone leaves the table exactly as the same review done with the mouse.
TEST_F(KeysTest, AKeyboardReviewEqualsAMouseReview) {
  const auto review = [](bool keyboard) {
    createMainWindow();
    currentPage = 0;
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
