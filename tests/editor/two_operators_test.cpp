// Two operators on one record: this window, and a second connection of its own playing the
// operator at the next desk. Every write of the window is guarded by what it showed.
#include <mysql.h>

#include <QTest>
#include <atomic>
#include <functional>
#include <thread>

#include "app/settings.h"
#include "browser/grid.h"
#include "browser/search.h"
#include "editor/restore.h"
#include "support/operator_driver.h"
#include "support/other_operator.h"
#include "support/record_fixture.h"
#include "toolkit/clock.h"
#include "toolkit/toolkit.h"

namespace {

constexpr int kAudited = 3;  // "已审核" in the audit-state list

class TwoOperatorsTest : public AppTest {
 protected:
  // The record listed by the program's own search, so the window holds it as the server sent
  // it (NULL and zero bytes included).
  void listRecord(const Record& r) {
    insertRecord(r);
    runSearch(desk);
    ASSERT_EQ(desk.window.controlText("编辑框12"), r[DidColumn]);
  }
  std::vector<std::string> updatesSince(std::size_t mark) {
    std::vector<std::string> updates;
    for (const std::string& q : server().queriesSince(mark))
      if (q.rfind("update", 0) == 0) updates.push_back(q);
    return updates;
  }
  std::string hexOf(int did, const char* column) {
    return server().value(std::string("SELECT IFNULL(HEX(") + column + "), 'NULL') FROM book " +
                          "WHERE Did = " + std::to_string(did));
  }
  OtherOperator other;
};

TEST_F(TwoOperatorsTest, EditsOfDifferentFieldsBothSurvive) {
  listRecord(sampleRecord(1));
  op::typeOver("编辑框2", "这位的书名");
  ASSERT_TRUE(other.set(1, AuthorColumn, g("那位的作者")));
  ASSERT_TRUE(other.set(1, AuditStateColumn, g("已审核")));

  op::click("按钮2");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, g("更新成功"));
  const Record stored = storedRecord("1");
  EXPECT_EQ(stored[BookNameColumn], g("这位的书名"));
  EXPECT_EQ(stored[AuthorColumn], g("那位的作者"));
  EXPECT_EQ(stored[AuditStateColumn], g("已审核"));
}

// Both changed the title: the box shows all three values, and nothing is written or locked
// until the operator decides.
TEST_F(TwoOperatorsTest, EditsOfTheSameFieldAreShownAndWrittenOnlyOnOverwrite) {
  const struct {
    const char* name;
    int answer;
    const char* stored;
  } cases[] = {
      {"cancel", IdCancel, "那位的书名"},
      {"overwrite", IdOverwrite, "这位的书名"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool lockFree = false;
    std::size_t updatesBeforeAnswer = 1;
    std::size_t mark = 0;
    desk.window.setMessageBoxSeam([&](const Text& text, int buttons, const Text&) {
      // The edits a cancel kept are dropped when the next case lists its record.
      if (buttons == MbYesNoCancel) return static_cast<int>(IdNo);
      boxes.push_back({text, buttons, Text()});
      if (buttons != MbOverwriteCancel) return static_cast<int>(IdOk);
      lockFree = other.canLockAtOnce(2);
      updatesBeforeAnswer = updatesSince(mark).size();
      return c.answer;
    });
    server().resetBook();
    listRecord(sampleRecord(2));
    op::typeOver("编辑框2", "这位的书名");
    ASSERT_TRUE(other.set(2, BookNameColumn, g("那位的书名")));
    mark = server().logMark();
    op::click("按钮2");
    ASSERT_GE(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].buttons, MbOverwriteCancel);
    for (const char* part : {"围城", "那位的书名", "这位的书名"})
      EXPECT_NE(boxes[0].text.find(g(part)), Text::npos) << part;
    EXPECT_TRUE(lockFree);
    EXPECT_EQ(updatesBeforeAnswer, 0u);
    EXPECT_EQ(storedRecord("2")[BookNameColumn], g(c.stored));
    EXPECT_EQ(desk.window.controlText("编辑框2"), g("这位的书名"));  // the edit stays on cancel too
    boxes.clear();
  }
}

// 覆盖 writes only what the box showed: a third change made while the box was open is shown
// again rather than overwritten.
TEST_F(TwoOperatorsTest, OverwriteIsGuardedAfreshByWhatTheBoxShowed) {
  listRecord(sampleRecord(3));
  op::typeOver("编辑框2", "这位的书名");
  ASSERT_TRUE(other.set(3, BookNameColumn, g("第一次")));
  int conflicts = 0;
  desk.window.setMessageBoxSeam([&](const Text& text, int buttons, const Text&) {
    boxes.push_back({text, buttons, Text()});
    if (buttons != MbOverwriteCancel) return static_cast<int>(IdOk);
    if (++conflicts == 1) {
      other.set(3, BookNameColumn, g("第二次"));
      return static_cast<int>(IdOverwrite);
    }
    return static_cast<int>(IdCancel);
  });
  op::click("按钮2");
  EXPECT_EQ(conflicts, 2);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_NE(boxes[1].text.find(g("第二次")), Text::npos);
  EXPECT_EQ(storedRecord("3")[BookNameColumn], g("第二次"));
}

// A zero byte with 1,001 bytes after it, and NULLs: untouched, they stay exactly as stored;
// an edited field that was NULL is no conflict with itself.
TEST_F(TwoOperatorsTest, UntouchedZeroBytesAndNullsKeepTheirBytes) {
  Record r = sampleRecord(4);
  insertRecord(r);
  const std::string tail(1001, 'z');
  ASSERT_TRUE(server().exec("UPDATE book SET Introduction = CONCAT(X'41', X'00', " +
                            hexLiteral(tail) + "), Translation = NULL, PassWord = NULL, " +
                            "SmallClass = NULL WHERE Did = 4"));
  const std::string introduction = hexOf(4, "Introduction");
  runSearch(desk);
  ASSERT_EQ(desk.window.controlText("编辑框12"), "4"_gbk);
  op::typeOver("编辑框2", "新书名");
  op::typeOver("编辑框10", "pw");  // stored NULL, shown empty

  op::click("按钮2");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, g("更新成功"));
  EXPECT_EQ(hexOf(4, "Introduction"), introduction);
  EXPECT_EQ(hexOf(4, "Translation"), "NULL");
  EXPECT_EQ(hexOf(4, "SmallClass"), "NULL");
  EXPECT_EQ(hexOf(4, "PassWord"), "7077");
  EXPECT_EQ(hexOf(4, "BookName"), "D0C2CAE9C3FB");
}

TEST_F(TwoOperatorsTest, AnAuditDecisionOfTheOtherIsNeverStampedOverUnseen) {
  const struct {
    const char* name;
    int answer;
    const char* stored;
  } cases[] = {
      {"no keeps theirs", IdNo, "未通过"},
      {"yes stamps", IdYes, "已审核"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server().resetBook();
    runSearch(desk);
    listRecord(sampleRecord(5));
    ASSERT_TRUE(other.set(5, AuditStateColumn, g("未通过")));
    desk.window.setClockSeam([] { return LocalTime{2020, 5, 6, 7, 8, 9}; });
    answers = {c.answer};
    const std::size_t mark = server().logMark();
    op::pick("组合框3", kAudited);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, g("该记录的审核状态已被他人改为「未通过」，是否仍改为「已审核」？"));
    EXPECT_EQ(boxes[0].buttons, MbYesNo);
    EXPECT_EQ(updatesSince(mark).size(), c.answer == IdYes ? 1u : 0u);
    const Record stored = storedRecord("5");
    EXPECT_EQ(stored[AuditStateColumn], g(c.stored));
    EXPECT_EQ(desk.window.controlText("组合框3"), g(c.stored));
    EXPECT_EQ(desk.window.gridCell(kGrid, 0, AuditStateColumn), g(c.stored));
    boxes.clear();
  }
}

// The server gives the save up to break a deadlock (1213): it is run again once, and both
// operators' changes are kept.
TEST_F(TwoOperatorsTest, ADeadlockIsRetriedOnce) {
  listRecord(sampleRecord(6));
  for (int did = 100; did < 140; ++did) insertRecord(sampleRecord(did));
  op::typeOver("编辑框2", "这位的书名");

  // The other operator holds a shared lock on the record and has written much (so the server
  // picks this window's lighter transaction to give up), then waits for this window's lock
  // request and asks for its own exclusive one: a cycle.
  ASSERT_TRUE(other.exec("START TRANSACTION"));
  ASSERT_TRUE(other.exec("UPDATE book SET QQ = '1' WHERE Did >= 100"));
  ASSERT_TRUE(other.exec("SELECT Did FROM book WHERE Did = 6 LOCK IN SHARE MODE"));
  std::atomic<bool> done{false};
  std::thread otherDesk([&] {
    // A connection of its own: the test server's is the main thread's.
    OtherOperator watcher;
    // The live counter, not information_schema.innodb_trx: InnoDB refreshes that table's cache
    // only after 0.1 s without a reader, so a poll quicker than that saw the state from before
    // the window's request for ever.
    for (int i = 0; i < 3000 && !done; ++i) {
      if (watcher.value("SELECT VARIABLE_VALUE FROM information_schema.global_status "
                        "WHERE VARIABLE_NAME = 'INNODB_ROW_LOCK_CURRENT_WAITS'") == "1")
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    other.exec("UPDATE book SET Author = " + hexLiteral(g("那位的作者")) + " WHERE Did = 6");
    other.exec("COMMIT");
  });
  const std::size_t mark = server().logMark();
  op::click("按钮2");
  done = true;
  otherDesk.join();

  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, g("更新成功"));
  const auto queries = server().queriesSince(mark);
  EXPECT_EQ(std::count(queries.begin(), queries.end(), "START TRANSACTION"), 2);
  const Record stored = storedRecord("6");
  EXPECT_EQ(stored[BookNameColumn], g("这位的书名"));
  EXPECT_EQ(stored[AuthorColumn], g("那位的作者"));
}

// Another session holds the record's row lock until the change has given up: past the window's
// 15 s read time-out, had the server not ended the wait first. Each change is ended by the
// server's own lock-wait limit and told as a failure; nothing of ours is left waiting to run
// once the lock goes, so the table and the journal agree afterwards.
TEST_F(TwoOperatorsTest, ARowLockHeldPastTheReadTimeOutEndsEachChangeAsAToldFailure) {
  const struct {
    const char* name;
    std::function<void()> act;
    const char* told;
  } cases[] = {
      {"save",
       [] {
         op::typeOver("编辑框2", "这位的书名");
         op::click("按钮2");
       },
       "更新失败"},
      {"stamp", [] { op::pick("组合框3", kAudited); }, "审核状态保存失败"},
      {"delete",
       [this] {
         answers = {IdYes};
         op::click("按钮3");
       },
       "删除失败"},
  };
  leaveAnswer = IdNo;  // the refused edits of one case are not the next one's concern
  desk.window.setClockSeam([] { return LocalTime{2016, 5, 4, 3, 2, 1}; });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server().exec("DELETE FROM book"));
    listRecord(sampleRecord(41));
    const Record before = storedRecord("41");
    OtherOperator holder;
    ASSERT_TRUE(holder.exec("START TRANSACTION"));
    ASSERT_TRUE(holder.exec("SELECT Did FROM book WHERE Did = 41 FOR UPDATE"));
    boxes.clear();
    c.act();
    // The lock is still held: a statement of ours still waiting would run once it goes. (The
    // server may list the last statement as running for a moment after its reply.)
    std::string waiting;
    for (int i = 0; i < 200 && waiting != "0"; ++i) {
      if (i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      waiting = server().value(
          std::string("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = '") +
          BOOKAUDIT_DB_USER + "' AND COMMAND = 'Query'");
    }
    // Released only now: past the read time-out had the server not ended the wait first.
    holder.exec("ROLLBACK");
    EXPECT_EQ(waiting, "0");
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, g(c.told) + g("：该记录正被其他连接锁定，等待超时，请稍后再试"));
    EXPECT_EQ(storedRecord("41"), before);
    // A delete that did not happen leaves nothing to put back.
    EXPECT_EQ(deletedRecordCount(), 0u);
  }
}

// Two introductions of a megabyte each, one paragraph of Chinese: the conflict box shows the
// start of each value and its length, so it is laid out at once and fits on the screen; its
// default is 取消.
TEST_F(TwoOperatorsTest, TheConflictBoxShowsExcerptsOfLongValues) {
  Text mine, theirs;
  while (mine.size() < (std::size_t{1} << 20)) {
    mine += g("这位操作员输入的长篇简介，");
    theirs += g("那位操作员保存的长篇简介，");
  }
  listRecord(sampleRecord(42));
  desk.window.setControlText("编辑框7", mine);
  ASSERT_TRUE(other.set(42, IntroductionColumn, theirs));
  answers = {IdCancel};
  op::click("按钮2");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].buttons, MbOverwriteCancel);
  const Text& text = boxes[0].text;
  EXPECT_LT(text.size(), 2048u);
  const std::string total = g("（共 ").bytes() + std::to_string(theirs.size() / 2);
  EXPECT_NE(text.bytes().find(total), std::string::npos) << text;
  EXPECT_NE(text.bytes().find(mine.bytes().substr(0, 24)), std::string::npos) << text;
  EXPECT_EQ(storedRecord("42")[IntroductionColumn], theirs);
}

}  // namespace
