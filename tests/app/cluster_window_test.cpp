// The window on a Galera cluster that the test starts itself, with the team's rules of
// sql/team.sql: the option file lists two nodes. The window works on one node while the
// operator at the next desk works on the other; the last drill kills node 1 while an edit is
// still unsaved, so it stays last in this file.
#include <gtest/gtest.h>

#include <mysql.h>

#include <QTest>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>

#include "app/settings.h"
#include "app/window_definition.h"
#include "browser/listing_run.h"
#include "core/db/db.h"
#include "core/text/gbk.h"
#include "desk/questions.h"
#include "desk/schedule.h"
#include "editor/controls.h"
#include "support/cluster.h"
#include "support/gbk_bytes.h"
#include "support/operator_driver.h"
#include "toolkit/toolkit.h"

namespace {

constexpr int kAudited = 3;  // "已审核" in the audit-state list

std::string hexOf(const Text& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char b : bytes) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

// The compiled-in account as the window logs in, over TCP to the node: bka...@127.0.0.1.
using Session = std::unique_ptr<MYSQL, decltype(&mysql_close)>;
Session accountSession(int port) {
  Session m(mysql_init(nullptr), &mysql_close);
  mysql_options(m.get(), MYSQL_SET_CHARSET_NAME, "binary");
  if (!mysql_real_connect(m.get(), "127.0.0.1", BOOKAUDIT_DB_USER, BOOKAUDIT_DB_PASSWORD,
                          BOOKAUDIT_DB_NAME, static_cast<unsigned>(port), nullptr, 0)) {
    ADD_FAILURE() << mysql_error(m.get());
    m.reset();
  }
  return m;
}
const std::string kAccount = std::string(BOOKAUDIT_DB_USER) + "@127.0.0.1";

// A window showing record 7, on node 1 (the node list 1, 2) unless the fixture says otherwise;
// the other operator is a root connection to the other node. The site's four-eyes rule is as
// the fixture says, and the history starts empty.
class TwoDesksTest : public testing::Test {
 protected:
  struct Box {
    Text text;
    int buttons;
  };

  Desk desk;
  std::vector<int> windowNodes{1, 2};
  bool fourEyes = false;

  void SetUp() override {
    if (!c.up()) GTEST_SKIP() << "the Galera cluster did not start: " << c.why();
    const char* root = std::getenv("BOOKAUDIT_TEST_ROOT");
    home = std::string(root && *root ? root : "/tmp") + "/home.XXXXXX";
    ASSERT_TRUE(mkdtemp(home.data()));
    setenv("HOME", home.c_str(), 1);
    std::ofstream(home + "/.my.cnf") << "[client]\nhost=" << c.hostList(windowNodes) << "\n";
    // One write set after another: once node 2 has the record, it has the rule too.
    ASSERT_TRUE(c.exec(1, std::string("UPDATE book_settings SET FourEyes = ") +
                              (fourEyes ? "1" : "0") +
                              "; DELETE FROM book; INSERT INTO book (Did, ISBN, Auditing, "
                              "BookName, Author) VALUES (7, '9787', " +
                              hexLiteral(gbk("未审核")) + ", " + hexLiteral(gbk("围城")) + ", " +
                              hexLiteral(gbk("钱锺书")) + "); DELETE FROM book_history"));
    ASSERT_TRUE(settled(2, "BookName", gbk("围城")));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return c.value(2, "SELECT COUNT(*) FROM book_history") == "0"; }, 10000));
    desk.window.setMessageBoxSeam([this](const Text& text, int buttons, const Text&) {
      // Leaving with the edits a cancel kept: they are dropped.
      if (buttons == MbYesNoCancel) return static_cast<int>(IdNo);
      boxes.push_back({text, buttons});
      return answer;
    });
    desk.listingRun.settleBeforeReturning = true;  // listings end before the checks
    createMainWindow(desk);
    desk.window.raiseCreated();
    ASSERT_TRUE(boxes.empty());
    ASSERT_EQ(desk.window.controlText(kDidBox), "7"_gbk);
    ASSERT_EQ(desk.window.controlText(kBookNameBox), gbk("围城"));
  }
  void TearDown() override {
    if (home.empty()) return;
    desk.window.destroyWindow();
    int status;
    runCommand("rm -rf '" + home + "'", &status);
  }

  // Whether the record's column on the node reads as the bytes, waiting for replication.
  bool settled(int node, const char* column, const Text& bytes) {
    const std::string sql = std::string("SELECT HEX(") + column + ") FROM book WHERE Did = 7";
    const std::string hex = hexOf(bytes);
    return QTest::qWaitFor([&] { return c.value(node, sql) == hex; }, 10000);
  }
  // The other operator's committed change, on node 2.
  bool otherSets(const char* column, const char* utf8) {
    return c.exec(2, std::string("UPDATE book SET ") + column + " = " + hexLiteral(gbk(utf8)) +
                         " WHERE Did = 7");
  }
  std::size_t updatesSince(int node, std::size_t mark) {
    std::size_t n = 0;
    for (const std::string& q : c.queriesSince(node, mark))
      if (q.rfind("update", 0) == 0 || q.rfind("UPDATE", 0) == 0) ++n;
    return n;
  }

  TestCluster& c = testCluster();
  std::string home;
  std::vector<Box> boxes;
  int answer = IdOk;
};

// Both edits survive, each with its events: written once, by the triggers of the node where
// the change was made (the id's series says which), and read alike on both nodes, whose
// appliers write no event of their own.
TEST_F(TwoDesksTest, EditsOfDifferentFieldsOnTwoNodesBothSurviveWithTheirEventsOnce) {
  ASSERT_TRUE(otherSets("Author", "那位的作者"));
  op::typeOver(kBookNameBox, "这位的书名");
  const std::size_t mark = c.logMark(1);
  op::click(kUpdateButton);

  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, gbk("更新成功"));
  EXPECT_EQ(updatesSince(1, mark), 1u);  // the window's save went to node 1
  for (int node : {1, 2}) {
    SCOPED_TRACE(node);
    EXPECT_TRUE(settled(node, "BookName", gbk("这位的书名")));
    EXPECT_TRUE(settled(node, "Author", gbk("那位的作者")));
  }
  const std::string history =
      "SELECT Id, Action, Field, HEX(OldValue), HEX(NewValue), Operator, At, Node, Reason "
      "FROM book_history ORDER BY Field";
  const auto events = c.rows(1, history);
  EXPECT_EQ(c.rows(2, history), events);
  const struct {
    const char* action;
    const char* field;
    const char* before;
    const char* after;
    std::string who;
    int node;
  } expected[] = {
      {"other", "Author", "钱锺书", "那位的作者", "root@localhost", 2},
      {"edit", "BookName", "围城", "这位的书名", kAccount, 1},
  };
  ASSERT_EQ(events.size(), std::size(expected));
  for (std::size_t k = 0; k < events.size(); ++k) {
    SCOPED_TRACE(expected[k].field);
    const auto& e = events[k];
    ASSERT_EQ(e.size(), 9u);
    EXPECT_EQ(e[1], expected[k].action);
    EXPECT_EQ(e[2], expected[k].field);
    EXPECT_EQ(e[3], hexOf(gbk(expected[k].before)));
    EXPECT_EQ(e[4], hexOf(gbk(expected[k].after)));
    EXPECT_EQ(e[5], expected[k].who);
    EXPECT_EQ(c.nodeOfId(std::atoll(e[0].value_or("0").c_str())), expected[k].node);
  }
}

// Both changed the title: the box names the other's value, and 取消 writes nothing anywhere.
TEST_F(TwoDesksTest, EditsOfTheSameFieldAreToldAndCancelOverwritesNothing) {
  ASSERT_TRUE(otherSets("BookName", "那位的书名"));
  op::typeOver(kBookNameBox, "这位的书名");
  answer = IdCancel;
  const std::size_t mark = c.logMark(1);
  op::click(kUpdateButton);

  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].buttons, MbOverwriteCancel);
  for (const char* part : {"围城", "那位的书名", "这位的书名"})
    EXPECT_NE(boxes[0].text.find(gbk(part)), Text::npos) << part;
  EXPECT_EQ(updatesSince(1, mark), 0u);
  for (int node : {1, 2}) {
    SCOPED_TRACE(node);
    EXPECT_TRUE(settled(node, "BookName", gbk("那位的书名")));
  }
  EXPECT_EQ(desk.window.controlText(kBookNameBox), gbk("这位的书名"));
}

// The other operator decided on node 2; the window's pick asks first, and 否 keeps theirs.
TEST_F(TwoDesksTest, AnAuditPickOverADecisionOnTheOtherNodeAsksFirst) {
  ASSERT_TRUE(otherSets("Auditing", "未通过"));
  answer = IdNo;
  const std::size_t mark = c.logMark(1);
  op::pick(kAuditStateCombo, kAudited);

  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, gbk("该记录的审核状态已被他人改为「未通过」，是否仍改为「已审核」？"));
  EXPECT_EQ(boxes[0].buttons, MbYesNo);
  EXPECT_EQ(updatesSince(1, mark), 0u);
  for (int node : {1, 2}) {
    SCOPED_TRACE(node);
    EXPECT_TRUE(settled(node, "Auditing", gbk("未通过")));
  }
  EXPECT_EQ(desk.window.controlText(kAuditStateCombo), gbk("未通过"));
}

// The server gives the save up (1213) when the other node's commit of the same row wins: the
// save is tried once more with a fresh guard, then the operator is told. A trigger holds the
// window's UPDATE on a row the test locks on node 1, so the other operator's commit on node 2
// always lands while the window's transaction holds the record.
TEST_F(TwoDesksTest, ALostCommitIsRetriedOnceThenTold) {
  ASSERT_TRUE(c.exec(1, "CREATE TABLE gate (id INT PRIMARY KEY) ENGINE=InnoDB"));
  ASSERT_TRUE(c.exec(1, "INSERT INTO gate VALUES (1)"));
  ASSERT_TRUE(c.exec(1,
                     "CREATE TRIGGER book_gate BEFORE UPDATE ON book FOR EACH ROW "
                     "SELECT id INTO @gate FROM gate WHERE id = 1 FOR UPDATE"));
  MYSQL* gate = c.session(1);
  ASSERT_TRUE(gate);
  ASSERT_EQ(mysql_query(gate, "START TRANSACTION"), 0);
  ASSERT_EQ(mysql_query(gate, "SELECT id FROM gate WHERE id = 1 FOR UPDATE"), 0);
  mysql_free_result(mysql_store_result(gate));

  op::typeOver(kBookNameBox, "这位的书名");
  const std::size_t mark = c.logMark(1);
  std::thread otherDesk([&] {
    int tries = 0;
    for (const char* author : {"那位的作者一", "那位的作者二"}) {
      // A new try of the window waits at the gate: the other operator commits now.
      ++tries;
      bool waiting = false;
      for (int i = 0; i < 2000 && !waiting; ++i) {
        const auto queries = c.queriesSince(1, mark);
        waiting = std::count(queries.begin(), queries.end(), "START TRANSACTION") == tries &&
                  c.value(1,
                          "SELECT COUNT(*) FROM information_schema.processlist "
                          "WHERE info LIKE 'SELECT id INTO @gate%'") == "1";
        // Off the window's thread: a poll, not a wait on the window.
        if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (!waiting) break;
      otherSets("Author", author);
    }
    // A third try, were there one, would pass.
    mysql_query(gate, "ROLLBACK");
  });
  op::click(kUpdateButton);
  otherDesk.join();
  mysql_close(gate);
  EXPECT_TRUE(c.exec(1, "DROP TRIGGER book_gate"));
  EXPECT_TRUE(c.exec(1, "DROP TABLE gate"));

  std::vector<Text> told;
  for (const Box& b : boxes) told.push_back(b.text);
  EXPECT_EQ(told, std::vector<Text>{gbk("保存失败：数据库忙（死锁），请稍后再试")});
  const auto queries = c.queriesSince(1, mark);
  EXPECT_EQ(std::count(queries.begin(), queries.end(), "START TRANSACTION"), 2);
  for (int node : {1, 2}) {
    SCOPED_TRACE(node);
    EXPECT_TRUE(settled(node, "BookName", gbk("围城")));
    EXPECT_TRUE(settled(node, "Author", gbk("那位的作者二")));
  }
  EXPECT_EQ(desk.window.controlText(kBookNameBox), gbk("这位的书名"));
}

// A listing and a question whose connections move to node 2 inside their statements (node 1
// cut off: it answers 1047) are held there by a table lock; given up, each is ended on node 2,
// in its new session, long before the lock's limit (10 s). Node 1 comes back for the drills
// after.
TEST_F(TwoDesksTest, AStatementThatMovedNodesIsEndedWhereItRuns) {
  // The watch on the shown record asks on the same connection, in the same line: a read of its
  // held by the table lock below would stand before the questions this test follows.
  desk.window.setTicker(0, nullptr);
  int asked = 0;
  askInBackground(
      desk, [](Database&, int connection) { return connection; },
      [&asked](int connection) { asked = connection; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return asked != 0; }, 10000));  // on node 1
  MYSQL* lock = c.session(2);
  ASSERT_TRUE(lock);
  ASSERT_EQ(mysql_query(lock, "LOCK TABLES book WRITE"), 0);
  ASSERT_TRUE(c.isolate(1, true));
  desk.listingRun.settleBeforeReturning = false;
  const auto held = [&](const char* statement) {
    return QTest::qWaitFor(
        [&] {
          return c.value(2, std::string("SELECT COUNT(*) FROM information_schema.processlist "
                                        "WHERE info LIKE '") +
                                statement + "%'") == "1";
        },
        8000);
  };

  op::click("按钮1");  // 搜索一下
  ASSERT_TRUE(held("select * from book"));
  auto start = std::chrono::steady_clock::now();
  op::press(Qt::Key_Escape);
  waitForListings(desk);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

  bool answered = false;
  const QuestionId question = askInBackground(
      desk,
      [](Database& db, int connection) {
        return dbExecute(db, connection, "SELECT COUNT(*) FROM book"_gbk).ran;
      },
      [&answered](bool) { answered = true; });
  ASSERT_TRUE(held("SELECT COUNT(*) FROM book"));
  start = std::chrono::steady_clock::now();
  cancelQuestion(desk, question);
  int after = 0;
  askInBackground(
      desk, [](Database&, int connection) { return connection; },
      [&after](int connection) { after = connection; });
  EXPECT_TRUE(QTest::qWaitFor([&] { return after != 0; }, 8000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(answered);

  mysql_close(lock);
  ASSERT_TRUE(c.isolate(1, false));
}

// The watch on the shown record sees the other node's commit (its reads wait for the cluster),
// and goes on, saying nothing, when its connection moves to the other node.
TEST_F(TwoDesksTest, TheWatchTellsTheOtherNodesChangeAndGoesOnAfterAMove) {
  const auto barSays = [&](const char* utf8) {
    return QTest::qWaitFor(
        [&] {
          const std::string bar = desk.window.controlText(kChangeBar).bytes();
          return desk.window.controlVisible(kChangeBar) &&
                 bar.find(gbk(utf8).bytes()) != std::string::npos;
        },
        20000);
  };
  ASSERT_TRUE(otherSets("Author", "那位的作者"));
  ASSERT_TRUE(barSays("作者"));
  op::press(Qt::Key_F6);
  EXPECT_EQ(desk.window.controlText(kAuthorBox), gbk("那位的作者"));
  EXPECT_FALSE(desk.window.controlVisible(kChangeBar));

  ASSERT_TRUE(c.isolate(1, true));
  const bool moved = otherSets("Publishing", "那位的出版社") && barSays("出版社");
  EXPECT_TRUE(boxes.empty());
  ASSERT_TRUE(c.isolate(1, false));
  EXPECT_TRUE(moved);
}

// Four eyes across nodes, the site's rule on: the window works on node 2, and its own account
// changed the record on node 1 (as from another desk of the same operator).
class FourEyesAcrossNodesTest : public TwoDesksTest {
 protected:
  FourEyesAcrossNodesTest() {
    windowNodes = {2, 1};
    fourEyes = true;
  }
};

// The approval on node 2 is refused, whether the window asks first (the history it reads there
// is node 1's, replicated) or the trigger on node 2 refuses the statement (1644), and the window
// names who and when; nothing is written on either node. Another user's approval on node 2
// passes, with its event written there once.
TEST_F(FourEyesAcrossNodesTest, AnEditOnOneNodeIsNotApprovedOnTheOtherByTheSameUser) {
  ASSERT_TRUE(desk.team.settings.fourEyes);
  Session own1 = accountSession(c.port(1));
  ASSERT_TRUE(own1);
  const std::string edit =
      "UPDATE book SET BookName = " + hexLiteral(gbk("这位的书名")) + " WHERE Did = 7";
  ASSERT_EQ(mysql_query(own1.get(), edit.c_str()), 0) << mysql_error(own1.get());
  ASSERT_TRUE(settled(2, "BookName", gbk("这位的书名")));
  const std::string changedAt =
      c.value(2, "SELECT At FROM book_history WHERE Did = 7 AND Field = 'BookName'");
  ASSERT_NE(changedAt, "");
  const struct {
    const char* road;
    bool windowAsks;
    std::size_t sent;  // approvals that reached node 2
  } roads[] = {
      {"the window asks first", true, 0},
      {"the trigger on node 2 refuses", false, 1},
  };
  for (const auto& r : roads) {
    SCOPED_TRACE(r.road);
    op::click("按钮1");  // the record as node 2 has it now
    ASSERT_EQ(desk.window.controlText(kBookNameBox), gbk("这位的书名"));
    desk.team.settings.fourEyes = r.windowAsks;
    boxes.clear();
    const std::size_t mark1 = c.logMark(1), mark2 = c.logMark(2);
    op::pick(kAuditStateCombo, kAudited);

    ASSERT_EQ(boxes.size(), 1u);
    const Text told = gbk("该记录最后一次内容修改是您本人（") + Text::ascii(kAccount) + gbk("，") +
                      Text::ascii(changedAt) + gbk("）所做。四眼原则下，须由另一位审核员审核通过");
    EXPECT_NE(boxes[0].text.find(told), Text::npos) << readableGbk(boxes[0].text);
    EXPECT_EQ(updatesSince(2, mark2), r.sent);
    EXPECT_EQ(updatesSince(1, mark1), 0u);
    for (int node : {1, 2}) EXPECT_TRUE(settled(node, "Auditing", gbk("未审核"))) << node;
  }

  // The window's statement, sent on node 2 by the same account.
  const std::string approve =
      "UPDATE book SET Auditing = " + hexLiteral(gbk("已审核")) + " WHERE Did = 7";
  Session own2 = accountSession(c.port(2));
  ASSERT_TRUE(own2);
  EXPECT_NE(mysql_query(own2.get(), approve.c_str()), 0);
  EXPECT_EQ(mysql_errno(own2.get()), 1644u);
  EXPECT_EQ(std::string(mysql_error(own2.get())),
            "four eyes: last content change at " + changedAt + " by " + kAccount);

  // Another user's approval on node 2.
  ASSERT_TRUE(c.exec(2, approve));
  EXPECT_TRUE(settled(1, "Auditing", gbk("已审核")));
  const std::string history =
      "SELECT Id, Action, Field, Operator FROM book_history WHERE Did = 7 ORDER BY Field";
  const auto events = c.rows(2, history);
  EXPECT_EQ(c.rows(1, history), events);
  // Only the edit and the approval made their events: no refusal left one on either node.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], (TestServer::Row{events[0][0], "other", "Auditing", "root@localhost"}));
  EXPECT_EQ(c.nodeOfId(std::atoll(events[0][0].value_or("0").c_str())), 2);
  EXPECT_EQ(events[1], (TestServer::Row{events[1][0], "other", "BookName", kAccount}));
  EXPECT_EQ(c.nodeOfId(std::atoll(events[1][0].value_or("0").c_str())), 1);
}

}  // namespace

TEST(ClusterWindowTest, AKilledNodeCostsTheOperatorOneCaptionLineAndNoWork) {
  TestCluster& c = testCluster();
  if (!c.up()) {
    GTEST_SKIP() << "the Galera cluster did not start: " << c.why();
  }
  const char* root = std::getenv("BOOKAUDIT_TEST_ROOT");
  std::string home = std::string(root && *root ? root : "/tmp") + "/home.XXXXXX";
  ASSERT_TRUE(mkdtemp(home.data()));
  setenv("HOME", home.c_str(), 1);
  std::ofstream(home + "/.my.cnf") << "[client]\nhost=" << c.hostList() << "\n";
  ASSERT_TRUE(c.exec(1,
                     "DELETE FROM book; INSERT INTO book (Did, ISBN, Auditing, BookName) VALUES "
                     "(7, '9787', " +
                         hexLiteral(gbk("未审核")) + ", 'old title')"));

  Desk desk;
  std::vector<Text> boxes;
  desk.window.setMessageBoxSeam([&boxes](const Text& text, int, const Text&) {
    boxes.push_back(text);
    return static_cast<int>(IdOk);
  });
  desk.listingRun.settleBeforeReturning = true;  // listings end before the checks
  createMainWindow(desk);
  desk.window.raiseCreated();
  ASSERT_TRUE(boxes.empty());
  ASSERT_EQ(desk.window.gridRowCount(op::kMainGrid), 1);
  const Text handles = desk.window.windowCaption();

  op::typeOver(kBookNameBox, "新书名");
  ASSERT_TRUE(c.kill(1));
  op::click(kUpdateButton);

  EXPECT_EQ(boxes, std::vector<Text>{gbk("更新成功")});
  EXPECT_EQ(Text::fromGbk(c.value(2, "select BookName from book where Did = 7")), gbk("新书名"));
  const Text told = handles + gbk("  已切换到数据库节点 127.0.0.1:") + numberText(c.port(2));
  EXPECT_EQ(desk.window.windowCaption(), told);
  // The next actions go on where they are, and say nothing more.
  op::click("按钮1");
  EXPECT_EQ(desk.window.gridRowCount(op::kMainGrid), 1);
  EXPECT_EQ(desk.window.controlText(kBookNameBox), gbk("新书名"));
  EXPECT_EQ(desk.window.windowCaption(), told);
  EXPECT_EQ(boxes.size(), 1u);

  desk.window.destroyWindow();
  int status;
  runCommand("rm -rf '" + home + "'", &status);
}
