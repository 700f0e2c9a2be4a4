// Listings in the background: a listing the server holds up (a table lock from another
// connection) leaves the window answering, can be given up, and the operator's actions pressed
// meanwhile run after it, in order.
#include <gtest/gtest.h>

#include <QTest>
#include <array>
#include <chrono>
#include <string>
#include <thread>

#include "app/settings.h"
#include "browser/browser_fixture.h"
#include "browser/controls.h"
#include "browser/listing_run.h"
#include "browser/search.h"
#include "core/db/db.h"
#include "support/operator_driver.h"

namespace {

class ListingTest : public BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    insertRecords();
    runSearch(desk);  // settled: the grid and the detail view show something to keep
    desk.listingRun.settleBeforeReturning = false;
    locker_ = dbConnect(lockerDb_, BOOKAUDIT_DB_HOST ""_gbk, BOOKAUDIT_DB_USER ""_gbk,
                        BOOKAUDIT_DB_PASSWORD ""_gbk, BOOKAUDIT_DB_NAME ""_gbk);
    ASSERT_NE(locker_, 0);
  }

  void lockBook() { ASSERT_TRUE(dbExecute(lockerDb_, locker_, "LOCK TABLES book WRITE"_gbk)); }
  void unlockBook() { dbExecute(lockerDb_, locker_, "UNLOCK TABLES"_gbk); }

  // The listing statements of this desk that the server still runs.
  Grid ourListingsRunning() {
    return serverRows(
        "SELECT ID FROM information_schema.PROCESSLIST WHERE INFO LIKE "
        "'select * from book where%'");
  }

  // Whether our listing statements have left the server's list: it may send a killed
  // statement's error before it takes the statement off, so this waits (up to 2 s) for them.
  bool ourListingsGone() {
    for (int tries = 0; tries < 200 && !ourListingsRunning().empty(); ++tries)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ourListingsRunning().empty();
  }

  std::array<bool, 4> pageButtons() {
    return {desk.window.controlEnabled(kFirstPageButton),
            desk.window.controlEnabled(kPreviousPageButton),
            desk.window.controlEnabled(kNextPageButton),
            desk.window.controlEnabled(kLastPageButton)};
  }

  Database lockerDb_;
  int locker_ = 0;
};

// Cancelled by Esc and by closing the window: either way the statement is ended on the server
// and the grid, the detail view, the page and its buttons stay as they were. A key pressed
// meanwhile still runs after Esc, on the grid as it was; closing drops it.
TEST_F(ListingTest, AHeldListingLeavesTheWindowAnsweringAndIsGivenUp) {
  for (const bool byClosing : {false, true}) {
    SCOPED_TRACE(byClosing ? "closed" : "Esc");
    const Grid grid = gridContent();
    const size_t shown = rowEvents.size();
    const int32_t page = desk.listed.currentPage;
    const auto buttons = pageButtons();
    lockBook();
    op::click(kNextPageButton);
    ASSERT_TRUE(desk.listingRun.running);
    // The window answers while the server holds the statement: typing lands, and the grid
    // says it is working once its timer has been handled.
    op::typeAtEnd(kDidFilter, "7");
    EXPECT_EQ(desk.window.controlText(kDidFilter), "7"_gbk);
    op::press(Qt::Key_Down, Qt::ControlModifier);  // waits for the listing
    desk.window.processEventsUntil([&] { return !desk.window.gridBusyText(kGrid).empty(); });
    EXPECT_NE(desk.window.gridBusyText(kGrid).bytes().find(g("正在查询").bytes()),
              std::string::npos);
    if (byClosing) {
      desk.window.closeWindow();
      EXPECT_FALSE(desk.listingRun.running);  // given up before the window went
      EXPECT_FALSE(desk.window.windowVisible());
    } else {
      op::press(Qt::Key_Escape);
      waitForListings(desk);
      EXPECT_TRUE(desk.window.windowVisible());  // Esc gave up the listing, not the window
    }
    // Ended by our KILL QUERY (query interrupted), not by the server's own lock-wait limit.
    EXPECT_EQ(dbErrorNumber(desk.db, desk.DbHandle), 1317u);
    EXPECT_TRUE(ourListingsGone());
    unlockBook();
    EXPECT_EQ(gridContent(), grid);
    if (byClosing) {
      EXPECT_EQ(rowEvents.size(), shown);
    } else {
      ASSERT_EQ(rowEvents.size(), shown + 1);
      EXPECT_EQ(rowEvents.back().did, grid[1][1]);
    }
    EXPECT_EQ(desk.listed.currentPage, page);
    EXPECT_EQ(pageButtons(), buttons);
    EXPECT_TRUE(desk.window.gridBusyText(kGrid).empty());
    op::clearByKeys(kDidFilter);
  }
}

TEST_F(ListingTest, ActionsPressedDuringAListingRunAfterItInOrder) {
  lockBook();
  rowEvents.clear();
  op::click(kNextPageButton);
  op::press(Qt::Key_Down, Qt::ControlModifier);  // the next row, of the page still to come
  op::click(kFirstPageButton);
  EXPECT_TRUE(rowEvents.empty());  // nothing ran past the listing
  unlockBook();
  waitForListings(desk);
  const Grid page1 = serverListing(Text(), nullptr, nullptr, 100);
  const Grid page0 = serverListing(Text(), nullptr, nullptr, 0);
  ASSERT_EQ(rowEvents.size(), 3u);
  EXPECT_EQ(rowEvents[0].did, page1[0][1]);
  EXPECT_EQ(rowEvents[1].currentRow, 1);
  EXPECT_EQ(rowEvents[1].did, page1[1][1]);
  EXPECT_EQ(rowEvents[2].did, page0[0][1]);
  EXPECT_EQ(desk.listed.currentPage, 0);
  EXPECT_TRUE(ourListingsGone());
}

// The grid's own keys wait in line with the actions too, and reach the page that came; a click
// on the rows about to be replaced is taken by nothing.
TEST_F(ListingTest, TheGridsOwnKeysWaitInLineAndItsClicksAreTakenByNothing) {
  op::clickGridRow(1);  // the focus in the grid
  rowEvents.clear();
  lockBook();
  op::press(Qt::Key_PageDown, Qt::AltModifier);  // 下一页, from the grid
  ASSERT_TRUE(desk.listingRun.running);
  op::press(Qt::Key_Down);  // the grid's own: the next row of the page still to come
  op::press(Qt::Key_Down, Qt::ControlModifier);
  op::clickGridRow(5);
  EXPECT_EQ(desk.window.gridCurrentRow(kGrid), 1);  // nothing moved yet
  EXPECT_TRUE(rowEvents.empty());
  unlockBook();
  waitForListings(desk);
  const Grid page1 = serverListing(Text(), nullptr, nullptr, 100);
  ASSERT_EQ(rowEvents.size(), 3u);
  EXPECT_EQ(rowEvents[0].did, page1[0][1]);
  EXPECT_EQ(rowEvents[1].did, page1[1][1]);
  EXPECT_EQ(rowEvents[2].did, page1[2][1]);
  EXPECT_EQ(desk.window.gridCurrentRow(kGrid), 2);
}

// After a server restart under the open window, the next listing runs in a new session with a
// new server thread, while the old thread's number now belongs to another session of the same
// account (here a SLEEP of the test's). Esc ends the operator's own listing, and only it.
TEST_F(ListingTest, AfterAServerRestartEscEndsTheOwnListingAndNoOtherSessionsStatement) {
  const unsigned long before = dbServerThread(desk.db, desk.DbHandle);
  ASSERT_NE(before, 0u);
  ASSERT_TRUE(server().restart());
  // Sessions of the same account until one gets the old thread's number.
  Database others;
  int other = 0;
  for (int tries = 0; tries < 500 && other == 0; ++tries) {
    const int c = dbConnect(others, BOOKAUDIT_DB_HOST ""_gbk, BOOKAUDIT_DB_USER ""_gbk,
                            BOOKAUDIT_DB_PASSWORD ""_gbk, BOOKAUDIT_DB_NAME ""_gbk);
    ASSERT_NE(c, 0);
    if (dbServerThread(others, c) == before) other = c;
    ASSERT_LE(dbServerThread(others, c), before) << "the old number went to another session";
  }
  ASSERT_NE(other, 0);
  std::thread sleeper([&] { dbExecute(others, other, "SELECT SLEEP(30)"_gbk); });
  const std::string sleeping =
      "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + std::to_string(before) +
      " AND INFO = 'SELECT SLEEP(30)'";
  for (int tries = 0; tries < 500 && server().value(sleeping) != "1"; ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(server().value(sleeping), "1");

  lockBook();
  op::click(kNextPageButton);
  ASSERT_TRUE(desk.listingRun.running);
  for (int tries = 0; tries < 500 && ourListingsRunning().empty(); ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  op::press(Qt::Key_Escape);
  waitForListings(desk);
  // Ended by our KILL QUERY, not by the server's lock-wait limit; the other session sleeps on.
  EXPECT_EQ(dbErrorNumber(desk.db, desk.DbHandle), 1317u);
  EXPECT_NE(dbServerThread(desk.db, desk.DbHandle), before);
  EXPECT_EQ(server().value(sleeping), "1");
  unlockBook();
  server().exec("KILL " + std::to_string(before));
  sleeper.join();
}

// A cancel whose kill cannot reach the server (the account may hold no third connection) is
// told on the grid with the server's reason and what happens now; an action pressed meanwhile
// waits for the statement, and the grid says so. Once the lock goes, all runs as it would.
TEST_F(ListingTest, ACancelThatCannotReachTheServerIsToldAndTheActionsWait) {
  const std::string account = "'" BOOKAUDIT_DB_USER "'@'%'";
  ASSERT_TRUE(server().exec("ALTER USER " + account + " WITH MAX_USER_CONNECTIONS 2"));
  // The desk's and the locker's sessions are made again under the limit: two of two.
  server().exec("KILL " + std::to_string(dbServerThread(desk.db, desk.DbHandle)));
  server().exec("KILL " + std::to_string(dbServerThread(lockerDb_, locker_)));
  lockBook();
  const Grid grid = gridContent();
  rowEvents.clear();
  op::click(kNextPageButton);
  ASSERT_TRUE(desk.listingRun.running);
  for (int tries = 0; tries < 500 && ourListingsRunning().empty(); ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  op::press(Qt::Key_Escape);
  // Bounded: a cancel that is never told fails here rather than hanging.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  const auto past = [&] { return std::chrono::steady_clock::now() > deadline; };
  desk.window.processEventsUntil(
      [&] { return !desk.window.gridBusyText(kGrid).empty() || past(); });
  const std::string told = desk.window.gridBusyText(kGrid).bytes();
  EXPECT_NE(told.find(g("未能取消查询（错误 1226").bytes()), std::string::npos) << told;
  EXPECT_NE(told.find(g("查询仍在服务器上运行，将在 ").bytes()), std::string::npos);
  EXPECT_NE(told.find(g(" 秒内由服务器结束").bytes()), std::string::npos);
  op::press(Qt::Key_Down, Qt::ControlModifier);  // waits for the statement
  desk.window.processEventsUntil([&] {
    return desk.window.gridBusyText(kGrid).bytes().find(g("有 1 个操作在等它结束").bytes()) !=
               std::string::npos ||
           past();
  });
  EXPECT_FALSE(past());
  EXPECT_TRUE(rowEvents.empty());
  unlockBook();
  waitForListings(desk);
  EXPECT_TRUE(desk.window.gridBusyText(kGrid).empty());
  EXPECT_EQ(gridContent(), grid);  // the cancelled page was dropped
  ASSERT_EQ(rowEvents.size(), 1u);
  EXPECT_EQ(rowEvents[0].did, grid[1][1]);
  EXPECT_TRUE(server().exec("ALTER USER " + account + " WITH MAX_USER_CONNECTIONS 0"));
}

}  // namespace
