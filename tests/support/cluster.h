#pragma once
#include <string>
#include <vector>

#include "support/test_server.h"

struct st_mysql;

// A throwaway MariaDB Galera cluster (scripts/dbcluster.sh): nodes 1 and 2 and an arbitrator,
// on loopback, in a fresh folder under $BOOKAUDIT_TEST_ROOT (or /tmp), with the schema and
// the compiled-in account. Started once per test program (testCluster()) and stopped when
// the program ends. Root access to each node goes over the node's socket, a new connection
// per call, so a killed node costs nothing but its own calls.
class TestCluster {
 public:
  TestCluster();
  ~TestCluster();
  TestCluster(const TestCluster&) = delete;
  TestCluster& operator=(const TestCluster&) = delete;

  bool start();
  void stop();
  bool up() const { return up_; }
  // Why the cluster is not up: what the start script said.
  const std::string& why() const { return why_; }

  int port(int node) const { return node == 1 ? port1_ : port2_; }
  // "127.0.0.1:P1,127.0.0.1:P2", or the given nodes in that order.
  std::string hostList(const std::vector<int>& nodes = {1, 2}) const;

  bool kill(int node);       // SIGKILL, as a crash would
  bool startNode(int node);  // back into the cluster; waits until it is ready
  // Cuts the node off from the others (it falls out of the primary component and answers
  // 1047), or lets it back in; waits until it is so.
  bool isolate(int node, bool on);

  // Holds back (or lets go) the node's applying of other nodes' commits: a root session of
  // the test holds FLUSH TABLES WITH READ LOCK there, which pauses the node's replication.
  bool pauseApplier(int node, bool on);

  // A root session of the caller's own on the node, kept open until it closes it
  // (mysql_close): for locks the test holds across the window's statements.
  st_mysql* session(int node);

  bool exec(int node, const std::string& sql);
  // A file of statements run as root on the node by the mariadb client (DELIMITER and all).
  bool runSqlFile(int node, const std::string& path);
  std::vector<TestServer::Row> rows(int node, const std::string& sql);
  std::string value(int node, const std::string& sql);
  // Waits (up to 10 s) until `node` has applied every commit `from` had made when asked
  // (wsrep_last_committed, the cluster's one count of commits); false when it did not.
  bool caughtUp(int node, int from);
  // The node whose triggers wrote the row of a table's auto-increment `id`: each node numbers
  // its inserts in a series of its own (offset and step, which Galera sets by the cluster's
  // members), so the id tells where the insert ran. 0 when neither node's series holds it.
  int nodeOfId(long long id);
  // The node's general query log: statements received after a mark.
  std::size_t logMark(int node) const;
  std::vector<std::string> queriesSince(int node, std::size_t mark) const;

 private:
  bool script(const std::string& args, std::string* out = nullptr);
  std::string dir_;
  std::string why_;
  bool up_ = false;
  int port1_ = 0, port2_ = 0;
  void* paused_ = nullptr;  // MYSQL* holding the lock of pauseApplier
};

// The cluster of this test program, started at its first use; a failed start is tried once
// only, and why() says what went wrong.
TestCluster& testCluster();
