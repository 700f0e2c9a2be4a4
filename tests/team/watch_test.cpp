// The watch on the shown record, on the real server and the real window: a second connection
// of the test's own is the operator at the next desk, whose stamp and corrections of the shown
// record the bar over the grid tells without touching what this operator typed; F6 takes them.
#include <QTest>
#include <memory>
#include <string>

#include "app/window_definition.h"
#include "browser/controls.h"
#include "browser/search.h"
#include "core/statements/record_layout.h"
#include "core/team/team_statements.h"
#include "editor/controls.h"
#include "support/operator_driver.h"
#include "support/other_operator.h"
#include "support/record_fixture.h"
#include "team/record_watch.h"
#include "toolkit/toolkit.h"

namespace {

// How long a test waits for the bar: far over the watch's two seconds, so a slow machine does
// not fail it; the speed itself is the benchmark's.
constexpr int kDeadlineMs = 20000;

bool has(const Text& text, const Text& part) {
  return text.bytes().find(part.bytes()) != std::string::npos;
}

class WatchTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    ASSERT_TRUE(server().exec("DELETE FROM book_history"));
    // The test server holds sql/team.sql: the triggers write the events.
    desk.team.on = true;
    desk.team.writer = HistoryWriter::Server;
    startRecordWatch(desk);
    insertRecord(sampleRecord(9));
    insertRecord(sampleRecord(8));
    desk.window.setControlText(kAuditStateFilter, Text());
    runSearch(desk);
    ASSERT_EQ(desk.window.controlText(kDidBox), "9"_gbk);
  }

  Text bar() { return desk.window.controlText(kChangeBar); }
  // Waits, handling the window's events, until the bar names every part.
  bool barSays(const std::vector<Text>& parts) {
    return QTest::qWaitFor(
        [&] {
          if (!desk.window.controlVisible(kChangeBar)) return false;
          for (const Text& part : parts)
            if (!has(bar(), part)) return false;
          return true;
        },
        kDeadlineMs);
  }
  Text cell(RecordColumn column) { return desk.window.gridCell(kGrid, 0, column); }
};

TEST_F(WatchTest, AnotherSessionsStampAndCorrectionShowInTheBarAndF6TakesThemKeepingTypedText) {
  EXPECT_FALSE(desk.window.controlVisible(kChangeBar));
  op::showWindow();
  op::typeOver(kBookNameBox, "我改的书名");
  const Text author = desk.window.controlText(kAuthorBox);

  OtherOperator other;
  ASSERT_TRUE(other.set(9, AuthorColumn, g("他改的作者")));
  ASSERT_TRUE(other.set(9, BookNameColumn, g("他改的书名")));
  ASSERT_TRUE(other.set(9, AuditStateColumn, g("已审核")));
  ASSERT_TRUE(barSays({g("作者"), g("书名"), g("审核状态"), Text::ascii("@")})) << bar().bytes();
  EXPECT_TRUE(has(bar(), g("您也改过：书名"))) << bar().bytes();
  // Told, not taken: the boxes hold what they held; the grid row follows the server.
  EXPECT_EQ(desk.window.controlText(kBookNameBox), g("我改的书名"));
  EXPECT_EQ(desk.window.controlText(kAuthorBox), author);
  EXPECT_EQ(cell(AuthorColumn), g("他改的作者"));
  EXPECT_EQ(cell(AuditStateColumn), g("已审核"));
  EXPECT_TRUE(boxes.empty());

  op::press(Qt::Key_F6);
  EXPECT_EQ(desk.window.controlText(kAuthorBox), g("他改的作者"));
  EXPECT_EQ(desk.window.controlText(kAuditStateCombo), g("已审核"));
  EXPECT_EQ(desk.window.controlText(kBookNameBox), g("我改的书名"));
  EXPECT_FALSE(desk.window.controlMarked(kAuthorBox));
  EXPECT_TRUE(desk.window.controlMarked(kBookNameBox));
  EXPECT_TRUE(has(bar(), g("冲突：书名"))) << bar().bytes();

  // The save asks about the field changed on both sides, and about it alone.
  answers = {IdCancel};
  op::press(Qt::Key_S, Qt::ControlModifier);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(has(boxes[0].text, g("他改的书名"))) << boxes[0].text.bytes();
  EXPECT_TRUE(has(boxes[0].text, g("我改的书名")));
  EXPECT_FALSE(has(boxes[0].text, g("他改的作者")));
  EXPECT_FALSE(has(boxes[0].text, g("已审核")));
}

// Ids are not given out in commit order: an event that commits after one with a greater Id was
// read is still found.
TEST_F(WatchTest, AChangeCommittedLateWithASmallerIdIsStillTold) {
  OtherOperator late, early;
  ASSERT_TRUE(late.exec("START TRANSACTION"));
  ASSERT_TRUE(late.set(9, PublisherColumn, g("晚提交的出版社")));
  ASSERT_TRUE(
      early.exec("INSERT INTO book_history (Did, At, Operator, Node, Action) VALUES "
                 "(9, NOW(6), 'early@%', 'n1', 'claim')"));
  const std::int64_t earlyId = std::stoll(early.value("SELECT LAST_INSERT_ID()"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return desk.watch.seen.count(earlyId) > 0; }, kDeadlineMs));
  EXPECT_FALSE(desk.window.controlVisible(kChangeBar));  // nothing changed in the row yet
  ASSERT_TRUE(late.exec("COMMIT"));
  ASSERT_TRUE(barSays({g("出版社")})) << bar().bytes();
  op::click(kChangeBar);
  EXPECT_EQ(desk.window.controlText(kPublisherBox), g("晚提交的出版社"));
  EXPECT_FALSE(desk.window.controlVisible(kChangeBar));
}

// A server that goes away breaks the second connection: a failed read says nothing, reads that
// keep failing say so in the bar (never in a box), and once the server is back the next read
// connects again and the watch goes on.
TEST_F(WatchTest, AServerDownIsToldOnlyWhenItStaysDownAndTheWatchGoesOnAfterItsRestart) {
  ASSERT_TRUE(QTest::qWaitFor([&] { return desk.watch.after >= 0; }, kDeadlineMs));
  server().stop();
  ASSERT_TRUE(QTest::qWaitFor([&] { return desk.watch.failures >= 1; }, kDeadlineMs));
  EXPECT_FALSE(desk.window.controlVisible(kChangeBar));
  ASSERT_TRUE(barSays({g("无法检查本记录是否被他人修改")})) << bar().bytes();
  ASSERT_TRUE(server().start());
  OtherOperator other;
  ASSERT_TRUE(other.set(9, TranslatorColumn, g("重启后的译者")));
  ASSERT_TRUE(barSays({g("译者")})) << bar().bytes();
  EXPECT_TRUE(boxes.empty());
}

// Without the history table (the team's features off) nothing is watched: no read is sent.
TEST_F(WatchTest, WithoutTheTeamsFeaturesNothingIsRead) {
  desk.team.on = false;
  startRecordWatch(desk);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !desk.watch.asking; }, kDeadlineMs));
  const std::size_t mark = server().logMark();
  OtherOperator other;
  ASSERT_TRUE(other.set(9, AuthorColumn, g("他改的作者")));
  QTest::qWait(2 * kWatchPeriodMs + 500);  // two periods of a watch that would read
  EXPECT_FALSE(desk.window.controlVisible(kChangeBar));
  for (const std::string& query : server().queriesSince(mark))
    EXPECT_EQ(query.find("FROM book_history WHERE Did"), std::string::npos) << query;
}

}  // namespace
