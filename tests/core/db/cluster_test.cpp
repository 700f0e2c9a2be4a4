// The connection on a MariaDB Galera cluster that the test starts itself: two nodes and an
// arbitrator on loopback. The option file's host lists the nodes; the drills kill a node, cut
// one off from the primary component, pause one, and commit on both at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include "app/settings.h"
#include "core/db/db.h"
#include "support/cluster.h"
#include "support/db_read.h"
#include "support/gbk_bytes.h"

namespace {

// A host list as the operator's ~/.my.cnf gives it, in a scratch HOME.
class ClusterTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    const char* root = std::getenv("BOOKAUDIT_TEST_ROOT");
    std::string tmpl = std::string(root && *root ? root : "/tmp") + "/home.XXXXXX";
    home = mkdtemp(tmpl.data()) ? tmpl : "";
    setenv("HOME", home.c_str(), 1);
  }
  static void TearDownTestSuite() {
    setenv("HOME", savedHome.c_str(), 1);
    int status;
    runCommand("rm -rf '" + home + "'", &status);
  }
  void SetUp() override {
    TestCluster& c = testCluster();
    if (!c.up()) {
      GTEST_SKIP() << "the Galera cluster did not start: " << c.why();
    }
    // A drill before may have killed or cut off a node: both are back before the next.
    for (int node : {1, 2}) {
      if (ready(node)) continue;
      if (!c.isolate(node, false)) {
        ASSERT_TRUE(c.startNode(node)) << "node " << node;
      }
    }
    ASSERT_TRUE(c.exec(1,
                       "DELETE FROM book; INSERT INTO book (Did, Author, BookName) VALUES "
                       "(1, 'author', 'title')"));
    // Node 2 has the record before a drill reads it there.
    ASSERT_TRUE(c.caughtUp(2, 1));
    dbSetNodeListener(base, [this](int, const std::string& node) { moves.push_back(node); });
  }

  static bool ready(int node) {
    auto r = testCluster().rows(node, "SHOW STATUS LIKE 'wsrep_ready'");
    return !r.empty() && r[0].size() == 2 && r[0][1] == "ON";
  }
  int connectTo(const std::string& hosts) {
    std::ofstream(home + "/.my.cnf") << "[client]\nhost=" << hosts << "\n";
    return dbConnect(base, BOOKAUDIT_DB_HOST ""_gbk, BOOKAUDIT_DB_USER ""_gbk,
                     BOOKAUDIT_DB_PASSWORD ""_gbk, BOOKAUDIT_DB_NAME ""_gbk);
  }
  static std::string node(int n) { return "127.0.0.1:" + std::to_string(testCluster().port(n)); }
  // The first field of a statement's first row; "" when it failed.
  Text first(int db, const Text& sql) {
    Text v;
    if (!dbExecute(base, db, sql)) return "<failed>"_gbk;
    ResultHandle r = dbStoreResult(base, db);
    readText(base, r, 0, v);
    dbFreeResult(base, r);
    return v;
  }

  std::vector<std::string> moves;
  // The test's connections, and its listener's moves (declared before, so they outlive it).
  Database base;
  static std::string home, savedHome;
};
std::string ClusterTest::home, ClusterTest::savedHome;

}  // namespace

TEST(HostListTest, EntriesAreReadInOrderWithTheirPorts) {
  struct Case {
    const char* list;
    std::vector<DbNode> nodes;
  } cases[] = {
      {"db.example", {{"db.example", 0}}},
      {"a,b", {{"a", 0}, {"b", 0}}},
      {" a:3307 , b ,, c:3308 ", {{"a", 3307}, {"b", 0}, {"c", 3308}}},
      {"[::1]:3307,::1,[fe80::1]", {{"::1", 3307}, {"::1", 0}, {"fe80::1", 0}}},
      // An entry that is no host with a port refuses the list rather than guess at another
      // server.
      {"a:x,d:3306", {}},
      {"b:0,d:3306", {}},
      {"d:3306,c:70000", {}},
      {"d:3306,c:", {}},
      {"[::1,d", {}},
      {"[::1]3306", {}},
      {"[db]:3306", {}},
      {"db#1", {}},
      {"db 2", {}},
      {"", {}},
      {" , ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(dbParseHosts(c.list), c.nodes) << c.list;
}

// The first node of the list that is up and in the primary component is used, whatever the
// order; a node outside it answers but is passed over, and alone is refused.
TEST_F(ClusterTest, TheFirstReadyNodeOfTheListIsUsed) {
  TestCluster& c = testCluster();
  const std::string down = "127.0.0.1:1";  // nothing listens on port 1 of loopback
  struct Case {
    bool isolateNode1;
    std::string hosts;
    std::string used;  // "" when refused
    DbFailure failure;
  } cases[] = {
      {false, node(1) + "," + node(2), node(1), DbFailure::None},
      {false, node(2) + "," + node(1), node(2), DbFailure::None},
      {false, down + "," + node(2), node(2), DbFailure::None},
      {true, node(1) + "," + node(2), node(2), DbFailure::None},
      {true, node(1), "", DbFailure::NodeNotReady},
      {true, down + "," + node(1), "", DbFailure::NodeNotReady},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.hosts + (k.isolateNode1 ? ", node 1 cut off" : ""));
    if (k.isolateNode1 != !ready(1)) {
      ASSERT_TRUE(c.isolate(1, k.isolateNode1));
    }
    const int db = connectTo(k.hosts);
    EXPECT_EQ(db != 0, !k.used.empty());
    EXPECT_EQ(dbNodeName(base, db), k.used);
    EXPECT_EQ(dbLastConnectError(base).kind, k.failure) << dbLastConnectError(base).message;
    if (db) {
      EXPECT_TRUE(dbOnCluster(base, db));
      EXPECT_EQ(first(db, "select count(*) from book"_gbk), "1"_gbk);
    }
  }
  EXPECT_TRUE(moves.empty());
}

// A node killed between two actions: the next statement goes on on the other node, in a
// session that was checked as a new one is, and the move is told once.
TEST_F(ClusterTest, AKilledNodeCostsOneMoveNotTheSession) {
  TestCluster& c = testCluster();
  const int db = connectTo(node(1) + "," + node(2));
  ASSERT_EQ(dbNodeName(base, db), node(1));
  ASSERT_EQ(first(db, "select Author from book where Did = 1"_gbk), "author"_gbk);
  ASSERT_TRUE(c.kill(1));
  EXPECT_EQ(first(db, "select Author from book where Did = 1"_gbk), "author"_gbk);
  EXPECT_EQ(dbNodeName(base, db), node(2));
  EXPECT_EQ(moves, std::vector<std::string>{node(2)});
  EXPECT_EQ(first(db,
                  "select concat(@@character_set_client, ' ', @@character_set_connection, "
                  "' ', @@wsrep_node_name)"_gbk),
            "gbk gbk n2"_gbk);
  EXPECT_TRUE(dbExecute(base, db, "update book set Author = 'changed' where Did = 1"_gbk));
  EXPECT_EQ(c.value(2, "select Author from book where Did = 1"), "changed");
  EXPECT_EQ(moves.size(), 1u) << "told once, not at every statement";
}

// A node that leaves the primary component refuses the statement with 1047 before running
// it: the statement is sent again on the other node.
TEST_F(ClusterTest, ANodeCutOffMidSessionHandsTheStatementOn) {
  TestCluster& c = testCluster();
  const int db = connectTo(node(1) + "," + node(2));
  ASSERT_EQ(dbNodeName(base, db), node(1));
  ASSERT_TRUE(c.isolate(1, true));
  EXPECT_EQ(first(db, "select BookName from book where Did = 1"_gbk), "title"_gbk);
  EXPECT_EQ(dbNodeName(base, db), node(2));
  EXPECT_EQ(moves, std::vector<std::string>{node(2)});
}

// A session lost inside a transaction: the statement that finds it gone fails rather than
// run on the new node outside the transaction, and nothing of the transaction is written.
TEST_F(ClusterTest, ATransactionCutByAMoveIsNeverFinishedElsewhere) {
  TestCluster& c = testCluster();
  const int db = connectTo(node(1) + "," + node(2));
  ASSERT_TRUE(dbExecute(base, db, "START TRANSACTION"_gbk));
  ASSERT_EQ(first(db, "select Author from book where Did = 1 for update"_gbk), "author"_gbk);
  ASSERT_TRUE(c.kill(1));
  EXPECT_FALSE(dbExecute(base, db, "update book set Author = 'lost' where Did = 1"_gbk));
  // The caller ends its transaction as a failed save does; that goes to the new node.
  EXPECT_TRUE(dbExecute(base, db, "ROLLBACK"_gbk));
  EXPECT_EQ(moves, std::vector<std::string>{node(2)});
  EXPECT_EQ(c.value(2, "select Author from book where Did = 1"), "author");
}

// Two sessions on two nodes write one record: the one that commits second loses
// certification, and is told so (1213), not success.
TEST_F(ClusterTest, ACertificationFailureAtCommitIsAFailure) {
  TestCluster& c = testCluster();
  const int a = connectTo(node(1));
  const int b = connectTo(node(2));
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(dbExecute(base, a, "START TRANSACTION"_gbk));
  ASSERT_TRUE(dbExecute(base, a, "update book set Author = 'from a' where Did = 1"_gbk));
  ASSERT_TRUE(dbExecute(base, b, "update book set Author = 'from b' where Did = 1"_gbk));
  EXPECT_FALSE(dbExecute(base, a, "COMMIT"_gbk));
  EXPECT_EQ(dbErrorNumber(base, a), kDbDeadlock);
  for (int n : {1, 2}) EXPECT_EQ(c.value(n, "select Author from book where Did = 1"), "from b");
}

// A node whose applier is held back (FLUSH TABLES WITH READ LOCK pauses it) has not yet
// applied a commit made on the other node: a plain read there sees the old value, a read
// after dbSyncReads waits for the commit and sees the new one.
TEST_F(ClusterTest, SyncedReadsSeeCommitsOfTheOtherNode) {
  TestCluster& c = testCluster();
  const int db = connectTo(node(2));
  ASSERT_NE(db, 0);
  ASSERT_TRUE(c.pauseApplier(2, true));
  ASSERT_TRUE(c.exec(1, "update book set Author = 'new' where Did = 1"));
  EXPECT_EQ(first(db, "select Author from book where Did = 1"_gbk), "author"_gbk)
      << "not yet applied";
  ASSERT_TRUE(dbSyncReads(base, db, true));
  auto read = std::async(std::launch::async, [this, db] {
    return first(db, "select Author from book where Did = 1"_gbk);
  });
  // The read is under way and waits for node 2 to catch up.
  bool waiting = false;
  for (int i = 0; i < 200 && !waiting; ++i) {
    waiting = c.value(2,
                      "select count(*) from information_schema.PROCESSLIST where INFO like "
                      "'select Author from book%'") == "1";
    if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(waiting);
  EXPECT_EQ(read.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  ASSERT_TRUE(c.pauseApplier(2, false));
  EXPECT_EQ(read.get(), "new"_gbk);
  EXPECT_TRUE(dbSyncReads(base, db, false));
  EXPECT_EQ(first(db, "select @@session.wsrep_sync_wait"_gbk), "0"_gbk);
}
