// The window while a change waits for the server: another session holds the table's lock, the
// operator's change waits behind it on the desk's worker, and the window goes on answering.
// The busy line says what waits and for how long; Esc ends the statement on the server and
// rolls the change back; keys pressed meanwhile run after it, in order, a change pressed twice
// once; a close waits for the change, then closes.
#include <QApplication>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser/controls.h"
#include "core/text/gbk.h"
#include "editor/controls.h"
#include "support/app_fixture.h"
#include "support/operator_driver.h"
#include "support/other_operator.h"
#include "support/record_fixture.h"
#include "toolkit/toolkit.h"

namespace {

// Long enough for the busy line (it shows after 200 ms), far inside the server's 10 s wait.
constexpr int kWhileWaitingMs = 600;

class WaitingTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    if (HasFatalFailure()) return;
    for (int did : {1, 2, 3}) insertRecord(sampleRecord(did));
    for (int did : {1, 2, 3}) ASSERT_TRUE(other.set(did, AuditStateColumn, g("未审核")));
    op::showWindow();
    op::click(kSearchButton);
    ASSERT_EQ(desk.window.gridRowCount(kGrid), 3);
    ASSERT_EQ(desk.window.controlText(kDidBox), "3"_gbk);
    boxes.clear();
  }

  // Holds the table's lock while `press` runs; `meanwhile` runs on the window's thread while
  // the change waits, then the lock goes. False when the change never waited.
  bool pressWhileLocked(const std::function<void()>& press,
                        const std::function<void()>& meanwhile = nullptr) {
    EXPECT_TRUE(locker.exec("LOCK TABLES book WRITE"));
    const auto ran = std::make_shared<bool>(false);
    desk.window.runAfter(kWhileWaitingMs, [this, ran, meanwhile] {
      *ran = true;
      busyLine = desk.window.gridBusyText(kGrid);
      // The window answers: a key typed into a filter shows at once.
      op::typeAtEnd(kIsbnFilter, "7");
      typedShown = desk.window.controlText(kIsbnFilter) == "7"_gbk;
      if (meanwhile) meanwhile();
      locker.exec("UNLOCK TABLES");
    });
    press();
    locker.exec("UNLOCK TABLES");
    desk.window.setControlText(kIsbnFilter, Text());
    return *ran;
  }

  std::string bookName(int did) {
    return other.value("SELECT HEX(BookName) FROM book WHERE Did = " + std::to_string(did));
  }
  // Whether the record's column holds these bytes.
  bool holds(int did, RecordColumn column, const Text& bytes) {
    return other.value(std::string("SELECT ") + sqlColumnName(column) + " = " + hexLiteral(bytes) +
                       " FROM book WHERE Did = " + std::to_string(did)) == "1";
  }

  // Each change of the operator, by its key or button, and whether it landed on the server.
  struct Case {
    const char* doing;  // the busy line's words
    std::function<void()> press;
    std::function<bool()> landed;  // on the server
  };
  std::vector<Case> changes() {
    return {
        {"保存修改",
         [] {
           op::typeAtEnd(kBookNameBox, "乙");
           op::press(Qt::Key_S, Qt::ControlModifier);
         },
         [this] { return holds(3, BookNameColumn, sampleRecord(3)[BookNameColumn] + g("乙")); }},
        {"保存审核状态", [] { op::press(Qt::Key_4, Qt::ControlModifier); },
         [this] { return holds(3, AuditStateColumn, g("已审核")); }},
        {"领取下一条记录", [] { op::press(Qt::Key_N, Qt::ControlModifier); },
         [this] {
           return other.value(std::string("SELECT COUNT(*) FROM book WHERE ") +
                              sqlColumnName(AuditStateColumn) + " = " + hexLiteral(g("审核中"))) ==
                  "1";
         }},
        {"删除记录",
         [this] {
           answers = {IdYes};
           op::click(kDeleteButton);
         },
         [] { return !recordExists("2") || !recordExists("1"); }},
        {"恢复删除的记录",
         [this] {
           answers = {IdYes};
           op::press(Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier);
         },
         [] { return recordExists("1") && recordExists("2"); }},
    };
  }

  OtherOperator other, locker;
  Text busyLine;
  bool typedShown = false;
};

// Every change waits behind the lock with the window answering, says so, and lands once the
// lock goes, with its outcome told.
TEST_F(WaitingTest, EveryChangeWaitsWithTheWindowAnsweringAndLandsAfterTheLock) {
  for (const Case& c : changes()) {
    SCOPED_TRACE(c.doing);
    boxes.clear();
    ASSERT_TRUE(pressWhileLocked(c.press)) << "the change never waited";
    EXPECT_EQ(
        busyLine.bytes().rfind(g("正在").bytes() + g(c.doing).bytes() + g("，已等待 ").bytes(), 0),
        0u)
        << busyLine.bytes();
    EXPECT_TRUE(typedShown);
    EXPECT_TRUE(c.landed());
    for (const Box& b : boxes)
      EXPECT_EQ(b.text.bytes().find(g("失败").bytes()), std::string::npos) << b.text.bytes();
    EXPECT_TRUE(desk.window.gridBusyText(kGrid).empty());
  }
}

// Esc ends the waiting statement on the server: nothing is written, the transaction is rolled
// back (the row is free at once), and the operator is told it was cancelled. A save's edit
// stays.
TEST_F(WaitingTest, EscCancelsEachWaitingChangeAndNothingLands) {
  std::vector<Case> cases = changes();
  cases.pop_back();  // a restore needs a delete that landed
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doing);
    boxes.clear();
    ASSERT_TRUE(pressWhileLocked(c.press, [this] {
      const auto returned = desk.calls.returned;
      op::press(Qt::Key_Escape);
      // The lock goes once the kill has ended the statement, not before.
      desk.window.processEventsUntil([&returned] { return returned->load(); });
    }));
    EXPECT_FALSE(c.landed());
    std::vector<Text> told;
    for (const Box& b : boxes)
      if (b.text.bytes().find(g("已取消，未作任何修改").bytes()) != std::string::npos)
        told.push_back(b.text);
    EXPECT_EQ(told.size(), 1u);
    EXPECT_TRUE(other.canLockAtOnce(3));
    EXPECT_TRUE(static_cast<QWidget*>(desk.window.windowWidget())->isVisible());
    if (&c == &cases.front()) {
      EXPECT_EQ(desk.window.controlText(kBookNameBox), sampleRecord(3)[BookNameColumn] + g("乙"));
      leaveAnswer = IdNo;  // the kept edit is dropped when the claim leaves the record
    }
  }
}

// Keys pressed while a change waits run after it, in the order pressed; the same change
// pressed again is done once.
TEST_F(WaitingTest, KeysPressedMeanwhileRunAfterItAndTheSameChangeRunsOnce) {
  ASSERT_TRUE(pressWhileLocked(
      [] {
        op::typeAtEnd(kBookNameBox, "乙");
        op::press(Qt::Key_S, Qt::ControlModifier);
      },
      [] {
        op::press(Qt::Key_S, Qt::ControlModifier);
        op::press(Qt::Key_Down, Qt::ControlModifier);
      }));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, g("更新成功"));
  EXPECT_TRUE(holds(3, BookNameColumn, sampleRecord(3)[BookNameColumn] + g("乙")));
  EXPECT_EQ(desk.window.controlText(kDidBox), "2"_gbk);  // the row below, after the save
}

// A close while a change waits lets it land first, then closes the window.
TEST_F(WaitingTest, ACloseWaitsForTheChangeThenCloses) {
  ASSERT_TRUE(pressWhileLocked(
      [] {
        op::typeAtEnd(kBookNameBox, "乙");
        op::press(Qt::Key_S, Qt::ControlModifier);
      },
      [this] {
        desk.window.closeWindow();
        EXPECT_TRUE(static_cast<QWidget*>(desk.window.windowWidget())->isVisible());
      }));
  EXPECT_TRUE(holds(3, BookNameColumn, sampleRecord(3)[BookNameColumn] + g("乙")));
  QWidget* window = static_cast<QWidget*>(desk.window.windowWidget());
  EXPECT_TRUE(!window || !window->isVisible());
}

}  // namespace
