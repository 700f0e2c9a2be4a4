// The team's queue on one server: Ctrl+N claims the next record waiting for review, a second
// connection of the test's own plays the operator at the next desk, and closing the window
// gives back what this window claimed and did not finish.
#include <mysql.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTest>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>

#include "app/settings.h"
#include "app/window_definition.h"
#include "browser/controls.h"
#include "browser/search.h"
#include "core/team/team_statements.h"
#include "editor/audit_stamp.h"
#include "editor/controls.h"
#include "editor/holder.h"
#include "support/killed_child.h"
#include "support/operator_driver.h"
#include "support/other_operator.h"
#include "support/record_fixture.h"
#include "team/claims.h"
#include "toolkit/clock.h"
#include "toolkit/toolkit.h"

namespace {

// The claim's time in these tests, and stamps fresh and stale against 30 minutes.
constexpr LocalTime kNow{2026, 3, 1, 0, 10, 0};
const char* const kClaimStamp = "2026-03-01 0:10:0";
const char* const kFresh = "2026-02-28 23:50:0";  // 20 minutes before, across the day
const char* const kStale = "2026-02-28 23:30:0";  // 40 minutes before

class ClaimTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    ASSERT_TRUE(server().exec("DELETE FROM book_history"));
    // The test server holds sql/team.sql: the triggers write the events.
    desk.team.on = true;
    desk.team.writer = HistoryWriter::Server;
    desk.window.setClockSeam([] { return kNow; });
  }

  // Records of the given states and stamps (nullptr: NULL), Did as given.
  void put(int did, const char* state, const char* stamp) {
    Record r = sampleRecord(did);
    insertRecord(r);
    ASSERT_TRUE(server().exec(
        "UPDATE book SET Auditing = " + (state ? hexLiteral(g(state)) : std::string("NULL")) +
        ", Date = " + (stamp ? "'" + std::string(stamp) + "'" : std::string("NULL")) +
        " WHERE Did = " + std::to_string(did)));
  }
  // Lists every record and shows the one of `did`.
  void show(int did) {
    desk.window.setControlText(kAuditStateFilter, Text());
    runSearch(desk);
    for (int row = 0; row < desk.window.gridRowCount(kGrid); ++row)
      if (desk.window.gridCell(kGrid, row, DidColumn) == Text::ascii(std::to_string(did)))
        desk.window.gridSetCurrentRow(kGrid, row);
    ASSERT_EQ(desk.window.controlText(kDidBox), Text::ascii(std::to_string(did)));
  }
  // The table holds record 9 alone, under review by lin@% of the other node, claimed 20
  // minutes ago.
  void putHeldByLin() {
    ASSERT_TRUE(server().exec("DELETE FROM book"));
    ASSERT_TRUE(server().exec("DELETE FROM book_history"));
    put(9, "审核中", kFresh);
    ASSERT_TRUE(server().exec(
        "INSERT INTO book_history (Did, At, Operator, Node, Action, Field, NewValue) VALUES "
        "(9, '2026-02-28 23:50:00.5', 'lin@%', 'n2', 'claim', 'Auditing', " +
        hexLiteral(g("审核中")) + ")"));
  }
  void claimByKey() { op::press(Qt::Key_N, Qt::ControlModifier); }
  std::string state(int did) {
    return server().value("SELECT HEX(Auditing) FROM book WHERE Did = " + std::to_string(did));
  }
  std::string stamp(int did) {
    return server().value("SELECT IFNULL(Date, 'NULL') FROM book WHERE Did = " +
                          std::to_string(did));
  }
  static std::string hex(const char* utf8) {
    const std::string literal = hexLiteral(g(utf8));  // X'...'
    return literal.substr(2, literal.size() - 3);
  }
  static std::string hexAscii(const char* text) {
    const std::string literal = hexLiteral(Text::ascii(text));
    return literal.substr(2, literal.size() - 3);
  }
  // The window's events of the record as "action field old>new", oldest first (the test's own
  // changes, as root, have theirs too).
  std::vector<std::string> events(int did) {
    std::vector<std::string> seen;
    for (const auto& row : server().rows(
             "SELECT Action, IFNULL(Field, '-'), IFNULL(HEX(OldValue), 'NULL'), "
             "IFNULL(HEX(NewValue), 'NULL') FROM book_history WHERE Did = " +
             std::to_string(did) + " AND Operator LIKE '" + BOOKAUDIT_DB_USER + "@%' ORDER BY Id"))
      seen.push_back(*row[0] + " " + *row[1] + " " + *row[2] + ">" + *row[3]);
    return seen;
  }
};

TEST_F(ClaimTest, TakesTheNextWaitingOrStaleRecordBelowTheShownOneThenFromTheTop) {
  put(9, "未审核", nullptr);
  put(8, "已审核", kFresh);
  put(7, "已审核", kStale);
  put(6, "审核中", kFresh);  // someone else's, still fresh: never taken
  put(5, "未审核", nullptr);
  put(4, "审核中", kStale);  // gone stale: taken
  show(8);

  claimByKey();
  EXPECT_EQ(desk.window.controlText(kDidBox), "5"_gbk);  // listed and shown
  EXPECT_EQ(state(5), hex("审核中"));
  EXPECT_EQ(stamp(5), kClaimStamp);
  EXPECT_EQ(events(5),
            (std::vector<std::string>{"claim Auditing " + hex("未审核") + ">" + hex("审核中"),
                                      "claim Date NULL>" + hexAscii(kClaimStamp)}));
  claimByKey();
  EXPECT_EQ(desk.window.controlText(kDidBox), "4"_gbk);
  EXPECT_EQ(stamp(4), kClaimStamp);
  claimByKey();  // nothing below 4: from the top
  EXPECT_EQ(desk.window.controlText(kDidBox), "9"_gbk);
  EXPECT_TRUE(boxes.empty());
  claimByKey();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, g("没有可领取的记录：每条记录都已审核，或正由他人审核。"));
  EXPECT_EQ(state(6), hex("审核中"));
  EXPECT_EQ(stamp(6), kFresh);
  EXPECT_TRUE(events(6).empty());
  ASSERT_EQ(desk.team.claims.size(), 3u);
  EXPECT_EQ(desk.team.claims[1].stateBefore, g("审核中"));
  EXPECT_EQ(desk.team.claims[1].stampBefore, Text::ascii(kStale));
}

// The queue is the server's, not the 100 rows listed: the one waiting record lies on the third
// page of the unfiltered listing, which is listed with it current.
TEST_F(ClaimTest, TheClaimedRecordIsListedOnItsOwnPage) {
  std::string values;
  for (int did = 1; did <= 250; ++did)
    values += (did > 1 ? ", (" : "(") + std::to_string(did) + ", " +
              hexLiteral(g(did == 3 ? "未审核" : "已审核")) + ", '978')";
  ASSERT_TRUE(server().exec("INSERT INTO book (Did, Auditing, ISBN) VALUES " + values));
  show(250);
  desk.window.setControlText(kIsbnFilter, "no such isbn"_gbk);
  claimByKey();
  EXPECT_EQ(desk.window.controlText(kDidBox), "3"_gbk);
  EXPECT_EQ(desk.listed.currentPage, 2);
  EXPECT_EQ(desk.window.gridRowCount(kGrid), 50);
  EXPECT_EQ(desk.window.gridCurrentRow(kGrid), 47);
  EXPECT_EQ(desk.window.controlText(kIsbnFilter), Text());
  EXPECT_TRUE(desk.window.controlEnabled(kPreviousPageButton));
  EXPECT_EQ(state(3), hex("审核中"));
  EXPECT_TRUE(boxes.empty());
}

// Records without an ISBN are never listed: those above the claimed record do not move its
// page, and one waiting is not offered (no listing could show it to its holder).
TEST_F(ClaimTest, RecordsWithoutAnIsbnNeitherMoveTheClaimedOneNorAreClaimed) {
  std::string values;
  for (int did = 1; did <= 250; ++did) {
    const bool noIsbn = did > 200 || did == 150;
    values += (did > 1 ? ", (" : "(") + std::to_string(did) + ", " +
              hexLiteral(g(did == 103 || did == 150 || did == 250 ? "未审核" : "已审核")) +
              (noIsbn ? ", NULL)" : ", '978')");
  }
  ASSERT_TRUE(server().exec("INSERT INTO book (Did, Auditing, ISBN) VALUES " + values));
  show(200);
  claimByKey();
  // Above 103 the listing holds 104 to 200 but 150: 96 records, so page 0, row 96.
  EXPECT_EQ(desk.window.controlText(kDidBox), "103"_gbk);
  EXPECT_EQ(desk.listed.currentPage, 0);
  EXPECT_EQ(desk.window.gridCurrentRow(kGrid), 96);
  EXPECT_TRUE(boxes.empty());
  claimByKey();  // nothing waits below 103 with an ISBN, nor above it
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, g("没有可领取的记录：每条记录都已审核，或正由他人审核。"));
  EXPECT_EQ(state(150), hex("未审核"));
  EXPECT_EQ(state(250), hex("未审核"));
}

// The other operator claims record 5 between this window's read and its compare-and-set: it
// holds the row from its own open transaction, and commits once this window's UPDATE waits
// for it. The window's UPDATE then matches no row, and the next record is taken.
TEST_F(ClaimTest, ARecordTakenBetweenTheReadAndTheClaimIsPassedOver) {
  put(5, "未审核", nullptr);
  put(4, "未审核", nullptr);
  OtherOperator other, watcher;
  ASSERT_TRUE(other.exec("START TRANSACTION"));
  ASSERT_TRUE(other.exec("UPDATE book SET Auditing = " + hexLiteral(g("审核中")) +
                         ", Date = '2026-03-01 0:9:0' WHERE Did = 5"));
  std::thread commitWhenWaited([&] {
    // Waits for the window's UPDATE to wait on the row: a condition, not a time.
    for (int polls = 0; polls < 6000; ++polls) {
      if (watcher.value("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE "
                        "'UPDATE book SET Auditing%WHERE Did = 5 %'") != "0")
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    other.exec("COMMIT");
  });
  claimByKey();
  commitWhenWaited.join();
  EXPECT_EQ(desk.window.controlText(kDidBox), "4"_gbk);
  EXPECT_EQ(stamp(5), "2026-03-01 0:9:0");
  EXPECT_EQ(stamp(4), kClaimStamp);
  EXPECT_TRUE(events(5).empty());
  ASSERT_EQ(desk.team.claims.size(), 1u);
  EXPECT_TRUE(boxes.empty());
}

// Closing gives back what is still this window's claim, with its event; a record stamped by
// the other operator, or by this window, meanwhile stays as they left it.
TEST_F(ClaimTest, ClosingGivesBackUnfinishedClaimsOnly) {
  put(9, "未审核", nullptr);
  put(8, "审核中", kStale);
  put(7, "未审核", "2026-01-01 1:2:3");
  put(6, "未审核", nullptr);
  for (int k = 0; k < 4; ++k) claimByKey();
  ASSERT_EQ(desk.team.claims.size(), 4u);
  OtherOperator other;
  ASSERT_TRUE(other.exec("UPDATE book SET Auditing = " + hexLiteral(g("已审核")) +
                         ", Date = '2026-03-01 0:11:0' WHERE Did = 7"));
  // This window stamps 6 审核中 at the claim's own second: a stamp all the same.
  show(6);
  op::press(Qt::Key_2, Qt::ControlModifier);
  ASSERT_EQ(stamp(6), kClaimStamp);
  EXPECT_EQ(desk.team.claims.size(), 3u);

  op::showWindow();
  desk.window.closeWindow();
  EXPECT_FALSE(desk.window.windowVisible());
  EXPECT_EQ(state(9), hex("未审核"));
  EXPECT_EQ(stamp(9), "NULL");
  EXPECT_EQ(state(8), hex("审核中"));
  EXPECT_EQ(stamp(8), kStale);
  EXPECT_EQ(state(7), hex("已审核"));
  EXPECT_EQ(state(6), hex("审核中"));
  EXPECT_EQ(stamp(6), kClaimStamp);
  // The release's events: its state (written even when it stays) and its stamp back.
  const auto lastTwo = [this](int did) {
    const std::vector<std::string> all = events(did);
    return all.size() < 2 ? all : std::vector<std::string>(all.end() - 2, all.end());
  };
  EXPECT_EQ(lastTwo(9),
            (std::vector<std::string>{"release Auditing " + hex("审核中") + ">" + hex("未审核"),
                                      "release Date " + hexAscii(kClaimStamp) + ">NULL"}));
  EXPECT_EQ(lastTwo(8), (std::vector<std::string>{
                            "release Auditing " + hex("审核中") + ">" + hex("审核中"),
                            "release Date " + hexAscii(kClaimStamp) + ">" + hexAscii(kStale)}));
  EXPECT_EQ(events(7).size(), 2u);  // the claim's alone: its state and its stamp
  EXPECT_TRUE(desk.team.claims.empty());
  EXPECT_TRUE(boxes.empty());
}

// Without the history table the claim and its release still work; the program sends nothing
// of the history, not even the kind of its change.
TEST_F(ClaimTest, WithoutTheTeamFeaturesTheClaimWritesNoEvent) {
  desk.team.on = false;
  desk.team.writer = HistoryWriter::None;
  put(5, "未审核", nullptr);
  const std::size_t mark = server().logMark();
  claimByKey();
  EXPECT_EQ(state(5), hex("审核中"));
  op::showWindow();
  desk.window.closeWindow();
  EXPECT_EQ(state(5), hex("未审核"));
  for (const std::string& q : server().queriesSince(mark)) {
    EXPECT_EQ(q.find(kHistoryTable), std::string::npos) << q;
    EXPECT_EQ(q.find("@bookaudit"), std::string::npos) << q;
  }
}

// Another desk's fresh claim shows its holder in the caption; a stale one, a record in
// another state, or this window's own claim costs no question and says nothing.
TEST_F(ClaimTest, TheCaptionTellsWhoHoldsARecordUnderReview) {
  put(9, "审核中", kFresh);
  put(8, "审核中", kStale);
  put(7, "已审核", kFresh);
  put(6, "未审核", nullptr);
  put(5, "审核中", kFresh);  // under review, by no claim this table knows of
  ASSERT_TRUE(
      server().exec("INSERT INTO book_history (Did, At, Operator, Node, Action, Field) VALUES "
                    "(9, '2026-02-28 23:50:00.5', 'lin@%', 'n2', 'claim', 'Auditing')"));
  desk.window.setWindowCaption("MySql"_gbk);
  show(9);
  const Text held = "MySql"_gbk + g("  审核中：lin@%，自 2026-02-28 23:50:00 起");
  EXPECT_EQ(desk.window.windowCaption(), held);
  for (int row : {1, 2}) {  // 8 and 7
    const std::size_t mark = server().logMark();
    desk.window.gridSetCurrentRow(kGrid, row);
    EXPECT_EQ(desk.window.windowCaption(), "MySql"_gbk) << row;
    for (const std::string& q : server().queriesSince(mark))
      EXPECT_EQ(q.find(kHistoryTable), std::string::npos) << q;
  }
  desk.window.gridSetCurrentRow(kGrid, 4);
  EXPECT_EQ(desk.window.windowCaption(),
            "MySql"_gbk + g("  审核中：自 ") + Text::ascii(kFresh) + g(" 起"));
  desk.window.gridSetCurrentRow(kGrid, 0);
  EXPECT_EQ(desk.window.windowCaption(), held);
  claimByKey();  // takes the stale 8: this window's own claim says nothing
  EXPECT_EQ(desk.window.controlText(kDidBox), "8"_gbk);
  EXPECT_EQ(desk.window.windowCaption(), "MySql"_gbk);
  // Still open and editable, once the operator says so.
  show(9);
  op::typeOver(kBookNameBox, "改过的书名");
  answers = {IdYes};
  op::press(Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(storedRecord("9")[BookNameColumn], g("改过的书名"));
}

// A record another desk holds: a stamp (Ctrl+4) and a save (Ctrl+S) each ask first, naming the
// holder and since when; 否 sends nothing, 是 goes on. This window's own claim asks nothing.
TEST_F(ClaimTest, ChangingARecordAnotherHoldsAsksFirst) {
  const struct {
    const char* name;
    bool stamp;  // Ctrl+4; otherwise an edit of the title and Ctrl+S
    int answer;
  } cases[] = {
      {"stamp, 否", true, IdNo},
      {"stamp, 是", true, IdYes},
      {"save, 否", false, IdNo},
      {"save, 是", false, IdYes},
  };
  leaveAnswer = IdNo;  // an edit kept by 否 is dropped when the next case shows its record
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(putHeldByLin());
    desk.window.setWindowCaption("MySql"_gbk);
    show(9);
    const Record before = storedRecord("9");
    op::showWindow();
    if (!c.stamp) op::typeOver(kBookNameBox, "改过的书名");
    answers = {c.answer};
    const std::size_t mark = server().logMark();
    op::press(c.stamp ? Qt::Key_4 : Qt::Key_S, Qt::ControlModifier);
    ASSERT_GE(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, g("该记录正由 lin@% 审核（自 2026-02-28 23:50:00 起）。是否仍要") +
                                 g(c.stamp ? "把审核状态改为「已审核」" : "保存修改") + g("？"));
    EXPECT_EQ(boxes[0].buttons, MbYesNo);
    if (c.answer == IdNo) {
      EXPECT_EQ(boxes.size(), 1u);
      for (const std::string& q : server().queriesSince(mark))
        EXPECT_EQ(q.rfind("select", 0) == 0 || q.rfind("SELECT", 0) == 0, true) << q;
      EXPECT_EQ(storedRecord("9"), before);
      EXPECT_EQ(desk.window.controlText(kAuditStateCombo), g("审核中"));
      EXPECT_EQ(desk.window.controlText(kAuditDateBox), Text::ascii(kFresh));
      EXPECT_EQ(desk.window.windowCaption(),
                "MySql"_gbk + g("  审核中：lin@%，自 2026-02-28 23:50:00 起"));
    } else if (c.stamp) {
      EXPECT_EQ(state(9), hex("已审核"));
      EXPECT_EQ(stamp(9), kClaimStamp);
      EXPECT_EQ(desk.window.windowCaption(), "MySql"_gbk);  // no one holds it now
    } else {
      EXPECT_EQ(storedRecord("9")[BookNameColumn], g("改过的书名"));
      EXPECT_EQ(state(9), hex("审核中"));
    }
    boxes.clear();
  }
  // This window's own claim: no question.
  put(5, "未审核", nullptr);
  claimByKey();
  ASSERT_EQ(desk.window.controlText(kDidBox), "5"_gbk);
  op::press(Qt::Key_4, Qt::ControlModifier);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(state(5), hex("已审核"));
}

// The caption names the holder as the server has it when the operator acts, not as it was when
// the record was shown: after the other desk gives the record back or stamps it, or another
// operator puts it under review by hand, a save asks of the one who holds it now, or nothing.
TEST_F(ClaimTest, TheHolderIsReadAgainBeforeAChange) {
  const struct {
    const char* name;
    const char* state;  // what the others left: state, stamp and the event
    const char* stampTo;
    const char* event;    // the history row's values after Did and At; nullptr: none
    const char* caption;  // after the save's question, or without one
  } cases[] = {
      {"given back", "未审核", nullptr,
       "'lin@%', 'n2', 'release', 'Auditing', X'C9F3BACBD6D0', X'CEB4C9F3BACB'", ""},
      {"approved by another", "已审核", "2026-03-01 0:5:0",
       "'wang@%', 'n1', 'stamp', 'Auditing', X'C9F3BACBD6D0', X'D2D1C9F3BACB'", ""},
      {"put under review by hand by another", "审核中", "2026-03-01 0:5:0",
       "'wang@%', 'n1', 'stamp', 'Auditing', X'C9F3BACBD6D0', X'C9F3BACBD6D0'",
       "  审核中：wang@%，自 2026-03-01 00:05:00 起"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(putHeldByLin());
    desk.window.setWindowCaption("MySql"_gbk);
    show(9);
    ASSERT_EQ(desk.window.windowCaption(),
              "MySql"_gbk + g("  审核中：lin@%，自 2026-02-28 23:50:00 起"));

    // Behind the window's back.
    OtherOperator other;
    ASSERT_TRUE(other.exec("UPDATE book SET Auditing = " + hexLiteral(g(c.state)) +
                           ", Date = " + (c.stampTo ? "'" + std::string(c.stampTo) + "'" : "NULL") +
                           " WHERE Did = 9"));
    ASSERT_TRUE(
        other.exec("INSERT INTO book_history (Did, At, Operator, Node, Action, Field, "
                   "OldValue, NewValue) VALUES (9, '2026-03-01 00:05:00.25', " +
                   std::string(c.event) + ")"));

    op::showWindow();
    op::typeOver(kBookNameBox, "改过的书名");
    answers = {IdYes};
    op::press(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(desk.window.windowCaption(), "MySql"_gbk + g(c.caption));
    if (*c.caption) {
      ASSERT_EQ(boxes.size(), 2u);
      EXPECT_EQ(boxes[0].text, g("该记录正由 wang@% 审核（自 2026-03-01 00:05:00 起）。"
                                 "是否仍要保存修改？"));
    } else {
      ASSERT_EQ(boxes.size(), 1u);  // saved without a question
    }
    EXPECT_EQ(boxes.back().text, g("更新成功"));
    EXPECT_EQ(storedRecord("9")[BookNameColumn], g("改过的书名"));
    boxes.clear();
  }
}

// With the claims table of sql/team.sql the server keeps the claims: one per record by its
// key, alive until the server's time passes its end, known to its window by a token. The
// window's clock, its time zone and its claim minutes say nothing of them.
class ServerClaimTest : public ClaimTest {
 protected:
  void SetUp() override {
    ClaimTest::SetUp();
    ASSERT_TRUE(server().exec("DELETE FROM book_claims"));
    ASSERT_TRUE(server().exec("UPDATE book_settings SET ClaimMinutes = 30"));
    desk.team.serverClaims = true;
  }
  void TearDown() override {
    server().exec("UPDATE book_settings SET ClaimMinutes = 30");
    server().exec("DELETE FROM book_claims");
    ClaimTest::TearDown();
  }
  // The other operator's window claims `did` as this program does (the record under review
  // with a stamp of its time, the claim's row by the procedure), `minutesAgo` minutes back by
  // the server's clock.
  static void claimByOther(OtherOperator& other, int did, int minutesAgo,
                           const std::string& stampText = "") {
    const std::string id = std::to_string(did), back = std::to_string(minutesAgo);
    const std::string date =
        stampText.empty() ? "DATE_FORMAT(NOW() - INTERVAL " + back + " MINUTE, '%Y-%m-%d %H:%i:%s')"
                          : "'" + stampText + "'";
    ASSERT_TRUE(other.exec("START TRANSACTION"));
    ASSERT_TRUE(other.exec("UPDATE book SET Auditing = " + hexLiteral(g("审核中")) +
                           ", Date = " + date + " WHERE Did = " + id));
    ASSERT_TRUE(other.exec("CALL book_claim_take(" + id + ", 'other')")) << other.error();
    ASSERT_TRUE(other.exec("UPDATE book_claims SET Since = Since - INTERVAL " + back +
                           " MINUTE, Until = Until - INTERVAL " + back +
                           " MINUTE WHERE Did = " + id));
    ASSERT_TRUE(other.exec("COMMIT"));
  }
  std::string tokenOf(int did) {
    return server().value("SELECT Token FROM book_claims WHERE Did = " + std::to_string(did));
  }
  // Seconds from the server's now to the claim's end.
  long long secondsLeft(int did) {
    return std::atoll(server()
                          .value("SELECT TIMESTAMPDIFF(SECOND, NOW(6), Until) FROM book_claims "
                                 "WHERE Did = " +
                                 std::to_string(did))
                          .c_str());
  }
};

// The other operator claimed 5 two minutes ago. A window whose process runs an hour ahead (its
// time zone), or whose own claim time is one minute, would have taken it by the stamp's age;
// by the server's claim it takes the next record and leaves 5 as the other left it.
TEST_F(ServerClaimTest, NeitherTheWindowsClockNorItsClaimTimeTakesAnothersLiveClaim) {
  const std::string serverOffset =
      server().value("SELECT TIMESTAMPDIFF(HOUR, UTC_TIMESTAMP(), NOW() + INTERVAL 1 SECOND)");
  // POSIX writes the offset west of UTC: "UTC-2" is two hours ahead of it.
  const std::string aheadZone = "UTC" + std::to_string(-(std::atoi(serverOffset.c_str()) + 1));
  const char* const was = std::getenv("TZ");
  const std::string wasZone = was ? was : "";
  const struct {
    const char* name;
    const char* zone;  // nullptr: as the process found it
    int claimMinutes;
  } cases[] = {
      {"a clock an hour ahead", aheadZone.c_str(), 30},
      {"the operator's claim time of one minute", nullptr, 1},
  };
  desk.window.setClockSeam(nullptr);  // the process's own clock
  int held = 5;                       // each case above the last: the claim goes on from the top
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int next = held - 1;
    put(held, "未审核", nullptr);
    put(next, "未审核", nullptr);
    OtherOperator other;
    claimByOther(other, held, 2);
    const std::string stampHeld = stamp(held);
    if (c.zone) setenv("TZ", c.zone, 1);
    tzset();
    desk.team.settings.claimMinutes = c.claimMinutes;
    claimByKey();
    if (was)
      setenv("TZ", wasZone.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
    EXPECT_EQ(desk.window.controlText(kDidBox), Text::ascii(std::to_string(next)));
    EXPECT_EQ(state(held), hex("审核中"));
    EXPECT_EQ(stamp(held), stampHeld);
    EXPECT_EQ(tokenOf(held), "other");
    EXPECT_EQ(tokenOf(next), desk.team.token.bytes());
    EXPECT_GT(secondsLeft(next), 29 * 60);  // the site's 30 minutes, not the window's
    EXPECT_TRUE(boxes.empty());
    held += 10;
  }
  desk.team.settings.claimMinutes = 30;
}

// A claim of 4 whose COMMIT never happened, although the window could not tell (its reply was
// lost: the window keeps it, as claimNextRecord does with an unknown outcome), then the other
// operator's claim of 4 in the same second, with the same stamp's text. Closing gives back
// this window's own claim of 5 and leaves the other's of 4 alone.
TEST_F(ServerClaimTest, AReleaseEndsOnlyItsOwnClaimWhateverTheStampSays) {
  put(5, "未审核", nullptr);
  put(4, "未审核", nullptr);
  claimByKey();
  ASSERT_EQ(desk.window.controlText(kDidBox), "5"_gbk);
  desk.team.claims.push_back({"4"_gbk, Text::ascii(kClaimStamp), g("未审核"), std::nullopt});
  OtherOperator other;
  claimByOther(other, 4, 0, kClaimStamp);
  ASSERT_EQ(stamp(4), kClaimStamp);

  op::showWindow();
  desk.window.closeWindow();
  EXPECT_EQ(state(5), hex("未审核"));
  EXPECT_EQ(stamp(5), "NULL");
  EXPECT_EQ(tokenOf(5), "");
  EXPECT_EQ(state(4), hex("审核中"));
  EXPECT_EQ(stamp(4), kClaimStamp);
  EXPECT_EQ(tokenOf(4), "other");
  EXPECT_TRUE(boxes.empty());
}

// A process claims 5 the program's way and is killed with SIGKILL: nothing gives the claim
// back. It holds 5 until the server's clock passes its end (the site's one minute, moved back
// here rather than waited for); then the next Ctrl+N takes it, whatever its stamp says.
TEST_F(ServerClaimTest, AClaimOfAKilledWindowEndsByTheServersClock) {
  ASSERT_TRUE(server().exec("UPDATE book_settings SET ClaimMinutes = 1"));
  put(5, "未审核", nullptr);
  put(4, "未审核", nullptr);
  ASSERT_TRUE(workThenKill([] {
    Database own;
    const int handle = dbConnect(own, BOOKAUDIT_DB_HOST ""_gbk, BOOKAUDIT_DB_USER ""_gbk,
                                 BOOKAUDIT_DB_PASSWORD ""_gbk, BOOKAUDIT_DB_NAME ""_gbk);
    return handle && claimNext(own, handle, HistoryWriter::Server, newClaimToken(), Text(),
                               "2030-1-1 0:0:0"_gbk, Text())
                             .kind == ClaimOutcome::Claimed;
  }));
  const std::string killedToken = tokenOf(5);
  ASSERT_EQ(killedToken.size(), 32u);
  EXPECT_EQ(stamp(5), "2030-1-1 0:0:0");  // a stamp far ahead: only the server's clock counts

  claimByKey();
  EXPECT_EQ(desk.window.controlText(kDidBox), "4"_gbk);
  EXPECT_EQ(tokenOf(5), killedToken);
  ASSERT_TRUE(server().exec(
      "UPDATE book_claims SET Since = Since - INTERVAL 61 SECOND, Until = Until - INTERVAL 61 "
      "SECOND WHERE Did = 5"));
  claimByKey();
  EXPECT_EQ(desk.window.controlText(kDidBox), "5"_gbk);
  EXPECT_EQ(stamp(5), kClaimStamp);
  EXPECT_EQ(tokenOf(5), desk.team.token.bytes());
  EXPECT_NE(desk.team.token.bytes(), killedToken);
  EXPECT_GT(secondsLeft(5), 0);
  EXPECT_LE(secondsLeft(5), 60);
  EXPECT_TRUE(boxes.empty());
}

// The holder at work keeps its claim: each save moves its end to the site's claim time from
// the server's now. Its stamp ends the claim.
TEST_F(ServerClaimTest, TheHoldersSaveRenewsItsClaimAndItsStampEndsIt) {
  put(5, "未审核", nullptr);
  claimByKey();
  ASSERT_EQ(desk.window.controlText(kDidBox), "5"_gbk);
  ASSERT_TRUE(
      server().exec("UPDATE book_claims SET Until = NOW(6) + INTERVAL 5 SECOND WHERE Did = 5"));
  op::showWindow();
  op::typeOver(kBookNameBox, "改过的书名");
  op::press(Qt::Key_S, Qt::ControlModifier);
  ASSERT_EQ(storedRecord("5")[BookNameColumn], g("改过的书名"));
  EXPECT_GT(secondsLeft(5), 29 * 60);
  op::press(Qt::Key_4, Qt::ControlModifier);
  EXPECT_EQ(state(5), hex("已审核"));
  EXPECT_EQ(tokenOf(5), "");
  EXPECT_TRUE(desk.team.claims.empty());
}

// Putting a record under review by hand (a pick of 审核中) is a claim as Ctrl+N's is: the
// claims table holds it under this window's token, a close gives it back, and the caption and
// the question name a record's holder by its live claim, whatever the record's stamp says. A
// record another holds cannot be put under review: told, and nothing changes.
TEST_F(ServerClaimTest, PickingUnderReviewByHandIsAClaimAndNoOneTakesAnothers) {
  put(5, "未审核", nullptr);
  put(4, "未审核", nullptr);
  OtherOperator other;
  claimByOther(other, 4, 2, "2020-1-1 0:0:0");  // an old stamp, a live claim
  const std::string holder = server().value("SELECT Holder FROM book_claims WHERE Did = 4");
  desk.window.setWindowCaption("MySql"_gbk);
  show(4);
  const std::string since = server().value("SELECT LEFT(Since, 19) FROM book_claims WHERE Did = 4");
  const Text named = g("审核中：") + Text::ascii(holder) + g("，自 ") + Text::ascii(since);
  EXPECT_NE(desk.window.windowCaption().bytes().find(named.bytes()), std::string::npos);
  op::showWindow();
  op::pick(kAuditStateCombo, g("审核中"));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.bytes().find(g("不能同时由两人审核").bytes()), std::string::npos);
  EXPECT_EQ(tokenOf(4), "other");
  EXPECT_EQ(stamp(4), "2020-1-1 0:0:0");
  EXPECT_TRUE(desk.team.claims.empty());
  boxes.clear();

  show(5);
  EXPECT_EQ(desk.window.windowCaption(), "MySql"_gbk);
  op::pick(kAuditStateCombo, g("审核中"));
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(state(5), hex("审核中"));
  EXPECT_EQ(stamp(5), kClaimStamp);
  EXPECT_EQ(tokenOf(5), desk.team.token.bytes());
  EXPECT_GT(secondsLeft(5), 29 * 60);
  // Its holder's other windows and the other operator see it held.
  EXPECT_EQ(other.exec("CALL book_claim_take(5, 'other')"), false);
  EXPECT_EQ(other.error(), 1062u);

  // The other's claim of 4 ends (their stamp): 4 is held by no one, though its stamp is new.
  ASSERT_TRUE(
      other.exec("UPDATE book SET Auditing = " + hexLiteral(g("已审核")) + " WHERE Did = 4"));
  ASSERT_TRUE(other.exec("CALL book_claim_end(4, 'other')"));
  show(4);
  EXPECT_EQ(desk.window.windowCaption(), "MySql"_gbk);

  desk.window.closeWindow();
  EXPECT_EQ(state(5), hex("未审核"));
  EXPECT_EQ(stamp(5), "NULL");
  EXPECT_EQ(tokenOf(5), "");
  EXPECT_EQ(state(4), hex("已审核"));
  EXPECT_TRUE(boxes.empty());
}

// A stop (SIGTERM) or a logout (SIGHUP) of the process: its handler only writes to a pipe, and
// the window's thread gives its claims back as a close does, asking nothing.
TEST_F(ServerClaimTest, ASigtermOrSighupGivesTheWindowsClaimsBack) {
  watchEndSignals(desk);
  leaveAnswer = IdNo;  // the edit left by the first signal is dropped by the next claim
  int did = 5;
  for (int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    put(did, "未审核", nullptr);
    claimByKey();
    ASSERT_EQ(desk.window.controlText(kDidBox), Text::ascii(std::to_string(did)));
    ASSERT_EQ(tokenOf(did), desk.team.token.bytes());
    boxes.clear();
    op::showWindow();
    op::typeOver(kBookNameBox, "未保存的书名");  // lost with the session, and not asked about
    ASSERT_EQ(kill(getpid(), signal), 0);
    // A bound, so that a signal nobody reads fails rather than hangs.
    const auto late = std::make_shared<bool>(false);
    desk.window.runAfter(10000, [late] { *late = true; });
    desk.window.processEventsUntil([&] { return desk.team.claims.empty() || *late; });
    EXPECT_FALSE(*late);
    EXPECT_EQ(state(did), hex("未审核"));
    EXPECT_EQ(stamp(did), "NULL");
    EXPECT_EQ(tokenOf(did), "");
    EXPECT_TRUE(boxes.empty());
    ++did;
  }
}

}  // namespace
