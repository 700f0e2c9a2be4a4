// Fault drills on the real main window: the database server restarted, killed, down at start-up,
// a statement whose reply is lost, and a cover server that stalls, babbles or loops. Every
// action must come back, say what failed where it changes data, and leave the window working.
#include <mysql.h>

#include <unistd.h>
#include <algorithm>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/settings.h"
#include "app/startup.h"
#include "browser/grid.h"
#include "browser/paging.h"
#include "core/db/db.h"
#include "core/http/http.h"
#include "core/stamp/stamp_text.h"
#include "editor/cover.h"
#include "editor/restore.h"
#include "loopback/http_server.h"
#include "session_support.h"
#include "support/gbk_bytes.h"
#include "support/operator_driver.h"
#include "support/picture_samples.h"
#include "support/record_fixture.h"
#include "support/relay.h"
#include "toolkit/clock.h"
#include "toolkit/toolkit.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Far above anything a refused connection or a failing statement takes, far below a hang.
constexpr std::chrono::seconds kPrompt{30};
constexpr int kAudited = 3;  // "已审核" in the audit-state list

// A root connection of the test's own over the server's socket: the lock holder and the
// killer of the drills below (the test server's own connection is not for other threads).
class RootConnection {
 public:
  RootConnection() {
    m_ = mysql_init(nullptr);
    const char* user = std::getenv("USER");
    const std::string socket = testServer().dir() + "/sock";
    if (!mysql_real_connect(m_, "localhost", geteuid() == 0 ? "root" : user, nullptr,
                            BOOKAUDIT_DB_NAME, 0, socket.c_str(), 0)) {
      ADD_FAILURE() << "root connection: " << mysql_error(m_);
      mysql_close(m_);
      m_ = nullptr;
    }
  }
  ~RootConnection() {
    if (m_) mysql_close(m_);
  }
  RootConnection(const RootConnection&) = delete;
  RootConnection& operator=(const RootConnection&) = delete;

  bool exec(const std::string& sql) {
    if (!m_ || mysql_real_query(m_, sql.data(), sql.size()) != 0) return false;
    if (MYSQL_RES* r = mysql_store_result(m_)) mysql_free_result(r);
    return true;
  }
  // The first row's fields, empty when there is none.
  std::vector<std::string> firstRow(const std::string& sql) {
    std::vector<std::string> out;
    if (!m_ || mysql_real_query(m_, sql.data(), sql.size()) != 0) return out;
    MYSQL_RES* r = mysql_store_result(m_);
    if (!r) return out;
    if (MYSQL_ROW row = mysql_fetch_row(r))
      for (unsigned i = 0; i < mysql_num_fields(r); ++i) out.push_back(row[i] ? row[i] : "");
    mysql_free_result(r);
    return out;
  }

 private:
  MYSQL* m_ = nullptr;
};

class FaultTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    if (HasFatalFailure()) return;
    // GBK that a wrong character set on the connection would garble: 誠 is D5 5C, so a
    // connection in another character set would also see a backslash in it.
    first = sampleRecord(1);
    first[BookNameColumn] = g("誠品'\\表") + "\xAA\xA1"_gbk;
    first[AuthorColumn] = g("钱钟书");
    second = sampleRecord(2);
    second[BookNameColumn] = g("围城·二");
    insertRecord(first);
    insertRecord(second);
  }

  void TearDown() override {
    // Whatever a drill did to the server, the next test finds it up.
    if (!server().running()) {
      EXPECT_TRUE(server().restart());
    }
    desk.window.setClockSeam(nullptr);
    AppTest::TearDown();
  }

  // A search with every filter empty, by its button: lists both records, the newest first.
  void searchAll() {
    desk.window.setControlText("组合框4", Text());
    // Edits an earlier step could not save are dropped, not asked about.
    answers = {IdNo};
    op::click("按钮1");
    answers.clear();
    boxes.erase(
        std::remove_if(boxes.begin(), boxes.end(),
                       [](const Box& b) { return b.text == g("当前记录已修改，是否保存？"); }),
        boxes.end());
    ASSERT_EQ(desk.window.gridRowCount(kGrid), 2);
    ASSERT_EQ(desk.window.gridCell(kGrid, 0, DidColumn), "2"_gbk);
  }

  void expectBoxes(std::vector<const char*> utf8) {
    std::vector<Text> texts, expected;
    for (const Box& b : boxes) texts.push_back(b.text);
    for (const char* t : utf8) expected.push_back(g(t));
    EXPECT_EQ(texts, expected);
    boxes.clear();
  }

  Record first, second;
};

// ---- the server restarted or crashed while the window sat idle ----

TEST_F(FaultTest, ServerBackAfterAnIdleOutageServesTheNextSearchByteForByte) {
  const struct {
    const char* name;
    std::function<bool()> outage;
  } outages[] = {
      {"restarted", [] { return testServer().restart(); }},
      {"crashed and started again",
       [] {
         testServer().killHard();
         return testServer().start();
       }},
  };
  desk.window.raiseCreated();  // start-up as the program runs it: caption, probe, first search
  boxes.clear();
  const int handle = desk.DbHandle;
  const Text caption = desk.window.windowCaption();
  ASSERT_NE(handle, 0);
  int round = 0;
  for (const auto& o : outages) {
    SCOPED_TRACE(o.name);
    searchAll();
    ASSERT_TRUE(o.outage());

    withinBound("the search after the outage", kPrompt, [] { op::click("按钮1"); });
    EXPECT_EQ(desk.DbHandle, handle);
    EXPECT_EQ(desk.window.windowCaption(), caption);
    ASSERT_EQ(desk.window.gridRowCount(kGrid), 2);
    for (int k = 0; k < 16; ++k) {
      EXPECT_EQ(desk.window.gridCell(kGrid, 1, k), first[k]) << kRowLayout[k].sql;
      EXPECT_EQ(desk.window.gridCell(kGrid, 0, k), second[k]) << kRowLayout[k].sql;
    }

    // The new connection still speaks GBK: typed text is stored byte for byte.
    op::clickGridRow(1);
    ASSERT_EQ(desk.window.controlText("编辑框12"), "1"_gbk);
    const std::string typed = "誠'\\表" + std::to_string(++round);
    op::typeOver("编辑框3", typed.c_str());
    op::click("按钮2");
    expectBoxes({"更新成功"});
    Record expected = first;
    expected[AuthorColumn] = g(typed.c_str());
    EXPECT_EQ(storedRecord("1"), expected);
    EXPECT_EQ(storedRecord("2"), second);
    first = expected;
  }
}

// ---- the server gone for good ----

TEST_F(FaultTest, ServerGoneForGoodEveryActionReturnsAndChangesSayTheyFailed) {
  const struct {
    const char* name;
    std::function<void()> outage;
  } outages[] = {
      {"stopped", [] { testServer().stop(); }},
      {"killed", [] { testServer().killHard(); }},
  };
  for (const auto& o : outages) {
    SCOPED_TRACE(o.name);
    // Each round its own title, so the second one is an edit too.
    const std::string title = std::string("改过的书名") + o.name;
    ASSERT_TRUE(server().running() || server().restart());
    const Table before = snapshotBook();
    desk.listed.currentPage = 0;
    searchAll();
    o.outage();

    // What needs no server still works: another row, the subclass list.
    withinBound("a row switch", kPrompt, [] { op::gridKey(Qt::Key_Down); });
    EXPECT_EQ(desk.window.controlText("编辑框12"), "1"_gbk);
    EXPECT_EQ(desk.window.controlText("编辑框2"), first[BookNameColumn]);
    op::pick("组合框1", 9);
    EXPECT_EQ(desk.window.comboItemCount("组合框2"), 4);

    // The changes fail and say so; the edit stays for another try.
    op::typeOver("编辑框2", title.c_str());
    withinBound("an update", kPrompt, [] { op::click("按钮2"); });
    expectBoxes({"更新失败"});
    EXPECT_EQ(desk.window.controlText("编辑框2"), g(title.c_str()));
    desk.window.setClockSeam([] { return LocalTime{2015, 6, 1, 12, 0, 1}; });
    withinBound("an audit pick", kPrompt, [] { op::pick("组合框3", kAudited); });
    expectBoxes({"审核状态保存失败"});
    EXPECT_EQ(desk.window.controlText("编辑框17"), "2015-06-01 12:0:1"_gbk);
    answers = {IdYes};
    withinBound("a delete", kPrompt, [] { op::click("按钮3"); });
    expectBoxes({"是否删除当前选中的内容？", "删除失败"});
    // Its search found nothing either: the grid is empty, the details stay.
    EXPECT_EQ(desk.window.gridRowCount(kGrid), 0);
    EXPECT_EQ(desk.window.controlText("编辑框12"), "1"_gbk);

    // The listings come back empty, without a word; the details stay.
    const struct {
      const char* what;
      std::function<void()> act;
      int page;
    } listings[] = {
        {"search by button", [] { op::click("按钮1"); }, 0},
        {"search by Enter", [] { op::pressIn("编辑框1", Qt::Key_Return); }, 0},
        {"next page", [] { op::click("下一页"); }, 1},
        {"next page again", [] { op::click("下一页"); }, 2},
        {"previous page", [] { op::click("上一页"); }, 1},
        {"first page", [] { op::click("首页"); }, 0},
    };
    // The first asks about the unsaved edit; 否 drops it, and the boxes show the record again.
    answers = {IdNo};
    for (const auto& l : listings) {
      SCOPED_TRACE(l.what);
      withinBound(l.what, kPrompt, l.act);
      EXPECT_EQ(desk.window.gridColumnCount(kGrid), 0);
      EXPECT_EQ(desk.window.gridRowCount(kGrid), 0);
      EXPECT_EQ(desk.listed.currentPage, l.page);
      if (l.page == 0 && std::string(l.what) == "search by button")
        expectBoxes({"当前记录已修改，是否保存？"});
      EXPECT_TRUE(boxes.empty());
      EXPECT_EQ(desk.window.controlText("编辑框2"), first[BookNameColumn]);
    }
    // The grid is empty, but the details stay on show, the key included.
    EXPECT_EQ(desk.window.controlText("编辑框12"), "1"_gbk);

    // Back up: the same window reconnects, nothing was changed in between, and the edit
    // still on show is saved now.
    ASSERT_TRUE(server().restart());
    EXPECT_EQ(snapshotBook(), before);
    op::typeOver("编辑框2", title.c_str());
    withinBound("an update after the restart", kPrompt, [] { op::click("按钮2"); });
    expectBoxes({"更新成功"});
    EXPECT_EQ(storedRecord("1")[BookNameColumn], g(title.c_str()));
    first = storedRecord("1");
  }
}

// ---- the server down at start-up ----

TEST_F(FaultTest, ServerDownAtStartUpGivesTheBoxThenAWorkingWindowWithZeroHandles) {
  server().stop();
  withinBound("start-up", kPrompt, [&] { desk.window.raiseCreated(); });
  expectBoxes(
      {"连接数据库失败\n原因：无法连接到数据库服务器（主机名、端口或网络有误，或服务器未运行）（错"
       "误号 2002）"});
  EXPECT_EQ(desk.window.windowCaption(), g("MySql句柄:") + "0"_gbk + g("记录集句柄： ") + "0"_gbk);
  EXPECT_EQ(desk.DbHandle, 0);
  EXPECT_EQ(desk.startupResult, 0);
  EXPECT_EQ(desk.window.gridColumnCount(kGrid), 0);

  // The server comes back, but nothing is retried: the window works without a connection.
  ASSERT_TRUE(server().restart());
  const std::size_t mark = server().logMark();
  op::typeOver("编辑框1", "978");
  withinBound("a search", kPrompt, [] { op::pressIn("编辑框1", Qt::Key_Return); });
  withinBound("next page", kPrompt, [] { op::click("下一页"); });
  withinBound("first page", kPrompt, [] { op::click("首页"); });
  EXPECT_EQ(desk.window.gridRowCount(kGrid), 0);
  EXPECT_EQ(desk.listed.currentPage, 0);
  EXPECT_FALSE(desk.window.controlEnabled("首页"));
  op::pick("组合框1", 24);
  EXPECT_EQ(desk.window.controlText("组合框2"), g("英语"));
  // No record was ever shown, so the changes have no key and send nothing.
  withinBound("an update", kPrompt, [] { op::click("按钮2"); });
  withinBound("an audit pick", kPrompt, [] { op::pick("组合框3", kAudited); });
  answers = {IdYes};
  withinBound("a delete", kPrompt, [] { op::click("按钮3"); });
  expectBoxes({"未选择记录", "未选择记录", "未选择记录"});
  // A record shown by hand has a key; the update goes nowhere and says so.
  showInGrid(desk, {first});
  op::typeOver("编辑框2", "改过的书名");
  withinBound("an update with a key", kPrompt, [] { op::click("按钮2"); });
  expectBoxes({"更新失败"});
  EXPECT_TRUE(server().queriesSince(mark).empty());
  EXPECT_EQ(storedRecord("1"), first);
}

// ---- a server that accepts and never answers ----

// The client library keeps the port it found when it started, the test server's: for as long
// as this lives, the server runs on another port and a relay takes its place.
class RelayedServer {
 public:
  RelayedServer() : port_(testServer().port()) {
    EXPECT_TRUE(testServer().restartOn(0));
    relay_ = std::make_unique<Relay>(port_, testServer().port());
    EXPECT_EQ(relay_->error(), "");
  }
  ~RelayedServer() {
    relay_.reset();
    EXPECT_TRUE(testServer().restartOn(port_));
  }
  RelayedServer(const RelayedServer&) = delete;
  RelayedServer& operator=(const RelayedServer&) = delete;

  Relay& relay() { return *relay_; }

 private:
  int port_;
  std::unique_ptr<Relay> relay_;
};

// How long an action may take beyond the time-outs that end it: the statement's own work, the
// window, a loaded machine.
constexpr std::chrono::seconds kSlack{5};
constexpr std::chrono::seconds kConnectTimeOut{kDbConnectTimeout};
constexpr std::chrono::seconds kReadTimeOut{kDbReadTimeout};
constexpr std::chrono::seconds kWriteTimeOut{kDbWriteTimeout};

// Runs the action and checks that it returned within `bound` plus the slack.
void endsWithin(const std::string& what, std::chrono::seconds bound,
                const std::function<void()>& action) {
  const auto start = Clock::now();
  withinBound(what, bound + kSlack + kPrompt, action);
  EXPECT_LT(Clock::now() - start, bound + kSlack) << what;
}

TEST_F(FaultTest, ServerThatNeverAnswersAtStartUpGivesTheBoxWithinTheConnectTimeOut) {
  const int port = server().port();
  server().stop();
  {
    Relay silent(port, 0);
    EXPECT_EQ(silent.error(), "");
    silent.stall();
    endsWithin("start-up", kConnectTimeOut, [&] { desk.window.raiseCreated(); });
  }
  ASSERT_TRUE(server().restart());
  expectBoxes(
      {"连接数据库失败\n原因：无法连接到数据库服务器（主机名、端口或网络有误，或服务器未运行）（错"
       "误号 2013）"});
  EXPECT_EQ(desk.DbHandle, 0);
  EXPECT_EQ(desk.window.windowCaption(), g("MySql句柄:") + "0"_gbk + g("记录集句柄： ") + "0"_gbk);
  EXPECT_EQ(desk.window.gridColumnCount(kGrid), 0);
  // The window works on without a connection.
  op::pick("组合框1", 24);
  EXPECT_EQ(desk.window.controlText("组合框2"), g("英语"));
}

// A connection that worked, through the relay, until the relay stalls: each action ends in
// its own failure within the time-outs, the window stays usable, and once the relay forwards
// again the next action reconnects and goes through.
TEST_F(FaultTest, ServerThatStopsAnsweringMidSessionFailsEachActionWithinTheTimeOuts) {
  RelayedServer relayed;
  Relay& relay = relayed.relay();
  withinBound("start-up through the relay", kPrompt, [&] { desk.window.raiseCreated(); });
  ASSERT_NE(desk.DbHandle, 0);
  boxes.clear();
  searchAll();
  op::clickGridRow(1);
  ASSERT_EQ(desk.window.controlText("编辑框12"), "1"_gbk);
  const Table before = snapshotBook();
  const std::size_t mark = server().logMark();

  // A large update on the open connection: the statement fills the sockets and the write
  // times out; the library reconnects at once, and waits for a greeting that never comes.
  relay.stall();
  Text intro;
  while (intro.size() < (std::size_t{4} << 20)) intro += g("长篇简介，") + "0123456789\n"_gbk;
  desk.window.setControlText("编辑框7", intro);
  endsWithin("a large update", kWriteTimeOut + kConnectTimeOut, [] { op::click("按钮2"); });
  expectBoxes({"更新失败"});
  // What needs no server still works; the unsaved introduction is dropped on leaving.
  answers = {IdNo};
  op::gridKey(Qt::Key_Up);
  expectBoxes({"当前记录已修改，是否保存？"});
  EXPECT_EQ(desk.window.controlText("编辑框12"), "2"_gbk);
  op::gridKey(Qt::Key_Down);
  EXPECT_EQ(desk.window.controlText("编辑框12"), "1"_gbk);

  // Forwarding again: the next statement reconnects.
  relay.resume();
  withinBound("the search after the stall", kPrompt, [] { op::click("按钮1"); });
  ASSERT_EQ(desk.window.gridRowCount(kGrid), 2);
  EXPECT_TRUE(boxes.empty());

  // A search on the open connection: the statement goes out and its reply never comes. Then a
  // change: its reconnect waits for a greeting.
  relay.stall();
  endsWithin("a search", kReadTimeOut, [] { op::click("按钮1"); });
  EXPECT_EQ(desk.window.gridRowCount(kGrid), 0);
  EXPECT_EQ(desk.window.controlText("编辑框12"), "2"_gbk);
  desk.window.setClockSeam([] { return LocalTime{2015, 6, 1, 12, 0, 1}; });
  endsWithin("an audit pick", kConnectTimeOut, [] { op::pick("组合框3", kAudited); });
  expectBoxes({"审核状态保存失败"});

  // Nothing of it reached the server, and the window goes on once the relay does.
  for (const std::string& q : server().queriesSince(mark))
    EXPECT_NE(q.rfind("update", 0), 0u) << q.substr(0, 100);
  EXPECT_EQ(snapshotBook(), before);
  relay.resume();
  // The state the failed pick left in 组合框3 is an unsaved edit: 否 drops it.
  answers = {IdNo};
  withinBound("the search after the second stall", kPrompt, [] { op::click("按钮1"); });
  expectBoxes({"当前记录已修改，是否保存？"});
  ASSERT_EQ(desk.window.gridRowCount(kGrid), 2);
  op::clickGridRow(1);
  op::typeOver("编辑框3", "钱钟书二");
  withinBound("an update after the stall", kPrompt, [] { op::click("按钮2"); });
  expectBoxes({"更新成功"});
  EXPECT_EQ(storedRecord("1")[AuthorColumn], g("钱钟书二"));
}

// A claim whose COMMIT never reaches the server: the link drops as it is sent, so the window
// cannot know whether the claim was made, and says so. The other operator then claims the same
// record in the same second, with the same stamp's text. Closing the window gives back nothing
// of theirs: the release matches the window's token in the server's claims, not the text.
TEST_F(FaultTest, AClaimWhoseCommitIsLostGivesBackNothingOfAnothersClaim) {
  RelayedServer relayed;
  withinBound("start-up through the relay", kPrompt, [&] { desk.window.raiseCreated(); });
  ASSERT_NE(desk.DbHandle, 0);
  ASSERT_TRUE(desk.team.serverClaims);
  RootConnection other;
  ASSERT_TRUE(other.exec("DELETE FROM book_claims"));
  ASSERT_TRUE(
      other.exec("UPDATE book SET Auditing = " + hexLiteral(g("已审核")) + " WHERE Did = 2"));
  ASSERT_TRUE(other.exec("UPDATE book SET Auditing = " + hexLiteral(g("未审核")) +
                         ", Date = NULL WHERE Did = 1"));
  constexpr LocalTime kNow{2026, 3, 1, 0, 10, 0};
  const std::string stamp = auditStamp(kNow).bytes();
  desk.window.setClockSeam([kNow] { return kNow; });
  boxes.clear();
  searchAll();

  relayed.relay().swallowCommit();
  withinBound("a claim whose COMMIT is lost", kPrompt,
              [] { op::press(Qt::Key_N, Qt::ControlModifier); });
  expectBoxes({"领取记录 1 的结果未知（与数据库的连接在等待答复时中断）。请重新搜索。"});
  // The server rolls the claim back once it finds its client gone.
  const auto rolledBack = Clock::now() + 10s;
  while (Clock::now() < rolledBack &&
         other.firstRow("SELECT Did FROM book_claims WHERE Did = 1").size() +
                 other.firstRow("SELECT Did FROM book WHERE Did = 1 AND Date IS NOT NULL").size() >
             0)
    std::this_thread::sleep_for(20ms);
  ASSERT_EQ(storedRecord("1")[AuditStateColumn], g("未审核"));
  ASSERT_TRUE(other.exec("START TRANSACTION"));
  ASSERT_TRUE(other.exec("UPDATE book SET Auditing = " + hexLiteral(g("审核中")) + ", Date = '" +
                         stamp + "' WHERE Did = 1"));
  ASSERT_TRUE(other.exec("CALL book_claim_take(1, 'other')"));
  ASSERT_TRUE(other.exec("COMMIT"));

  op::showWindow();
  withinBound("the close", kPrompt, [this] { desk.window.closeWindow(); });
  EXPECT_EQ(storedRecord("1")[AuditStateColumn], g("审核中"));
  EXPECT_EQ(storedRecord("1")[AuditDateColumn], Text::fromGbk(stamp));
  EXPECT_EQ(other.firstRow("SELECT Token FROM book_claims WHERE Did = 1"),
            std::vector<std::string>{"other"});
  expectBoxes({});
}

// ---- a statement whose reply is lost ----

// While the action waits for the table, which the test's root connection has locked, a thread
// kills the action's connection from the server side: the reply never comes.
class ReplyLostTest : public FaultTest {
 protected:
  // Runs the action against a locked table and kills its connection once the statement
  // waits; returns the statement the server was running then.
  std::string runWhileItsConnectionIsKilled(const std::function<void()>& action) {
    RootConnection locker;
    const std::string lockerId = locker.firstRow("SELECT CONNECTION_ID()").at(0);
    EXPECT_TRUE(locker.exec("LOCK TABLES book WRITE"));
    std::string statement;
    bool killed = false;
    std::thread killer([&] {
      RootConnection c;
      const auto deadline = Clock::now() + 20s;
      while (Clock::now() < deadline) {
        auto row = c.firstRow(
            std::string("SELECT ID, INFO FROM information_schema.PROCESSLIST WHERE USER = '") +
            BOOKAUDIT_DB_USER + "' AND COMMAND = 'Query' AND STATE LIKE '%lock%'");
        if (!row.empty()) {
          statement = row[1];
          killed = c.exec("KILL CONNECTION " + row[0]);
          // Once the killed statement is gone, the lock goes too: an action may send more
          // after its failure (the delete searches again), and that must not wait forever.
          while (Clock::now() < deadline &&
                 !c.firstRow("SELECT ID FROM information_schema.PROCESSLIST WHERE ID = " + row[0])
                      .empty())
            std::this_thread::sleep_for(10ms);
          c.exec("KILL CONNECTION " + lockerId);
          return;
        }
        std::this_thread::sleep_for(10ms);
      }
      // The action never waited: end the lock so that it cannot hang either.
      c.exec("KILL CONNECTION " + lockerId);
    });
    withinBound("an action whose connection is killed", kPrompt, action);
    killer.join();
    EXPECT_TRUE(killed) << "the action's statement never waited for the lock";
    locker.exec("UNLOCK TABLES");
    return statement;
  }
};

TEST_F(ReplyLostTest, TheActionFailsCleanlyAndTheNextOneReconnects) {
  const struct {
    const char* name;
    const char* statementStart;
    std::function<void()> act;
    std::vector<const char*> failureBoxes;  // what the operator is told when it fails
    std::function<void()> afterSuccess;     // checks once it went through
  } cases[] = {
      {"search",
       "select * from book where ISBN like",
       [] { op::click("按钮1"); },
       {},
       [&] {
         EXPECT_EQ(desk.window.gridRowCount(kGrid), 2);
         EXPECT_EQ(desk.window.gridCell(kGrid, 1, BookNameColumn), g("誠品'\\表") + "\xAA\xA1"_gbk);
       }},
      // From page 1 back to page 0, which holds both records.
      {"previous page",
       "select * from book where ISBN like",
       [&] {
         desk.listed.currentPage = 1;
         op::click("上一页");
       },
       {},
       [&] { EXPECT_EQ(desk.window.gridRowCount(kGrid), 2); }},
      // The update and the audit pick wait in the locked read of their fields.
      {"update",
       "select Author from book",
       [] { op::click("按钮2"); },
       {"更新失败"},
       [] { EXPECT_EQ(storedRecord("2")[AuthorColumn], g("誠'\\表")); }},
      {"audit pick",
       "select Auditing,Date from book",
       [] { op::pick("组合框3", kAudited); },
       {"审核状态保存失败"},
       [] { EXPECT_EQ(storedRecord("2")[AuditDateColumn], "2016-02-29 23:59:58"_gbk); }},
      // The delete's first statement is the read of the whole record; lost, no DELETE follows.
      {"delete",
       "select * from book where Did= '2'",
       [] { op::click("按钮3"); },
       {"是否删除当前选中的内容？", "删除失败"},
       [&] {
         EXPECT_FALSE(recordExists("2"));
         EXPECT_EQ(desk.window.gridRowCount(kGrid), 1);  // the delete's search lists the other one
       }},
  };
  const int handle = desk.DbHandle;
  desk.window.setClockSeam([] { return LocalTime{2016, 2, 29, 23, 59, 58}; });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    searchAll();
    if (std::string(c.name) == "update") op::typeOver("编辑框3", "誠'\\表");
    const Table before = snapshotBook();
    const std::size_t mark = server().logMark();
    answers = {IdYes, IdYes};

    const std::string statement = runWhileItsConnectionIsKilled(c.act);
    EXPECT_EQ(statement.rfind(c.statementStart, 0), 0u) << statement.substr(0, 100);
    expectBoxes(c.failureBoxes);
    EXPECT_EQ(snapshotBook(), before);
    if (c.failureBoxes.empty()) {  // a listing: empty, and the details stay
      EXPECT_EQ(desk.window.gridRowCount(kGrid), 0);
      EXPECT_EQ(desk.window.controlText("编辑框12"), "2"_gbk);
    }
    if (std::string(c.name) == "delete") {
      EXPECT_EQ(desk.window.gridRowCount(kGrid), 2);  // the delete's search lists both, still there
    }
    EXPECT_EQ(desk.DbHandle, handle);

    // The next one reconnects and goes through.
    answers = {IdYes};
    withinBound("the action again", kPrompt, c.act);
    boxes.clear();
    c.afterSuccess();
    // Each statement was received once: the lost one was not sent again behind the
    // operator's back.
    int sent = 0;
    for (const std::string& q : server().queriesSince(mark))
      if (q.rfind(c.statementStart, 0) == 0) ++sent;
    EXPECT_EQ(sent, 2);
    if (!recordExists("2")) insertRecord(second);
  }
}

// A DELETE that waits for a row lock while its connection is killed: its reply never comes,
// and it may or may not have run. The operator is told so, never that it failed, and its
// journal entry stays to put the record back.
TEST_F(FaultTest, ADeleteWhoseReplyIsLostIsToldAsNotKnownAndKeepsItsEntry) {
  searchAll();
  ASSERT_EQ(desk.window.controlText("编辑框12"), "2"_gbk);
  RootConnection locker;
  ASSERT_TRUE(locker.exec("START TRANSACTION"));
  ASSERT_TRUE(locker.exec("SELECT Did FROM book WHERE Did = 2 FOR UPDATE"));
  bool killed = false;
  std::thread killer([&] {
    RootConnection c;
    const auto deadline = Clock::now() + 20s;
    while (Clock::now() < deadline && !killed) {
      auto row =
          c.firstRow(std::string("SELECT ID FROM information_schema.PROCESSLIST WHERE USER = '") +
                     BOOKAUDIT_DB_USER + "' AND INFO LIKE 'DELETE FROM book%'");
      if (!row.empty()) killed = c.exec("KILL CONNECTION " + row[0]);
      std::this_thread::sleep_for(10ms);
    }
  });
  answers = {IdYes};
  withinBound("a delete whose connection is killed", kPrompt, [] { op::click("按钮3"); });
  killer.join();
  ASSERT_TRUE(killed) << "the DELETE never waited for the lock";
  locker.exec("ROLLBACK");
  expectBoxes({"是否删除当前选中的内容？",
               "删除结果未知：记录 2 可能已被删除，也可能没有（与数据库的连接在等待答复时中断）。"
               "删除日志中的记录已保留，如已删除，可按 Ctrl+Alt+Z 恢复。"});
  // The killed DELETE was rolled back; its entry is kept all the same.
  EXPECT_EQ(storedRecord("2"), second);
  EXPECT_EQ(deletedRecordCount(), 1u);
}

// ---- a hostile cover server ----

class CoverFaultTest : public FaultTest {
 protected:
  void SetUp() override {
    FaultTest::SetUp();
    if (HasFatalFailure()) return;
    limits.connectTimeoutMs = 1000;
    limits.stallTimeoutMs = 1000;
    limits.totalTimeoutMs = 3000;
    limits.maxBodyBytes = 1 << 20;
    limits.maxRedirects = 5;
    setCoverFetchLimits(desk, limits);
    // The cover host is this test's server, whatever start-up configured before.
    setCoverHost(desk, Text::ascii("127.0.0.1:" + std::to_string(covers.port())));
    jpeg = writeJpeg(quadrantPicture());
    covers.route("/Cover/good.jpg", HttpReply(200, jpeg));
    // A picture on this machine's disk, which a redirect must not reach.
    localPicture = testServer().dir() + "/local.jpg";
    std::ofstream(localPicture, std::ios::binary) << jpeg;
  }
  void TearDown() override {
    setCoverFetchLimits(desk, HttpLimits());
    FaultTest::TearDown();
  }

  HttpLimits limits;
  HttpServer covers;
  std::string jpeg, localPicture;
};

TEST_F(CoverFaultTest, TheWindowIsFreeAgainWithinTheTimeOutsAndTheBoxIsEmpty) {
  std::string noise(4096, '\0');
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>(i * 131 + 7);
  const struct {
    const char* name;
    HttpReply reply;
  } cases[] = {
      {"silent", HttpReply::silent()},
      {"stalls inside the picture", HttpReply::stallAfter(jpeg, 100)},
      {"trickles", HttpReply::trickle(jpeg, 300ms)},
      {"no HTTP at all", HttpReply::raw(noise)},
      {"a body that is no picture", HttpReply(200, noise)},
      {"an error page", HttpReply(500, "<html>Internal Server Error</html>")},
      {"an endless body", HttpReply::endless()},
      {"a huge declared body", HttpReply::filler(std::uint64_t{1} << 32)},
      {"a huge undeclared body", HttpReply::filler(std::uint64_t{64} << 20, false)},
      {"a redirect to itself", HttpReply::redirect("/Cover/fault.jpg")},
      {"redirects back and forth", HttpReply::redirect("/Cover/other.jpg")},
      {"a redirect to a file", HttpReply::redirect("file://" + localPicture)},
  };
  covers.route("/Cover/other.jpg", HttpReply::redirect("/Cover/fault.jpg"));
  Record good = first, bad = second;
  good[CoverColumn] = Text::fromGbk(covers.url("/Cover/good.jpg"));
  bad[CoverColumn] = Text::fromGbk(covers.url("/Cover/fault.jpg"));
  testServer().resetBook();
  insertRecord(good);
  insertRecord(bad);
  const auto bound = std::chrono::milliseconds(limits.totalTimeoutMs) + 5s;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    covers.route("/Cover/fault.jpg", c.reply);
    // The search shows the record with the faulty cover first (highest Did).
    auto start = Clock::now();
    withinBound(std::string("a search with a cover that ") + c.name, kPrompt,
                [] { op::click("按钮1"); });
    EXPECT_LT(Clock::now() - start, bound);
    ASSERT_EQ(desk.window.gridRowCount(kGrid), 2);
    EXPECT_EQ(desk.window.controlText("编辑框12"), "2"_gbk);
    ASSERT_TRUE(op::waitForPicture(desk.window));
    EXPECT_FALSE(desk.window.pictureShown("图片框1"));

    // The window answers at once, and the next cover comes.
    op::gridKey(Qt::Key_Down);
    EXPECT_EQ(desk.window.controlText("编辑框12"), "1"_gbk);
    ASSERT_TRUE(op::waitForPicture(desk.window));
    EXPECT_TRUE(desk.window.pictureShown("图片框1"));

    // Coming back to it by the grid: the good cover goes, the box stays empty.
    start = Clock::now();
    withinBound(std::string("a row switch to a cover that ") + c.name, kPrompt,
                [] { op::gridKey(Qt::Key_Up); });
    EXPECT_LT(Clock::now() - start, bound);
    EXPECT_EQ(desk.window.controlText("编辑框12"), "2"_gbk);
    ASSERT_TRUE(op::waitForPicture(desk.window));
    EXPECT_FALSE(desk.window.pictureShown("图片框1"));
    EXPECT_TRUE(boxes.empty());
  }
}

}  // namespace
