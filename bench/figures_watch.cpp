// The watch on the shown record, as ten desks keep it: ten windows of the program, each showing
// a record of the million, over a history of a million events. Two figures: the server's CPU
// time while they watch, as a share of one core (their reads alone: the same desks with their
// watch stopped are the reference), and the delay from another session's COMMIT of a change of
// a shown record to that desk's bar (median and worst).
#include <mysql.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/window_definition.h"
#include "browser/controls.h"
#include "editor/controls.h"
#include "figures.h"
#include "support/test_server.h"
#include "team/record_watch.h"
#include "toolkit/toolkit.h"

namespace {

constexpr int kDesks = 10;
constexpr long long kEvents = 1000000;

// The server's CPU time so far (user and system), in seconds.
double serverCpuSeconds(const TestServer& db) {
  std::ifstream pidFile(db.dir() + "/server.pid");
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

// The server's CPU seconds over `seconds` of the desks' message loops.
double cpuOver(const TestServer& db, int seconds) {
  const double before = serverCpuSeconds(db);
  waitUntil([] { return false; }, std::chrono::seconds(seconds));
  return serverCpuSeconds(db) - before;
}

}  // namespace

void watchFigures(Bench& b) {
  TestServer& db = *b.db;
  // A million events over the records, as a site's history after a while.
  const long long events = std::atoll(db.value("SELECT COUNT(*) FROM book_history").c_str());
  if (events < kEvents &&
      !db.exec(
          "INSERT INTO book_history (Did, At, Operator, Node, Action, Field) SELECT 1 + "
          "(seq * 7919) % " +
          std::to_string(b.records) +
          ", NOW(6) - INTERVAL seq SECOND, 'bench@%', 'n1', 'edit', 'BookName' FROM seq_1_to_" +
          std::to_string(kEvents - events)))
    fail("the history's events were not filled");

  // Ten desks as main makes one, each showing a record of the first page of its own.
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
    if (!desk->team.on || desk->window.gridRowCount(kGrid) < kDesks)
      fail("a watching desk did not start with the team's features");
    desk->window.gridSetCurrentRow(kGrid, 10 + k);
    dids.push_back(std::atoi(desk->window.controlText(kDidBox).c_str()));
    desks.push_back(std::move(desk));
  }
  // The bench's own desk watches too: stopped, so that the figures are the ten's.
  b.desk.window.setTicker(0, nullptr);
  const int seconds = b.quick ? 10 : 60;
  for (auto& desk : desks) desk->window.setTicker(0, nullptr);
  const double idle = cpuOver(db, seconds);
  for (auto& desk : desks) startRecordWatch(*desk);
  const double watching = cpuOver(db, seconds);
  report({"watch: server CPU of 10 desks (% of one core)", 100.0 * (watching - idle) / seconds, 0,
          "%", 2, 1, true});

  // Another session's change of a shown record, at a random moment of the desks' reads: from
  // its COMMIT (the statement's return, autocommit) to that desk's bar.
  MYSQL* writer = b.raw.handle();
  std::mt19937 pick(7);
  std::vector<double> delays;
  const int changes = b.quick ? 10 : 40;
  for (int n = 0; n < changes; ++n) {
    const int k = n % kDesks;
    Desk& desk = *desks[k];
    waitUntil([] { return false; }, std::chrono::milliseconds(pick() % 1500));
    const std::string change = "UPDATE book SET Translation = 'watch " + std::to_string(n) +
                               "' WHERE Did = " + std::to_string(dids[k]);
    if (mysql_query(writer, change.c_str()) != 0) fail("the change of a shown record failed");
    const auto committed = std::chrono::steady_clock::now();
    if (!waitUntil([&] { return desk.window.controlVisible(kChangeBar); },
                   std::chrono::seconds(10)))
      fail("a desk's bar did not tell the change within 10 s");
    delays.push_back(msSince(committed));
    showRecordAsNow(desk);
  }
  double worst = 0;
  for (double d : delays) worst = std::max(worst, d);
  report({"watch: COMMIT to the bar, median (ms)", median(delays), 0, "ms", 2000, changes, true});
  report({"watch: COMMIT to the bar, worst (ms)", worst, 0, "ms", 2000, changes, true});
  for (auto& desk : desks) desk->window.destroyWindow();
  startRecordWatch(b.desk);
}
