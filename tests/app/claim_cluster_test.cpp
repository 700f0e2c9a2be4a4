// The team's queue on a Galera cluster that the test starts itself: operators on both nodes
// claim at the same moment, through the program's own claim on connections of their own, each
// with its window's token in the server's claims table, and never hold the same record.
#include <gtest/gtest.h>
#include <mysql.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "app/settings.h"
#include "core/db/db.h"
#include "core/text/gbk.h"
#include "editor/holder.h"
#include "support/cluster.h"
#include "support/gbk_bytes.h"
#include "team/claims.h"

namespace {

constexpr int kRecords = 120;
constexpr int kOperatorsPerNode = 3;
const char* const kStamp = "2026-03-01 0:10:0";
const char* const kStale = "2026-02-28 23:40:0";
// Far more than the drill needs on a loaded machine: a desk still claiming then is stuck.
constexpr auto kDrillLimit = std::chrono::minutes(3);

// Lets every operator go at once.
class StartLine {
 public:
  explicit StartLine(int count) : waiting_(count) {}
  void arriveAndWait() {
    std::unique_lock<std::mutex> lock(m_);
    if (--waiting_ == 0) cv_.notify_all();
    cv_.wait(lock, [this] { return waiting_ == 0; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int waiting_;
};

class ClaimClusterTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!c.up()) GTEST_SKIP() << "the Galera cluster did not start: " << c.why();
    const char* root = std::getenv("BOOKAUDIT_TEST_ROOT");
    home = std::string(root && *root ? root : "/tmp") + "/home.XXXXXX";
    ASSERT_TRUE(mkdtemp(home.data()));
    setenv("HOME", home.c_str(), 1);
    std::ofstream(home + "/.my.cnf") << "[client]\n";
    std::string values;
    for (int did = 1; did <= kRecords; ++did)
      values += (did > 1 ? ", (" : "(") + std::to_string(did) + ", " + hexLiteral(gbk("未审核")) +
                ", '978')";
    ASSERT_TRUE(c.exec(1,
                       "DELETE FROM book; DELETE FROM book_claims; INSERT INTO book (Did, "
                       "Auditing, ISBN) VALUES " +
                           values + "; DELETE FROM book_history"));
    // The desks on node 2 start once node 2 has the records: before, it has none to offer.
    ASSERT_TRUE(c.caughtUp(2, 1));
  }
  void TearDown() override {
    if (home.empty()) return;
    int status;
    runCommand("rm -rf '" + home + "'", &status);
  }

  // Whether the node's answer becomes `want` within the time replication may take.
  bool reads(int node, const std::string& sql, const std::string& want) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (c.value(node, sql) != want) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  TestCluster& c = testCluster();
  std::string home;
};

// Two nodes' conflicts so far: local transactions that lost certification or were aborted by
// a write set of the other node (each is a 1213 to its client).
long long clusterConflicts(TestCluster& c) {
  long long n = 0;
  for (int node : {1, 2})
    for (const auto& row : c.rows(node,
                                  "SHOW STATUS WHERE Variable_name IN "
                                  "('wsrep_local_cert_failures', 'wsrep_local_bf_aborts')"))
      if (row.size() == 2 && row[1]) n += std::atoll(row[1]->c_str());
  return n;
}

TEST_F(ClaimClusterTest, OperatorsOnBothNodesNeverHoldTheSameRecord) {
  struct Desk {
    int node;
    Text token;
    std::vector<std::string> claimed;
    int passedOver = 0;
    std::string failure;
  };
  std::vector<Desk> desks;
  for (int k = 0; k < 2 * kOperatorsPerNode; ++k)
    desks.push_back({1 + k % 2, newClaimToken(), {}, 0, {}});
  const long long conflictsBefore = clusterConflicts(c);
  StartLine start(static_cast<int>(desks.size()));
  // Every operator's first press is over before anyone presses again: the press made together
  // is what must give each one a record. Without it, the quicker desks could take every record
  // before a slower thread's first claim is through.
  StartLine firstPressDone(static_cast<int>(desks.size()));
  const auto deadline = std::chrono::steady_clock::now() + kDrillLimit;
  std::vector<std::thread> threads;
  for (Desk& desk : desks)
    threads.emplace_back([&, host = "127.0.0.1:" + std::to_string(c.port(desk.node))] {
      Database db;
      const int connection = dbConnect(db, Text::ascii(host), BOOKAUDIT_DB_USER ""_gbk,
                                       BOOKAUDIT_DB_PASSWORD ""_gbk, BOOKAUDIT_DB_NAME ""_gbk);
      if (!connection) desk.failure = "no connection: " + dbLastConnectError(db).message;
      start.arriveAndWait();
      while (connection) {
        if (std::chrono::steady_clock::now() > deadline) {
          desk.failure = "still claiming at the drill's limit";
          break;
        }
        // The server writes the claims' events; the claim's row is taken with the desk's token.
        const ClaimOutcome out = claimNext(db, connection, HistoryWriter::Server, desk.token,
                                           Text(), Text::ascii(kStamp), Text::ascii(kStale));
        desk.passedOver += out.passedOver;
        if (out.kind == ClaimOutcome::NoneLeft) break;
        if (out.kind != ClaimOutcome::Claimed) {
          desk.failure = out.failed.errorText;
          break;
        }
        desk.claimed.push_back(out.claim.did.bytes());
        if (desk.claimed.size() == 1) firstPressDone.arriveAndWait();
      }
      if (desk.claimed.empty()) firstPressDone.arriveAndWait();
    });
  for (std::thread& t : threads) t.join();

  std::map<std::string, int> holders;
  std::map<std::string, const Desk*> holder;
  int passedOver = 0;
  for (const Desk& desk : desks) {
    EXPECT_EQ(desk.failure, "");
    EXPECT_FALSE(desk.claimed.empty()) << "an operator on node " << desk.node << " got none";
    for (const std::string& did : desk.claimed) {
      ++holders[did];
      holder[did] = &desk;
    }
    passedOver += desk.passedOver;
  }
  EXPECT_EQ(holders.size(), static_cast<std::size_t>(kRecords));
  for (const auto& [did, count] : holders) EXPECT_EQ(count, 1) << "record " << did;
  const std::string account = std::string(BOOKAUDIT_DB_USER) + "@127.0.0.1";
  const std::string claimsSql = "SELECT Did, Token, Holder FROM book_claims ORDER BY Did";
  const std::string eventsSql =
      "SELECT Did, Id, Action, Field, Operator FROM book_history ORDER BY Did, Field";
  // Each node has all of it once the other's last commits are applied.
  for (int node : {1, 2}) {
    SCOPED_TRACE(node);
    EXPECT_TRUE(reads(node, "SELECT COUNT(*) FROM book_history", std::to_string(2 * kRecords)));
    EXPECT_EQ(c.value(node, "SELECT COUNT(*) FROM book WHERE Auditing = " +
                                hexLiteral(gbk("审核中")) + " AND Date = '" + kStamp + "'"),
              std::to_string(kRecords));
  }
  // The claims table holds each record once, by the desk that was told it claimed it: a claim
  // that lost its race on either node left no row behind.
  const auto claims = c.rows(1, claimsSql);
  EXPECT_EQ(c.rows(2, claimsSql), claims);
  EXPECT_EQ(claims.size(), static_cast<std::size_t>(kRecords));
  for (const auto& row : claims) {
    ASSERT_EQ(row.size(), 3u);
    const auto claimedBy = holder.find(row[0].value_or(""));
    ASSERT_NE(claimedBy, holder.end()) << "a claim no desk was told of: " << *row[0];
    EXPECT_EQ(row[1].value_or(""), claimedBy->second->token.bytes()) << "record " << *row[0];
    EXPECT_EQ(row[2].value_or(""), account);
  }
  // Each claim left its two events (the state and the stamp), written by the triggers of the
  // node where it was taken (their Ids are of that node's series) and replicated, not written
  // again, to the other.
  const auto events = c.rows(1, eventsSql);
  EXPECT_EQ(c.rows(2, eventsSql), events);
  std::map<std::string, std::string> fieldsOf;
  for (const auto& row : events) {
    ASSERT_EQ(row.size(), 5u);
    const std::string did = row[0].value_or("");
    fieldsOf[did] += row[3].value_or("") + " ";
    EXPECT_EQ(row[2].value_or(""), "claim");
    EXPECT_EQ(row[4].value_or(""), account);
    const auto claimedBy = holder.find(did);
    if (claimedBy == holder.end()) continue;
    EXPECT_EQ(c.nodeOfId(std::atoll(row[1].value_or("0").c_str())), claimedBy->second->node)
        << "record " << did;
  }
  EXPECT_EQ(fieldsOf.size(), static_cast<std::size_t>(kRecords));
  for (const auto& [did, fields] : fieldsOf) EXPECT_EQ(fields, "Auditing Date ") << did;
  // The operators did meet: some claim lost a race and went on to the next record, some of
  // them to the other node's commit (a certification failure or an abort by its write set,
  // 1213 to the desk, which no desk took for a failure).
  const long long conflicts = clusterConflicts(c) - conflictsBefore;
  EXPECT_GT(conflicts, 0) << "the desks on the two nodes never met";
  RecordProperty("passed_over", passedOver);
  RecordProperty("cluster_conflicts", static_cast<int>(conflicts));
}

// The claims table alone keeps one holder across nodes, whatever happens to `book`: two
// sessions on two nodes take one record's claim in transactions that overlap (neither sees the
// other's row), and commit. The first commit goes through; the second, overtaken by it on the
// record's key, fails with 1213 (certification, or the applying of the first aborting it) and
// leaves nothing.
// A node that has not yet applied another node's commits (held here by a global read lock
// on node 2, which stops its applier for a second): a claim there waits until it has them,
// rather than telling the operator that none is left while node 1 has just added one.
TEST_F(ClaimClusterTest, AClaimOnANodeBehindWaitsForTheOthersCommits) {
  ASSERT_TRUE(c.exec(1, "UPDATE book SET Auditing = " + hexLiteral(gbk("已审核"))));
  ASSERT_TRUE(
      reads(2, "SELECT COUNT(*) FROM book WHERE Auditing <> " + hexLiteral(gbk("已审核")), "0"));
  // The cluster's own administrative session: the lock needs RELOAD.
  using Session = std::unique_ptr<MYSQL, decltype(&mysql_close)>;
  Session holder(c.session(2), &mysql_close);
  ASSERT_TRUE(holder);
  ASSERT_EQ(mysql_query(holder.get(), "FLUSH TABLES WITH READ LOCK"), 0)
      << mysql_error(holder.get());
  ASSERT_TRUE(
      c.exec(1, "UPDATE book SET Auditing = " + hexLiteral(gbk("未审核")) + " WHERE Did = 7"));
  std::thread release([&holder] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    mysql_query(holder.get(), "UNLOCK TABLES");
  });
  Database db;
  const int connection =
      dbConnect(db, Text::ascii("127.0.0.1:" + std::to_string(c.port(2))), BOOKAUDIT_DB_USER ""_gbk,
                BOOKAUDIT_DB_PASSWORD ""_gbk, BOOKAUDIT_DB_NAME ""_gbk);
  ASSERT_NE(connection, 0);
  const ClaimOutcome out = claimNext(db, connection, HistoryWriter::Server, newClaimToken(), Text(),
                                     Text::ascii(kStamp), Text::ascii(kStale));
  release.join();
  EXPECT_EQ(out.kind, ClaimOutcome::Claimed) << out.failed.errorText;
  EXPECT_EQ(out.claim.did, "7"_gbk);
}

// The other node's write of the record lands after the claim's UPDATE, before the statement
// that follows it: the cluster gives the claim's transaction up, and that statement is the one
// told so (1213). The claim goes no further: nothing after it runs outside the transaction,
// no claim's row is taken, and the record is passed over, not told as claimed.
TEST_F(ClaimClusterTest, AClaimGivenUpAfterItsUpdateIsNotToldAsMade) {
  ASSERT_TRUE(
      c.exec(1, "UPDATE book SET Auditing = " + hexLiteral(gbk("已审核")) + " WHERE Did <> 7"));
  ASSERT_TRUE(c.caughtUp(2, 1));
  Database db;
  const int connection =
      dbConnect(db, Text::ascii("127.0.0.1:" + std::to_string(c.port(1))), BOOKAUDIT_DB_USER ""_gbk,
                BOOKAUDIT_DB_PASSWORD ""_gbk, BOOKAUDIT_DB_NAME ""_gbk);
  ASSERT_NE(connection, 0);
  bool struck = false;
  const std::size_t mark = c.logMark(1);
  // Right before each statement goes out: the first one after node 1 ran the claim's UPDATE
  // (its log has it; the client waits for each reply before it sends the next).
  dbSetSendListener(db, [&](int, const std::string&, unsigned long) {
    if (struck) return true;
    for (const std::string& q : c.queriesSince(1, mark))
      if (q.rfind("UPDATE book SET Auditing", 0) == 0) struck = true;
    if (struck) {
      EXPECT_TRUE(c.exec(2, "UPDATE book SET BookName = 'other node' WHERE Did = 7"));
      EXPECT_TRUE(c.caughtUp(1, 2));
    }
    return true;
  });
  const ClaimOutcome out = claimNext(db, connection, HistoryWriter::Server, newClaimToken(), Text(),
                                     Text::ascii(kStamp), Text::ascii(kStale));
  ASSERT_TRUE(struck) << "the claim's UPDATE never changed its row";
  EXPECT_EQ(out.kind, ClaimOutcome::NoneLeft) << out.claim.did.bytes();
  EXPECT_EQ(out.passedOver, 1);
  EXPECT_EQ(c.value(1, "SELECT COUNT(*) FROM book_claims"), "0");
  EXPECT_EQ(c.value(1, "SELECT HEX(Auditing) FROM book WHERE Did = 7"),
            c.value(1, "SELECT HEX(" + hexLiteral(gbk("未审核")) + ")"));
}

TEST_F(ClaimClusterTest, TwoTakesOfOneRecordOnTwoNodesLeaveOneHolder) {
  using Session = std::unique_ptr<MYSQL, decltype(&mysql_close)>;
  std::vector<Session> takers;
  for (int node : {1, 2}) {
    SCOPED_TRACE(node);
    Session m(mysql_init(nullptr), &mysql_close);
    ASSERT_TRUE(mysql_real_connect(m.get(), "127.0.0.1", BOOKAUDIT_DB_USER, BOOKAUDIT_DB_PASSWORD,
                                   BOOKAUDIT_DB_NAME, static_cast<unsigned>(c.port(node)), nullptr,
                                   0))
        << mysql_error(m.get());
    const std::string take = "CALL book_claim_take(7, 'token" + std::to_string(node) + "')";
    ASSERT_EQ(mysql_query(m.get(), "START TRANSACTION"), 0) << mysql_error(m.get());
    ASSERT_EQ(mysql_query(m.get(), take.c_str()), 0) << mysql_error(m.get());
    takers.push_back(std::move(m));
  }
  EXPECT_EQ(mysql_query(takers[0].get(), "COMMIT"), 0) << mysql_error(takers[0].get());
  EXPECT_NE(mysql_query(takers[1].get(), "COMMIT"), 0);
  EXPECT_EQ(mysql_errno(takers[1].get()), 1213u);
  const std::string holders = "SELECT GROUP_CONCAT(Token) FROM book_claims WHERE Did = 7";
  for (int node : {1, 2}) {
    SCOPED_TRACE(node);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (c.value(node, holders) != "token1" && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(c.value(node, holders), "token1");
  }
}

}  // namespace
