// Every way of leaving a record with unsaved edits asks first, and nothing is sent before the
// answer. Driven on the real window through the operator's keys and clicks.
#include <QAbstractItemView>
#include <QApplication>
#include <QTest>
#include <functional>

#include "browser/grid.h"
#include "browser/search.h"
#include "support/operator_driver.h"
#include "support/record_fixture.h"
#include "toolkit/toolkit.h"

namespace {

const char* const kQuestion = "当前记录已修改，是否保存？";

struct Way {
  const char* name;
  std::function<void(Window&)> leave;
  // What the window shows once it has gone on: the Did shown, or "" when it closed.
  const char* didAfter;
};

// Records 2 and 1 listed by the program's own search (row 0 shows 2).
const Way kWays[] = {
    {"row click", [](Window&) { op::clickGridRow(1); }, "1"},
    {"arrow key in the grid", [](Window&) { op::gridKey(Qt::Key_Down); }, "1"},
    {"Ctrl+Down", [](Window&) { op::pressIn("编辑框3", Qt::Key_Down, Qt::ControlModifier); }, "1"},
    {"search button", [](Window&) { op::click("按钮1"); }, "2"},
    {"F5", [](Window&) { op::pressIn("编辑框3", Qt::Key_F5); }, "2"},
    {"Enter in the ISBN box", [](Window&) { op::pressIn("编辑框1", Qt::Key_Return); }, "2"},
    {"next page", [](Window&) { op::click("下一页"); }, "2"},
    {"restore",
     [](Window&) { op::pressIn("编辑框3", Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier); },
     "2"},
    {"Esc closes", [](Window&) { op::pressIn("编辑框3", Qt::Key_Escape); }, ""},
    {"title bar closes", [](Window& w) { w.closeWindow(); }, ""},
};

class LeaveRecordTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    insertRecord(sampleRecord(1));
    insertRecord(sampleRecord(2));
  }

  // Lists the records afresh in a shown window, and types an edit into the title of record 2.
  void listAndEdit() {
    op::showWindow();
    desk.window.setControlEnabled("下一页", true);
    runSearch(desk);
    ASSERT_EQ(desk.window.controlText("编辑框12"), "2"_gbk);
    op::typeAtEnd("编辑框2", "改");
    ASSERT_TRUE(desk.window.controlMarked("编辑框2"));
  }
};

TEST_F(LeaveRecordTest, EveryWayOfLeavingAsksAndSendsNothingBeforeTheAnswer) {
  const struct {
    const char* name;
    int answer;
  } answersToTry[] = {{"是", IdYes}, {"否", IdNo}, {"取消", IdCancel}};
  for (const Way& way : kWays) {
    for (const auto& a : answersToTry) {
      SCOPED_TRACE(std::string(way.name) + " / " + a.name);
      // The edits a 取消 kept are dropped when the next case lists its records.
      desk.window.setMessageBoxSeam(
          [](const Text&, int, const Text&) { return static_cast<int>(IdNo); });
      server().resetBook();
      insertRecord(sampleRecord(1));
      insertRecord(sampleRecord(2));
      listAndEdit();
      boxes.clear();
      const std::size_t mark = server().logMark();
      std::vector<std::string> sentBeforeAnswer{"(not asked)"};
      desk.window.setMessageBoxSeam([&](const Text& text, int buttons, const Text& title) {
        boxes.push_back({text, buttons, title});
        if (text != g(kQuestion)) return static_cast<int>(IdNo);
        sentBeforeAnswer = server().queriesSince(mark);
        return a.answer;
      });
      way.leave(desk.window);

      ASSERT_FALSE(boxes.empty());
      EXPECT_EQ(boxes[0].text, g(kQuestion));
      EXPECT_EQ(boxes[0].buttons, MbYesNoCancel);
      EXPECT_TRUE(sentBeforeAnswer.empty());
      const Text stored = storedRecord("2")[BookNameColumn];
      if (a.answer == IdCancel) {
        // Stays: the same record, the edit kept and marked, nothing sent, the window open.
        EXPECT_TRUE(desk.window.windowVisible());
        EXPECT_EQ(desk.window.controlText("编辑框12"), "2"_gbk);
        EXPECT_TRUE(QTest::qWaitFor([&] { return desk.window.gridCurrentRow(kGrid) == 0; }));
        EXPECT_EQ(desk.window.controlText("编辑框2"), g("围城改"));
        EXPECT_TRUE(desk.window.controlMarked("编辑框2"));
        EXPECT_TRUE(server().queriesSince(mark).empty());
        EXPECT_EQ(stored, g("围城"));
        continue;
      }
      EXPECT_EQ(stored, g(a.answer == IdYes ? "围城改" : "围城"));
      if (*way.didAfter) {
        EXPECT_EQ(desk.window.controlText("编辑框12"), Text::ascii(way.didAfter));
        EXPECT_FALSE(desk.window.controlMarked("编辑框2"));
      } else {
        EXPECT_FALSE(desk.window.windowVisible());
      }
    }
  }
}

// Esc in a cell being edited in place ends that edit; the window stays, and nothing is asked.
TEST_F(LeaveRecordTest, EscInACellEditEndsTheEditOnly) {
  op::showWindow();
  runSearch(desk);
  auto* view = qobject_cast<QAbstractItemView*>(op::control(op::kMainGrid));
  ASSERT_NE(view, nullptr);
  const QModelIndex cell = view->model()->index(0, 0);
  view->edit(cell);
  // A cell editor is a widget inside the view that holds the focus.
  const auto editing = [view] {
    QWidget* w = QApplication::focusWidget();
    return w && w != view && w != view->viewport() && view->isAncestorOf(w);
  };
  ASSERT_TRUE(QTest::qWaitFor(editing));
  op::press(Qt::Key_Escape);
  EXPECT_TRUE(desk.window.windowVisible());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !editing(); }));
  EXPECT_TRUE(boxes.empty());
  // Esc outside a cell edit closes, with nothing to ask.
  op::press(Qt::Key_Escape);
  EXPECT_FALSE(desk.window.windowVisible());
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
