// The team's queue on a Galera cluster that the test starts itself: operators on both nodes
// claim at the same moment, through the program's own claim on connections of their own, and
// never hold the same record.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "app/settings.h"
#include "core/db/db.h"
#include "core/text/gbk.h"
#include "editor/claim_record.h"
#include "support/cluster.h"
#include "support/gbk_bytes.h"

namespace {

constexpr int kRecords = 120;
constexpr int kOperatorsPerNode = 3;
const char* const kStamp = "2026-03-01 0:10:0";
const char* const kStale = "2026-02-28 23:40:0";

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
                       "DELETE FROM book; DELETE FROM book_history; INSERT INTO book (Did, "
                       "Auditing, ISBN) VALUES " +
                           values));
  }
  void TearDown() override {
    if (home.empty()) return;
    int status;
    runCommand("rm -rf '" + home + "'", &status);
  }

  TestCluster& c = testCluster();
  std::string home;
};

TEST_F(ClaimClusterTest, OperatorsOnBothNodesNeverHoldTheSameRecord) {
  struct Desk {
    int node;
    std::vector<std::string> claimed;
    int passedOver = 0;
    std::string failure;
  };
  std::vector<Desk> desks;
  for (int k = 0; k < 2 * kOperatorsPerNode; ++k) desks.push_back({1 + k % 2, {}, 0, {}});
  StartLine start(static_cast<int>(desks.size()));
  // Every operator's first press is over before anyone presses again: the press made together
  // is what must give each one a record. Without it, the quicker desks could take every record
  // before a slower thread's first claim is through.
  StartLine firstPressDone(static_cast<int>(desks.size()));
  std::vector<std::thread> threads;
  for (Desk& desk : desks)
    threads.emplace_back([&, host = "127.0.0.1:" + std::to_string(c.port(desk.node))] {
      Database db;
      const int connection = dbConnect(db, Text::ascii(host), BOOKAUDIT_DB_USER ""_gbk,
                                       BOOKAUDIT_DB_PASSWORD ""_gbk, BOOKAUDIT_DB_NAME ""_gbk);
      if (!connection) desk.failure = "no connection: " + dbLastConnectError(db).message;
      start.arriveAndWait();
      while (connection) {
        // The test cluster holds sql/history.sql alone: the program writes the claims' events.
        const ClaimOutcome out = claimNext(db, connection, HistoryWriter::Client, Text(), Text(),
                                           Text::ascii(kStamp), Text::ascii(kStale));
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
  int passedOver = 0;
  for (const Desk& desk : desks) {
    EXPECT_EQ(desk.failure, "");
    EXPECT_FALSE(desk.claimed.empty()) << "an operator on node " << desk.node << " got none";
    for (const std::string& did : desk.claimed) ++holders[did];
    passedOver += desk.passedOver;
  }
  EXPECT_EQ(holders.size(), static_cast<std::size_t>(kRecords));
  for (const auto& [did, count] : holders) EXPECT_EQ(count, 1) << "record " << did;
  // Each claim left exactly one event, whichever node took it, and every record is claimed.
  for (int node : {1, 2}) {
    SCOPED_TRACE(node);
    EXPECT_EQ(c.value(node, "SELECT COUNT(*) FROM book_history WHERE Action = 'claim'"),
              std::to_string(kRecords));
    EXPECT_EQ(c.value(node, "SELECT COUNT(DISTINCT Did) FROM book_history"),
              std::to_string(kRecords));
    EXPECT_EQ(c.value(node, "SELECT COUNT(*) FROM book WHERE Auditing = " +
                                hexLiteral(gbk("审核中")) + " AND Date = '" + kStamp + "'"),
              std::to_string(kRecords));
  }
  // The operators did meet: some claim lost a race and went on to the next record.
  RecordProperty("passed_over", passedOver);
}

}  // namespace
