// The watch on the shown record, as ten desks keep it: ten windows of the program, each showing
// a record of the million, over a history of a million events. Two figures: the server's CPU
// time while they watch, as a share of one core (their reads alone: the same desks with their
// watch stopped are the reference), and the delay from another session's COMMIT of a change of
// a shown record to that desk's bar (median and worst). Taken on one server, and on the two
// nodes of a Galera cluster (five desks on each, every change committed on the other node).
#include <mysql.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/window_definition.h"
#include "browser/controls.h"
#include "cluster_fill.h"
#include "editor/controls.h"
#include "figures.h"
#include "support/test_server.h"
#include "team/record_watch.h"
#include "toolkit/toolkit.h"

namespace {

constexpr int kDesks = 10;
constexpr long long kRecords = 1000000;
constexpr long long kEvents = 1000000;

// The CPU time so far (user and system), in seconds, of the process whose pid the file holds.
double cpuSecondsOf(const std::string& pidPath) {
  std::ifstream pidFile(pidPath);
  int pid = 0;
  pidFile >> pid;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The fields after the command's closing parenthesis: state is field 3, utime 14, stime 15.
  std::size_t at = line.rfind(')');
  if (at == std::string::npos) return 0;
  std::vector<std::string> fields;
  std::string field;
  for (std::size_t k = at + 2; k <= line.size(); ++k) {
    if (k == line.size() || line[k] == ' ') {
      fields.push_back(field);
      field.clear();
    } else {
      field += line[k];
    }
  }
  if (fields.size() < 13) return 0;
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  return (std::stod(fields[11]) + std::stod(fields[12])) / ticks;
}

// The servers' CPU seconds, each, over `seconds` of the desks' message loops.
std::vector<double> cpuOver(const std::vector<std::string>& pidPaths, int seconds) {
  std::vector<double> before;
  for (const std::string& p : pidPaths) before.push_back(cpuSecondsOf(p));
  waitUntil([] { return false; }, std::chrono::seconds(seconds));
  for (std::size_t k = 0; k < pidPaths.size(); ++k)
    before[k] = cpuSecondsOf(pidPaths[k]) - before[k];
  return before;
}

// A million events over the records, as a site's history after a while, in pieces of
// `piece` rows (a cluster replicates each as one write set).
std::vector<std::string> eventFills(long long records, long long have, long long piece) {
  std::vector<std::string> fills;
  for (long long from = have + 1; from <= kEvents; from += piece) {
    const long long to = std::min(kEvents, from + piece - 1);
    fills.push_back(
        "INSERT INTO book_history (Did, At, Operator, Node, Action, Field) SELECT 1 + (seq * "
        "7919) % " +
        std::to_string(records) +
        ", NOW(6) - INTERVAL seq SECOND, 'bench@%', 'n1', 'edit', 'BookName' FROM seq_" +
        std::to_string(from) + "_to_" + std::to_string(to));
  }
  return fills;
}

// Where the desks watch: the servers' pid files (their CPU is summed), the node each desk's
// connections go to (0: the process's default server), and a session that commits a change of
// desk k's record (autocommit: the statement's return is its COMMIT).
struct WatchSite {
  std::string name;  // the figures' prefix
  std::vector<std::string> pidPaths;
  std::function<int(int)> deskPort;
  std::function<MYSQL*(int)> writerFor;
  std::function<void()> whileWatching;  // before the desks close: what to show of them
};

// Ten desks as main makes one, each showing a record of the first page of its own, watching;
// the two figures taken and reported.
void measureWatches(const WatchSite& site, bool quick) {
  std::vector<std::unique_ptr<Desk>> desks;
  std::vector<int> dids;
  for (int k = 0; k < kDesks; ++k) {
    auto desk = std::make_unique<Desk>();
    desk->listingRun.settleBeforeReturning = true;
    createMainWindow(*desk);
    desk->window.setMessageBoxSeam([](const Text& text, int, const Text&) {
      std::fprintf(stderr, "message box: %s\n", text.c_str());
      return static_cast<int>(IdOk);
    });
    desk->window.raiseCreated();
    desk->window.setTicker(0, nullptr);
    if (!desk->team.on || desk->window.gridRowCount(kGrid) < kDesks)
      fail("a watching desk did not start with the team's features");
    // Its connections to its node: the window's now, the watch's second one when it first reads.
    if (const int port = site.deskPort(k)) {
      const ConnectSettings s = desk->connected;
      connectDesk(*desk, Text::ascii("127.0.0.1:" + std::to_string(port)), s.user, s.password,
                  s.database);
      if (desk->DbHandle == 0) fail("a watching desk could not connect to its node");
    }
    desk->window.gridSetCurrentRow(kGrid, 10 + k);
    dids.push_back(std::atoi(desk->window.controlText(kDidBox).c_str()));
    desks.push_back(std::move(desk));
  }
  const int seconds = quick ? 10 : 60;
  const std::vector<double> idle = cpuOver(site.pidPaths, seconds);
  for (auto& desk : desks) startRecordWatch(*desk);
  const std::vector<double> watching = cpuOver(site.pidPaths, seconds);
  double share = 0;
  for (std::size_t k = 0; k < idle.size(); ++k) {
    const double node = 100.0 * (watching[k] - idle[k]) / seconds;
    if (idle.size() > 1) std::printf("    node %zu: %.2f %% of one core\n", k + 1, node);
    share += node;
  }
  report({site.name + ": server CPU of 10 desks (% of one core)", share, 0, "%", 2, 1, true});

  // Another session's change of a shown record, at a random moment of the desks' reads: from
  // its COMMIT (the statement's return, autocommit) to that desk's bar.
  std::mt19937 pick(7);
  std::vector<double> delays;
  const int changes = quick ? 10 : 40;
  for (int n = 0; n < changes; ++n) {
    const int k = n % kDesks;
    Desk& desk = *desks[k];
    waitUntil([] { return false; }, std::chrono::milliseconds(pick() % 1500));
    const std::string change = "UPDATE book SET Translation = 'watch " + std::to_string(n) +
                               "' WHERE Did = " + std::to_string(dids[k]);
    if (mysql_query(site.writerFor(k), change.c_str()) != 0)
      fail("the change of a shown record failed");
    const auto committed = std::chrono::steady_clock::now();
    if (!waitUntil([&] { return desk.window.controlVisible(kChangeBar); },
                   std::chrono::seconds(10)))
      fail("a desk's bar did not tell the change within 10 s");
    delays.push_back(msSince(committed));
    showRecordAsNow(desk);
  }
  showSamples("delays (ms)", delays);
  double worst = 0;
  for (double d : delays) worst = std::max(worst, d);
  report({site.name + ": COMMIT to the bar, median (ms)", median(delays), 0, "ms", 2000, changes,
          true});
  report({site.name + ": COMMIT to the bar, worst (ms)", worst, 0, "ms", 2000, changes, true});
  if (site.whileWatching) site.whileWatching();
  for (auto& desk : desks) desk->window.destroyWindow();
}

}  // namespace

void watchFigures(Bench& b) {
  TestServer& db = *b.db;
  const long long events = std::atoll(db.value("SELECT COUNT(*) FROM book_history").c_str());
  for (const std::string& fill : eventFills(b.records, events, kEvents))
    if (!db.exec(fill)) fail("the history's events were not filled");
  // The bench's own desk watches too: stopped, so that the figures are the ten's.
  b.desk.window.setTicker(0, nullptr);
  measureWatches({"watch",
                  {db.dir() + "/server.pid"},
                  [](int) { return 0; },
                  [&b](int) { return b.raw.handle(); },
                  nullptr},
                 b.quick);
  startRecordWatch(b.desk);
}

void watchClusterFigures(bool quick) {
  TestCluster& c = testCluster();
  if (!c.up()) fail("the Galera cluster did not start: " + c.why());
  // The desks' start-up goes to node 1; the client library reads the port once, at its first
  // connection, which the fill's would otherwise make.
  setenv("MYSQL_TCP_PORT", std::to_string(c.port(1)).c_str(), 1);
  std::printf("filling book with %lld records and the history with %lld events on node 1 ...\n",
              kRecords, kEvents);
  std::fflush(stdout);
  const std::string filled = fillCluster(c, kRecords, BENCH_SOURCE_DIR "/sql/team.sql");
  if (!filled.empty()) fail(filled);
  for (const std::string& fill : eventFills(kRecords, 0, 100000))
    if (!c.exec(1, fill)) fail("the history's events were not filled");
  bool caughtUp = false;
  for (int i = 0; i < 30 && !caughtUp; ++i) caughtUp = c.caughtUp(2, 1);
  if (!caughtUp) fail("node 2 did not get the history's events");
  std::printf("server: MariaDB %s, two Galera nodes and an arbitrator\n",
              c.value(1, "SELECT VERSION()").c_str());
  // Five desks on each node; each change is committed on the other node, so that its delay
  // holds the replication and the watch's read that waits for it.
  MYSQL* writers[2] = {c.session(1), c.session(2)};
  if (!writers[0] || !writers[1]) fail("no session on a node for the changes");
  measureWatches({"watch, cluster",
                  {c.value(1, "SELECT @@pid_file"), c.value(2, "SELECT @@pid_file")},
                  [&c](int k) { return c.port(1 + k % 2); },
                  [&writers](int k) { return writers[(k + 1) % 2]; },
                  // The desks' connections by node: two a desk (the window's, the watch's), and
                  // the start-up's first ones on node 1.
                  [&c] {
                    for (int node = 1; node <= 2; ++node)
                      std::printf(
                          "    connections of the program's account on node %d: %s\n", node,
                          c.value(node,
                                  "SELECT COUNT(*) FROM information_schema.processlist WHERE "
                                  "User = '" +
                                      std::string(BOOKAUDIT_DB_USER) + "'")
                              .c_str());
                  }},
                 quick);
  mysql_close(writers[0]);
  mysql_close(writers[1]);
}
