/*
 * Runs a throwaway database cluster for tests. The constructor makes a scratch folder, a shell
 * script starts, stops, kills and restarts nodes in it, and every query opens a fresh root
 * connection over the node's socket and closes it afterwards. start must succeed before ports or
 * node calls mean anything. A single cluster per process is built lazily by testCluster and
 * destroyed at the end through a registered gtest environment, which stops it and removes the
 * folder unless BOOKAUDIT_KEEP_TEST_DIRS is set.
 */
#include "support/cluster.h"

#include <mysql.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

namespace {

// Takes the first line starting "DbName=" and drops those 7 characters, so "DbName=book" gives
// "book"; a missing file or line gives the empty string.
std::string readAccountName() {
  std::ifstream in(sourcePath("sql/account.conf"));
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("DbName=", 0) == 0) return line.substr(7);
  return {};
}

// Root on the node's socket, raw bytes, out of the general query log.
MYSQL* rootConnection(const std::string& dir, int node) {
  MYSQL* m = mysql_init(nullptr);
  if (!m) return nullptr;
  // The binary character set hands column bytes back unconverted, and the read timeout makes a
  // call to a stalled node give up after 10 seconds.
  mysql_options(m, MYSQL_SET_CHARSET_NAME, "binary");
  unsigned timeout = 10;
  mysql_options(m, MYSQL_OPT_READ_TIMEOUT, &timeout);
  const std::string socket = dir + "/n" + std::to_string(node) + "/sock";
  const char* user = std::getenv("USER");
  // Connects as root when the process runs as root, else as $USER, with no password, over the
  // node's Unix socket; multi-statement mode lets exec send several statements in one string.
  if (!mysql_real_connect(m, "localhost", geteuid() == 0 ? "root" : user, nullptr,
                          readAccountName().c_str(), 0, socket.c_str(), CLIENT_MULTI_STATEMENTS)) {
    std::fprintf(stderr, "cluster node %d: %s\n", node, mysql_error(m));
    mysql_close(m);
    return nullptr;
  }
  // Keeps this session out of the general query log, so queriesSince shows only what other
  // sessions sent; failure is ignored.
  mysql_query(m, "SET sql_log_off = 1");
  return m;
}

}  // namespace

TestCluster::TestCluster() {
  const char* root = std::getenv("BOOKAUDIT_TEST_ROOT");
  std::string tmpl = std::string(root && *root ? root : "/tmp") + "/bookaudit-cluster.XXXXXX";
  // On failure dir_ stays empty, and start then reports "no scratch folder".
  if (mkdtemp(tmpl.data())) dir_ = tmpl;
}

TestCluster::~TestCluster() {
  stop();
  if (!dir_.empty() && !std::getenv("BOOKAUDIT_KEEP_TEST_DIRS")) {
    int status;
    runCommand("rm -rf '" + dir_ + "'", &status);
  }
}

bool TestCluster::script(const std::string& args, std::string* out) {
  int status = 0;
  // stderr is merged into the output; success means exit status 0.
  const std::string said =
      runCommand("'" + sourcePath("scripts/dbcluster.sh") + "' " + args + " 2>&1", &status);
  if (out) *out = said;
  return status == 0;
}

bool TestCluster::start() {
  if (dir_.empty()) {
    why_ = "no scratch folder";
    return false;
  }
  std::string out;
  if (!script("start '" + dir_ + "'", &out)) {
    why_ = out.empty() ? "scripts/dbcluster.sh failed" : out;
    return false;
  }
  // The ports are read from the last non-empty line: for "starting\n41001 41002\n\n", trailing
  // newlines are skipped and parsing starts after the newline before "41001".
  const std::size_t last = out.find_last_not_of('\n');
  const std::size_t line = last == std::string::npos ? std::string::npos : out.rfind('\n', last);
  if (std::sscanf(out.c_str() + (line == std::string::npos ? 0 : line + 1), "%d %d", &port1_,
                  &port2_) != 2) {
    why_ = "the start script said no ports: " + out;
    return false;
  }
  up_ = true;
  return true;
}

void TestCluster::stop() {
  // Closing the session that holds the read lock releases it before the nodes are stopped.
  if (paused_) mysql_close(static_cast<MYSQL*>(paused_));
  paused_ = nullptr;
  if (!dir_.empty()) script("stop '" + dir_ + "'");
  up_ = false;
}

std::string TestCluster::hostList(const std::vector<int>& nodes) const {
  std::string list;
  for (int n : nodes)
    list += (list.empty() ? "" : ",") + std::string("127.0.0.1:") + std::to_string(port(n));
  return list;
}

bool TestCluster::kill(int node) {
  return script("kill '" + dir_ + "' " + std::to_string(node));
}

bool TestCluster::startNode(int node) {
  return script("node '" + dir_ + "' " + std::to_string(node));
}

bool TestCluster::isolate(int node, bool on) {
  if (!exec(node,
            std::string("SET GLOBAL wsrep_provider_options='gmcast.isolate=") + (on ? "1'" : "0'")))
    return false;
  const std::string want = on ? "OFF" : "ON";
  // Polls wsrep_ready every 100 ms, at most 300 times (about 30 s), until it reads OFF when cut
  // off or ON when let back in.
  for (int i = 0; i < 300; ++i) {
    auto r = rows(node, "SHOW STATUS LIKE 'wsrep_ready'");
    if (!r.empty() && r[0].size() == 2 && r[0][1] == want) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

bool TestCluster::pauseApplier(int node, bool on) {
  if (!on) {
    if (!paused_) return false;
    auto* m = static_cast<MYSQL*>(paused_);
    const bool ok = mysql_query(m, "UNLOCK TABLES") == 0;
    mysql_close(m);
    paused_ = nullptr;
    return ok;
  }
  // A single node can be paused at a time, and resuming without a pause fails.
  if (paused_) return false;
  MYSQL* m = rootConnection(dir_, node);
  if (!m) return false;
  if (mysql_query(m, "FLUSH TABLES WITH READ LOCK") != 0) {
    std::fprintf(stderr, "cluster node %d: %s\n", node, mysql_error(m));
    mysql_close(m);
    return false;
  }
  // The lock lasts as long as this connection stays open.
  paused_ = m;
  return true;
}

// The caller owns the connection and must close it.
st_mysql* TestCluster::session(int node) {
  return rootConnection(dir_, node);
}

bool TestCluster::exec(int node, const std::string& sql) {
  MYSQL* m = rootConnection(dir_, node);
  if (!m) return false;
  const bool ok = mysql_real_query(m, sql.data(), sql.size()) == 0;
  if (!ok) std::fprintf(stderr, "cluster node %d: %s\n", node, mysql_error(m));
  // Every result set is drained so nothing is left pending; ok reflects only whether the first
  // statement succeeded.
  do {
    if (MYSQL_RES* r = mysql_store_result(m)) mysql_free_result(r);
  } while (mysql_next_result(m) == 0);
  mysql_close(m);
  return ok;
}

bool TestCluster::runSqlFile(int node, const std::string& path) {
  return script("sql '" + dir_ + "' " + std::to_string(node) + " < '" + path + "'");
}

std::vector<TestServer::Row> TestCluster::rows(int node, const std::string& sql) {
  std::vector<TestServer::Row> out;
  MYSQL* m = rootConnection(dir_, node);
  if (!m) return out;
  if (mysql_real_query(m, sql.data(), sql.size()) == 0) {
    if (MYSQL_RES* r = mysql_store_result(m)) {
      const unsigned n = mysql_num_fields(r);
      while (MYSQL_ROW row = mysql_fetch_row(r)) {
        unsigned long* len = mysql_fetch_lengths(r);
        TestServer::Row values;
        // Lengths keep zero bytes inside a value, and SQL NULL becomes nullopt; a failed query
        // returns no rows, just like an empty result.
        for (unsigned i = 0; i < n; ++i)
          values.push_back(row[i] ? std::optional<std::string>(std::string(row[i], len[i]))
                                  : std::nullopt);
        out.push_back(std::move(values));
      }
      mysql_free_result(r);
    }
  } else {
    std::fprintf(stderr, "cluster node %d: %s\n", node, mysql_error(m));
  }
  mysql_close(m);
  return out;
}

std::string TestCluster::value(int node, const std::string& sql) {
  auto r = rows(node, sql);
  return r.empty() || r[0].empty() || !r[0][0] ? std::string() : *r[0][0];
}

bool TestCluster::caughtUp(int node, int from) {
  const auto committed = [this](int n) {
    const auto r = rows(n, "SHOW STATUS LIKE 'wsrep_last_committed'");
    // A missing or malformed status row gives -1: a down `from` fails at once, while a down `node`
    // is polled until the 10-second deadline.
    return r.size() == 1 && r[0].size() == 2 && r[0][1] ? std::atoll(r[0][1]->c_str()) : -1;
  };
  const long long want = committed(from);
  if (want < 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (committed(node) < want) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

int TestCluster::nodeOfId(long long id) {
  int found = 0;
  for (int node : {1, 2}) {
    const auto r =
        rows(node, "SELECT @@global.auto_increment_increment, @@global.auto_increment_offset");
    if (r.size() != 1 || r[0].size() != 2 || !r[0][0] || !r[0][1]) return 0;
    const long long step = std::atoll(r[0][0]->c_str());
    const long long offset = std::atoll(r[0][1]->c_str());
    // With step 2 and offsets 1 and 2, id 7 matches node 1 alone (7 % 2 == 1 % 2); with step 1 on
    // both nodes, every id matches both, so the answer is 0.
    if (step <= 0 || id % step != offset % step) continue;
    if (found) return 0;  // one series for both: the id tells nothing
    found = node;
  }
  return found;
}

std::size_t TestCluster::logMark(int node) const {
  struct stat st;
  const std::string path = dir_ + "/n" + std::to_string(node) + "/general.log";
  // The mark is the log's size in bytes, or 0 before the log exists, so reading then starts at the
  // beginning.
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
}

std::vector<std::string> TestCluster::queriesSince(int node, std::size_t mark) const {
  return generalLogQueries(dir_ + "/n" + std::to_string(node) + "/general.log", mark);
}

namespace {

std::unique_ptr<TestCluster>& processCluster() {
  // A function-local static builds the cluster at the first call, not during static
  // initialization.
  static std::unique_ptr<TestCluster> cluster;
  return cluster;
}

// Stops the program's cluster after the last test.
class ClusterEnvironment : public testing::Environment {
 public:
  void TearDown() override { processCluster().reset(); }
};

}  // namespace

TestCluster& testCluster() {
  auto& cluster = processCluster();
  if (!cluster) {
    // gtest owns the environment. After a failed start the cluster stays non-null, so later calls
    // return it without trying again.
    testing::AddGlobalTestEnvironment(new ClusterEnvironment);
    cluster = std::make_unique<TestCluster>();
    cluster->start();
  }
  return *cluster;
}
