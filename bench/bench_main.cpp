// bookaudit-bench [OPTIONS]: the cost of the program against the raw client and against a peer
// built on Qt's SQL module, on a million records. Starts a throwaway MariaDB server
// (the tests' TestServer), fills `book` from bench/fill.sql, serves a cover with
// bookaudit-coverserver and slow or stalled covers from its own HTTP server, then measures each
// figure beside its reference in the same run, the two taking turns, and prints medians.
//
//   --keep DIR      keep the server's folder in DIR and reuse its records on the next run
//   --quick         a few repetitions of each figure, to try the benchmark out
//   --runs N        N repetitions of each timed figure (under perf, say)
//   --only FIGURES  some of: startup,search,page,switch,cover,claim,write,waitkey,peer,slowcover,
//                   stallcover,memory,...
//                   (comma-separated); peersearch, peerpage, peerswitch: one of the peer's three
//   --samples       print every timed run, not only the medians
//   --pixmap-cache-kib K  an experiment, not the program as built: Qt's pixmap cache limited to
//                   K KiB in the program's processes (see bench/README.md)
//   --key-pause MS  the row switch figure pauses MS ms before each key instead of 3 ms, as an
//                   operator's keys come (see bench/README.md)
//   --scale 10m     ten million records of the few columns the scale figures read, in a folder
//                   of their own (--keep): the scale figures alone unless --only names others
//   --cluster       the watch's figures alone, on the tests' two-node Galera cluster (five
//                   desks on each node) over a million records of the team's columns
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QApplication>
#include <QPixmapCache>
#include <QtGlobal>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/window_definition.h"
#include "browser/grid.h"
#include "browser/paging.h"
#include "browser/search.h"
#include "core/db/db.h"
#include "core/text/gbk.h"
#include "cover_raw.h"
#include "figures.h"
#include "support/test_server.h"
#include "toolkit/toolkit.h"

namespace {

constexpr long long kRecords = 1000000;
constexpr long long kScaleRecords = 10000000;

// Enough for the whole table (about 3.3 GB of rows), so that the deep page and the start-up
// probe measure the server's work and not the disk; a bigger redo log makes the fill quick.
constexpr const char* kBufferPool = "4294967296";
constexpr const char* kRedoLog = "1073741824";

std::string shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  if (pclose(p) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
  return out;
}

std::string shellQuoted(const std::string& s) {
  return "'" + s + "'";
}

// --- what the run owns, released at exit and on Ctrl-C -------------------------------------------

std::string workDir;  // temporary folder of this run
std::unique_ptr<TestServer> server;
pid_t coverServer = -1;

void onSignal(int) {
  cleanup();
  _exit(130);
}

// --- the database ------------------------------------------------------------------------------

// The throwaway server of the tests, with their schema; in `keep` when given, reused there.
void startDatabase(const std::string& keep) {
  server = std::make_unique<TestServer>("gbk", keep);
  if (server->dir().empty() || !server->start()) fail("the database server did not start");
  // A production server keeps no log of every statement.
  server->exec("SET GLOBAL general_log = 0");
  server->exec(std::string("SET GLOBAL innodb_buffer_pool_size = ") + kBufferPool);
  for (int i = 0; i < 600; ++i) {
    if (server->value("SELECT @@innodb_buffer_pool_size") == kBufferPool) break;
    usleep(100000);
  }
}

std::string hexOf(const Text& t) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "X'";
  for (unsigned char c : t.bytes()) out += kHex[c >> 4], out += kHex[c & 15];
  return out + "'";
}

// Ten million records of the columns that the scale figures read or sort by (Did, Auditing,
// Date, ISBN, BookName; the rest NULL), with fill.sql's audit states and ISBN-13s from the same
// hash, in pieces of a million rows so that no one transaction grows large.
bool fillScale(long long records) {
  const std::string states = hexOf(gbk("未审核")) + ", " + hexOf(gbk("审核中")) + ", " +
                             hexOf(gbk("未通过")) + ", " + hexOf(gbk("已审核")) + ", " +
                             hexOf(gbk("已失效")) + ", " + hexOf(gbk("已修改"));
  for (long long from = 1; from <= records; from += 1000000) {
    const long long to = std::min(records, from + 999999);
    const std::string sql =
        "INSERT INTO book (Auditing, Did, BookName, ISBN, Date) SELECT ELT(st, " + states +
        "), n, CONCAT(" + hexOf(gbk("书名")) +
        ", n), CONCAT('978-7-', LPAD(i DIV 10000, 4, '0'), '-', LPAD(i % 10000, 4, '0'), '-', "
        "(10 - (59 + i DIV 10000000 % 10 + 3 * (i DIV 1000000 % 10) + i DIV 100000 % 10 + 3 * "
        "(i DIV 10000 % 10) + i DIV 1000 % 10 + 3 * (i DIV 100 % 10) + i DIV 10 % 10 + 3 * (i % "
        "10)) % 10) % 10), IF(st = 1, '', DATE_FORMAT(TIMESTAMP '2012-01-01 00:00:00' + INTERVAL "
        "(n * 30 + h % 30) SECOND, '%Y-%m-%d %H:%i:%s')) FROM (SELECT seq AS n, h, (seq * "
        "27182817 + 31415926) % 100000000 AS i, CASE WHEN h % 100 < 15 THEN 1 WHEN h % 100 < 20 "
        "THEN 2 WHEN h % 100 < 30 THEN 3 WHEN h % 100 < 88 THEN 4 WHEN h % 100 < 94 THEN 5 ELSE "
        "6 END AS st FROM (SELECT seq, CRC32(seq) AS h FROM seq_" +
        std::to_string(from) + "_to_" + std::to_string(to) + ") AS hashed) AS g";
    if (!server->exec(sql)) return false;
  }
  return true;
}

void fillDatabase(long long records) {
  const std::string count = server->value("SELECT COUNT(*) FROM book");
  if (count == std::to_string(records)) {
    std::printf("book: %lld records kept from an earlier run\n", records);
    return;
  }
  // A kept folder of the other size (or a run cut short) is not refilled over: a fill of ten
  // million takes minutes.
  if (count != "0")
    fail("book holds " + count + " records, not " + std::to_string(records) +
         ": remove the folder, or name another with --keep");
  server->exec(std::string("SET GLOBAL innodb_log_file_size = ") + kRedoLog);
  std::printf("filling book with %lld records ...\n", records);
  std::fflush(stdout);
  const auto t0 = std::chrono::steady_clock::now();
  // The records are there before the team's rules, as at a site that installs sql/team.sql on
  // its table: with its insert trigger each record would add 16 events (the whole record,
  // introduction included) to the history.
  server->exec("DROP TRIGGER IF EXISTS book_history_insert");
  if (records == kRecords)
    server->runSqlFile(BENCH_SOURCE_DIR "/bench/fill.sql");
  else
    fillScale(records);
  if (!server->runSqlFile(BENCH_SOURCE_DIR "/sql/team.sql")) fail("sql/team.sql did not run");
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (server->value("SELECT COUNT(*) FROM book") != std::to_string(records))
    fail("the fill did not make " + std::to_string(records) + " records");
  std::printf("book: %lld records in %.0f s, %s MB of rows\n", records, seconds,
              server
                  ->value("SELECT data_length DIV 1048576 FROM information_schema.tables "
                          "WHERE table_name = 'book'")
                  .c_str());
}

// --- the cover server --------------------------------------------------------------------------

std::string startCoverServer(const std::string& jpeg) {
  const std::string dir = workDir + "/covers";
  mkdir(dir.c_str(), 0755);
  mkdir((dir + "/Cover").c_str(), 0755);
  std::ofstream(dir + "/Cover/bench.jpg", std::ios::binary) << jpeg;
  Child c = spawn({BENCH_COVERSERVER, dir, "0"});
  if (c.pid < 0) fail("the cover server did not start");
  coverServer = c.pid;
  // "serving DIR at http://127.0.0.1:PORT/"
  const std::string line = readLine(c.out);
  close(c.out);
  const size_t at = line.rfind("http://");
  if (at == std::string::npos) fail("the cover server said: " + line);
  std::string base = line.substr(at);
  if (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/Cover/bench.jpg";
}

std::string firstLine(const std::string& path, const std::string& key) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line))
    if (key.empty() || line.rfind(key, 0) == 0) return line;
  return {};
}

std::string loadAverage() {
  std::string l = firstLine("/proc/loadavg", "");
  // "0.52 0.58 0.59 1/123 4567": the three averages
  size_t cut = 0;
  for (int i = 0; i < 3 && cut != std::string::npos; ++i) cut = l.find(' ', cut + 1);
  return l.substr(0, cut);
}

// Every figure, in the order of the report: the names --only knows it by (any of them picks
// it), and what measures and reports it.
struct Figure {
  std::vector<std::string> names;
  void (*measure)(Bench&);
};
const Figure kFigures[] = {
    {{"startup"}, startupFigure},
    {{"search"}, searchFigure},
    {{"page"}, deepPageFigure},
    {{"switch"}, rowSwitchFigure},
    {{"cover"}, coverFigure},
    {{"claim"}, claimFigure},
    {{"write"}, teamWriteFigures},
    {{"waitkey"}, waitingKeyFigures},
    {{"peer", "peersearch", "peerpage", "peerswitch"}, peerFigures},
    {{"slowcover", "stallcover"}, slowCoverFigures},
    {{"memory"}, memoryFigure},
    {{"introduction"}, longIntroductionFigure},
    {{"animation"}, animatedCoverFigure},
    {{"startuppeak"}, startupPeakFigure},
    {{"scale"}, scaleFigures},
    {{"scalekey"}, scaleKeyFigure},
    {{"watch"}, watchFigures},
};

}  // namespace

void cleanup() {
  if (coverServer > 0) {
    kill(coverServer, SIGTERM);
    waitpid(coverServer, nullptr, 0);
    coverServer = -1;
  }
  server.reset();  // stopped; its folder removed unless --keep
  if (!workDir.empty()) shell("rm -rf " + shellQuoted(workDir)), workDir.clear();
}

int main(int argc, char** argv) {
  Bench b;
  std::string keep;
  long long records = kRecords;
  bool cluster = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--quick")) {
      b.quick = true;
    } else if (!std::strcmp(argv[i], "--keep") && i + 1 < argc) {
      keep = argv[++i];
    } else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc && std::atoi(argv[i + 1]) > 0) {
      b.runs = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--only") && i + 1 < argc) {
      b.only = "," + std::string(argv[++i]) + ",";
    } else if (!std::strcmp(argv[i], "--scale") && i + 1 < argc &&
               !std::strcmp(argv[i + 1], "10m")) {
      records = kScaleRecords;
      ++i;
    } else if (!std::strcmp(argv[i], "--cluster")) {
      cluster = true;
    } else if (!std::strcmp(argv[i], "--samples")) {
      printSamples = true;
    } else if (!std::strcmp(argv[i], "--pixmap-cache-kib") && i + 1 < argc) {
      b.pixmapCache = argv[++i];
    } else if (!std::strcmp(argv[i], "--key-pause") && i + 1 < argc && std::atoi(argv[i + 1]) > 0) {
      b.keyPauseMs = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr,
                   "usage: %s [--keep DIR] [--quick] [--runs N] [--only FIGURES] [--samples] "
                   "[--pixmap-cache-kib K] [--key-pause MS] [--scale 10m] [--cluster]\n",
                   argv[0]);
      return 2;
    }
  }
  // The other figures need whole records, which the ten million do not have.
  if (records == kScaleRecords && b.only.empty()) b.only = ",scale,";
  b.records = records;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);

  char tmpl[] = "/tmp/bookaudit-bench.XXXXXX";
  if (!mkdtemp(tmpl)) fail("no temporary folder");
  workDir = tmpl;
  if (!std::getenv("XDG_RUNTIME_DIR")) {
    // Qt wants one (and complains without it); the run's own will do.
    const std::string runtime = workDir + "/runtime";
    mkdir(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  }
  utsname u{};
  uname(&u);
  const std::string cpu = firstLine("/proc/cpuinfo", "model name");
  std::printf("machine: %s, %ld cores, %s %s; load average %s\n",
              cpu.substr(cpu.find(':') + 2).c_str(), sysconf(_SC_NPROCESSORS_ONLN), u.sysname,
              u.release, loadAverage().c_str());

  if (cluster) {
    // The cluster is the tests' own, started and filled afresh: --keep and --only do not apply.
    QApplication app(argc, argv);
    std::printf("\n  %-46s %13s %13s %6s  %-9s %-6s\n", "figure (median of n)", "bookaudit", "", "",
                "target", "");
    watchClusterFigures(b.quick);
    std::printf("\n%s; load average at the end: %s\n",
                allMet ? "every target met" : "targets MISSED", loadAverage().c_str());
    cleanup();
    return 0;
  }
  startDatabase(keep);
  fillDatabase(records);
  std::printf("server: MariaDB %s, buffer pool %s MiB; Qt %s (%s platform); build %s\n",
              server->value("SELECT VERSION()").c_str(),
              std::to_string(std::atoll(kBufferPool) >> 20).c_str(), qVersion(),
              std::getenv("QT_QPA_PLATFORM"), BENCH_BUILD_TYPE);
  // The whole table into the buffer pool, as on a server that has been up for a while.
  server->value("SELECT COUNT(*), SUM(LENGTH(Introduction)) FROM book");

  b.jpeg = makeCoverJpeg();
  b.coverUrl = startCoverServer(b.jpeg);

  QApplication app(argc, argv);
  if (!b.pixmapCache.empty()) {
    QPixmapCache::setCacheLimit(std::atoi(b.pixmapCache.c_str()));
    std::printf("experiment: pixmap cache limited to %s KiB\n", b.pixmapCache.c_str());
  }
  Desk& desk = b.desk;
  // A figure times a listing to its shown result: each listing action returns once it is shown.
  desk.listingRun.settleBeforeReturning = true;
  createMainWindow(desk);
  desk.window.setMessageBoxSeam([](const Text& text, int, const Text&) {
    std::fprintf(stderr, "message box: %s\n", text.c_str());
    return static_cast<int>(IdOk);
  });
  // The program's start-up, here only to reach its state: connection, first search.
  desk.window.raiseCreated();
  desk.window.showWindow();
  settle();
  if (desk.DbHandle == 0 || desk.window.gridRowCount(kGrid) != 100)
    fail("the program's start-up found no records");
  b.search = searchStatement(desk);
  desk.listed.currentPage = kDeepPage;
  b.deepPage = pageStatement(desk);
  desk.listed.currentPage = 0;

  if (!b.raw.connect()) fail("the raw client could not connect");
  b.db = server.get();

  std::printf("\n  %-46s %13s %13s %6s  %-9s %-6s\n", "figure (median of n)", "bookaudit",
              "raw client", "ratio", "target", "");
  for (const Figure& figure : kFigures) {
    bool picked = false;
    for (const std::string& name : figure.names) picked = picked || b.wanted(name);
    if (picked) figure.measure(b);
  }

  std::printf("\n%s; load average at the end: %s\n", allMet ? "every target met" : "targets MISSED",
              loadAverage().c_str());
  desk.window.destroyWindow();
  cleanup();
  return 0;
}
