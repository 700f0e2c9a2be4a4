// bookaudit-bench [OPTIONS]: the cost of the program against the raw client and against a peer
// built on Qt's SQL module, on a million records. Starts a throwaway MariaDB server
// (scripts/dbserver.sh), fills `book` from bench/fill.sql, serves a cover with
// bookaudit-coverserver and slow or stalled covers from its own HTTP server, then measures each
// figure beside its reference in the same run, the two taking turns, and prints medians.
//
//   --keep DIR      keep the server's folder in DIR and reuse its records on the next run
//   --quick         a few repetitions of each figure, to try the benchmark out
//   --runs N        N repetitions of each timed figure (under perf, say)
//   --only FIGURES  some of: startup,search,page,switch,cover,peer,slowcover,stallcover,memory
//                   (comma-separated); peersearch, peerpage, peerswitch: one of the peer's three
//   --samples       print every timed run, not only the medians
//   --pixmap-cache-kib K  an experiment, not the program as built: Qt's pixmap cache limited to
//                   K KiB in the program's processes (see bench/README.md)
//   --key-pause MS  the row switch figure pauses MS ms before each key instead of 3 ms, as an
//                   operator's keys come (see bench/README.md)
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QApplication>
#include <QPixmapCache>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QtGlobal>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/window_definition.h"
#include "browser/grid.h"
#include "browser/paging.h"
#include "browser/search.h"
#include "cover_raw.h"
#include "db/db.h"
#include "editor/cover.h"
#include "loopback/http_server.h"
#include "measure.h"
#include "peer.h"
#include "platform/gbk_codec.h"
#include "platform/toolkit.h"

extern char** environ;

namespace {

constexpr long long kRecords = 1000000;
constexpr int kDeepPage = 5000;
// Enough for the whole table (about 3.3 GB of rows), so that the deep page and the start-up
// probe measure the server's work and not the disk; a bigger redo log makes the fill quick.
constexpr const char* kBufferPool = "4294967296";
constexpr const char* kRedoLog = "1073741824";

// --- processes ---------------------------------------------------------------------------------

struct Child {
  pid_t pid = -1;
  int out = -1;  // its standard output
};

Child spawn(const std::vector<std::string>& args) {
  // Close-on-exec: a child gets its own pipe as standard output and no other child's.
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  Child c;
  if (posix_spawn(&c.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) c.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (c.pid < 0) {
    close(pipeFds[0]);
    return {};
  }
  c.out = pipeFds[0];
  return c;
}

std::string readLine(int fd) {
  std::string line;
  char ch;
  while (read(fd, &ch, 1) == 1 && ch != '\n') line += ch;
  return line;
}

// Runs a child to its end; its output, or nothing when it failed.
std::string runChild(const std::vector<std::string>& args) {
  Child c = spawn(args);
  if (c.pid < 0) return {};
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(c.out, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(c.out);
  int status = 0;
  waitpid(c.pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed (status %d)\n", args[0].c_str(), status);
    return {};
  }
  return out;
}

// "a=1 b=2" to {a: 1, b: 2}.
std::map<std::string, double> fields(const std::string& line) {
  std::map<std::string, double> out;
  std::istringstream in(line);
  std::string word;
  while (in >> word) {
    const size_t eq = word.find('=');
    if (eq != std::string::npos) out[word.substr(0, eq)] = std::atof(word.c_str() + eq + 1);
  }
  return out;
}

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

std::string workDir;    // temporary folder of this run
std::string serverDir;  // the database server's folder
bool keepServerDir = false;
pid_t coverServer = -1;
MYSQL* root = nullptr;

void cleanup() {
  if (root) mysql_close(root), root = nullptr;
  if (coverServer > 0) {
    kill(coverServer, SIGTERM);
    waitpid(coverServer, nullptr, 0);
    coverServer = -1;
  }
  if (!serverDir.empty()) {
    shell(shellQuoted(BENCH_SOURCE_DIR "/scripts/dbserver.sh") + " stop " + shellQuoted(serverDir));
    if (!keepServerDir) shell("rm -rf " + shellQuoted(serverDir));
    serverDir.clear();
  }
  if (!workDir.empty()) shell("rm -rf " + shellQuoted(workDir)), workDir.clear();
}

void onSignal(int) {
  cleanup();
  _exit(130);
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bookaudit-bench: %s\n", what.c_str());
  cleanup();
  std::exit(1);
}

// --- the database ------------------------------------------------------------------------------

bool rootQuery(const std::string& sql) {
  if (mysql_real_query(root, sql.data(), sql.size()) != 0) {
    std::fprintf(stderr, "root: %s: %s\n", sql.c_str(), mysql_error(root));
    return false;
  }
  if (MYSQL_RES* r = mysql_store_result(root)) mysql_free_result(r);
  return true;
}

std::string rootValue(const std::string& sql) {
  if (mysql_real_query(root, sql.data(), sql.size()) != 0) return {};
  MYSQL_RES* r = mysql_store_result(root);
  if (!r) return {};
  MYSQL_ROW row = mysql_fetch_row(r);
  std::string v = row && row[0] ? row[0] : "";
  mysql_free_result(r);
  return v;
}

void startDatabase() {
  const std::string out = shell(shellQuoted(BENCH_SOURCE_DIR "/scripts/dbserver.sh") + " start " +
                                shellQuoted(serverDir));
  const size_t last = out.find_last_not_of("\n");
  const size_t lineStart = out.rfind('\n', last);
  const int port = std::atoi(out.c_str() + (lineStart == std::string::npos ? 0 : lineStart + 1));
  if (port <= 0) fail("the database server did not start");
  // Before the client library initialises: it reads the port once (the program's connections
  // and the children's take it from here).
  setenv("MYSQL_TCP_PORT", std::to_string(port).c_str(), 1);

  root = mysql_init(nullptr);
  mysql_options(root, MYSQL_SET_CHARSET_NAME, "binary");
  // The server's administrator is the operating-system user who started it (socket login).
  const char* user = geteuid() == 0 ? "root" : std::getenv("USER");
  if (!mysql_real_connect(root, "localhost", user, nullptr, BOOKAUDIT_DB_NAME, 0,
                          (serverDir + "/sock").c_str(), 0))
    fail(std::string("root connection: ") + mysql_error(root));
  // A production server keeps no log of every statement.
  rootQuery("SET GLOBAL general_log = 0");
  rootQuery(std::string("SET GLOBAL innodb_buffer_pool_size = ") + kBufferPool);
  for (int i = 0; i < 600; ++i) {
    if (rootValue("SELECT @@innodb_buffer_pool_size") == kBufferPool) break;
    usleep(100000);
  }
}

void fillDatabase() {
  const std::string count = rootValue("SELECT COUNT(*) FROM book");
  if (count == std::to_string(kRecords)) {
    std::printf("book: %lld records kept from an earlier run\n", kRecords);
    return;
  }
  rootQuery(std::string("SET GLOBAL innodb_log_file_size = ") + kRedoLog);
  rootQuery("TRUNCATE TABLE book");
  std::printf("filling book with %lld records ...\n", kRecords);
  std::fflush(stdout);
  const auto t0 = std::chrono::steady_clock::now();
  shell(shellQuoted(BENCH_SOURCE_DIR "/scripts/dbserver.sh") + " sql " + shellQuoted(serverDir) +
        " < " + shellQuoted(BENCH_SOURCE_DIR "/bench/fill.sql"));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (rootValue("SELECT COUNT(*) FROM book") != std::to_string(kRecords))
    fail("the fill did not make " + std::to_string(kRecords) + " records");
  std::printf("book: %lld records in %.0f s, %s MB of rows\n", kRecords, seconds,
              rootValue("SELECT data_length DIV 1048576 FROM information_schema.tables "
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

// --- measuring ---------------------------------------------------------------------------------

double msSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Lets the message loop handle what an action left behind (repaints, deferred deletes), outside
// the timed part, as the window's loop does between two actions of the operator.
void settle() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
}

// Before every timed run, of the program or of the raw client: the message loop's leftovers
// handled, then a short pause, as between two clicks of an operator. Both start from the same
// state: on an idle machine (a virtual one above all) the first query after a pause pays for
// waking the server's thread, and a run right after another would not.
void rest() {
  settle();
  usleep(3000);
}

struct Pairs {
  std::vector<double> app, raw;
};
bool printSamples = false;

void showSamples(const char* what, const std::vector<double>& values) {
  if (!printSamples) return;
  std::printf("    %s:", what);
  for (double v : values) std::printf(" %.3g", v);
  std::printf("\n");
}

// n runs of each, taking turns (and changing who goes first), after `warm` untimed runs of each.
Pairs measurePairs(int n, int warm, const std::function<double()>& app,
                   const std::function<double()>& raw) {
  for (int i = 0; i < warm; ++i) rest(), app(), rest(), raw();
  Pairs p;
  for (int i = 0; i < n; ++i) {
    const bool appFirst = i % 2 == 0;
    rest();
    (appFirst ? p.app : p.raw).push_back(appFirst ? app() : raw());
    rest();
    (appFirst ? p.raw : p.app).push_back(appFirst ? raw() : app());
  }
  showSamples("bookaudit", p.app);
  showSamples("raw", p.raw);
  return p;
}

// One figure: the program's median beside the raw client's (raw 0: an absolute figure), and its
// limit: a ratio to raw, or an absolute ceiling in the figure's unit (0: no target). A ceiling
// may also stand beside a reference that is shown for comparison only.
struct Row {
  std::string figure;
  double app = 0, raw = 0;
  std::string unit;
  double limit = 0;
  int runs = 0;
  bool ceiling = false;
};
bool allMet = true;

void report(const Row& r) {
  std::string target, verdict;
  char buf[64];
  if (r.limit > 0) {
    const bool ratio = r.raw > 0 && !r.ceiling;
    const bool met = ratio ? r.app <= r.limit * r.raw : r.app < r.limit;
    std::snprintf(buf, sizeof buf, ratio ? "<= %.1fx" : "< %g %s", r.limit, r.unit.c_str());
    target = buf;
    verdict = met ? "met" : "MISSED";
    allMet = allMet && met;
  }
  std::string rawText, ratio;
  if (r.raw > 0) {
    std::snprintf(buf, sizeof buf, "%9.2f %s", r.raw, r.unit.c_str());
    rawText = buf;
    std::snprintf(buf, sizeof buf, "%.2fx", r.app / r.raw);
    ratio = buf;
  }
  std::printf("  %-46s %9.2f %-3s %13s %6s  %-9s %-6s n=%d\n", r.figure.c_str(), r.app,
              r.unit.c_str(), rawText.c_str(), ratio.c_str(), target.c_str(), verdict.c_str(),
              r.runs);
  std::fflush(stdout);
}

// --- the peer, the pictures ----------------------------------------------------------------------

// The message loop's work after an action: the layouts it asked for and the repaint of what it
// changed (the offscreen platform paints into memory, as it would into the window). One named
// function for each side, so that a profiler can tell their repaints apart
// (valgrind --toggle-collect='*drawProgram*'); each counts its own runs, which also keeps the
// compiler from folding the two into one.
volatile long programDraws = 0, peerDraws = 0;
[[gnu::noinline]] double drawProgram() {
  const auto t0 = std::chrono::steady_clock::now();
  settle();
  programDraws = programDraws + 1;
  return msSince(t0);
}
[[gnu::noinline]] double drawPeer() {
  const auto t0 = std::chrono::steady_clock::now();
  settle();
  peerDraws = peerDraws + 1;
  return msSince(t0);
}

// Counts the paint events of a widget, to make sure the timed repaint drew the grid.
class PaintCount : public QObject {
 public:
  explicit PaintCount(QWidget* w) { w->installEventFilter(this); }
  long count = 0;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++count;
    return QObject::eventFilter(o, e);
  }
};

// An action of each side, then its repaint, each timed: the program and the peer take turns
// (and change who goes first), after `warm` untimed turns of each.
struct Turns {
  std::vector<double> action, draw, total;
  void add(double a, double d) {
    action.push_back(a);
    draw.push_back(d);
    total.push_back(a + d);
  }
};
struct TurnPairs {
  Turns app, peer;
};

TurnPairs measureTurns(int n, int warm, const std::function<double()>& app,
                       const std::function<double()>& peer, PaintCount& appPaints,
                       PaintCount& peerPaints) {
  auto turn = [](const std::function<double()>& action, double (*draw)(), PaintCount& paints,
                 Turns* into) {
    rest();
    const double a = action();
    const long before = paints.count;
    const double d = draw();
    if (paints.count == before) fail("the repaint after an action drew no grid");
    if (into) into->add(a, d);
  };
  for (int i = 0; i < warm; ++i) {
    turn(app, drawProgram, appPaints, nullptr);
    turn(peer, drawPeer, peerPaints, nullptr);
  }
  TurnPairs p;
  for (int i = 0; i < n; ++i) {
    if (i % 2 == 0) {
      turn(app, drawProgram, appPaints, &p.app);
      turn(peer, drawPeer, peerPaints, &p.peer);
    } else {
      turn(peer, drawPeer, peerPaints, &p.peer);
      turn(app, drawProgram, appPaints, &p.app);
    }
  }
  showSamples("bookaudit", p.app.total);
  showSamples("peer", p.peer.total);
  return p;
}

constexpr const char* kPicture = "图片框1";

// Runs the message loop until 图片框1 shows a picture; false when the deadline came first. A
// picture handed over from another thread or a socket wakes the loop at once; the timer only
// bounds the wait.
bool waitForPicture(std::chrono::steady_clock::time_point deadline) {
  QTimer heartbeat;
  heartbeat.start(20);
  while (!pictureShown(kPicture)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// Runs the message loop until the condition holds or the time is up.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  QTimer heartbeat;
  heartbeat.start(5);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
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

// --- the figures ---------------------------------------------------------------------------------

// Timed runs of a kind of figure: under --quick, and in a full run.
struct RunCount {
  int quick, full;
};
constexpr RunCount kStartupRuns{3, 11}, kSearchRuns{11, 101}, kDeepRuns{3, 15},
    kSwitchRuns{198, 990}, kCoverRuns{11, 51};

// What every figure works with: the run's options and what the start of the run made ready.
struct Bench {
  bool quick = false;
  int runs = 0;      // --runs; 0: each figure's own number
  std::string only;  // --only, as ",a,b,": empty for every figure
  std::string pixmapCache;
  int keyPauseMs = 0;          // --key-pause; 0: the row switch rests as every figure does
  std::string jpeg, coverUrl;  // the cover, and its address on bookaudit-coverserver
  Text search, deepPage;       // the program's statements: the first page, page 5,000
  RawClient raw;
  double probeMiB = 0;  // the raw start-up probe's heap, once the start-up figure has taken it

  bool wanted(const std::string& figure) const {
    return only.empty() || only.find("," + figure + ",") != std::string::npos;
  }
  int count(RunCount c) const { return runs ? runs : quick ? c.quick : c.full; }
};

// The program's actions and the raw client's statements as the figures time them, each checked.
double programSearch() {
  const auto t0 = std::chrono::steady_clock::now();
  runSearch();
  const double ms = msSince(t0);
  if (gridRowCount(kGrid) != 100) fail("runSearch listed no records");
  return ms;
}

double programDeepPage() {
  currentPage = kDeepPage - 1;
  const auto t0 = std::chrono::steady_clock::now();
  showNextPage();
  const double ms = msSince(t0);
  if (currentPage != kDeepPage || gridRowCount(kGrid) != 100) fail("the deep page is empty");
  return ms;
}

double rawPage(RawClient& client, const std::string& statement, const char* failure) {
  const auto t0 = std::chrono::steady_clock::now();
  if (client.run(statement) != 100) fail(failure);
  return msSince(t0);
}

// The program against the raw client, taking turns: the two medians and the limit on their
// ratio.
void reportPairs(const std::string& figure, RunCount count, int warm, double limit, const Bench& b,
                 const std::function<double()>& app, const std::function<double()>& raw) {
  const int n = b.count(count);
  const Pairs p = measurePairs(n, warm, app, raw);
  report({figure, median(p.app), median(p.raw), "ms", limit, n});
}

// Start-up: process start to window shown, against process start to the last field read.
void startupFigure(Bench& b) {
  double probeHeap = 0;
  auto appRun = [] {
    const int64_t t0 = monotonicNs();
    const auto f = fields(runChild({BENCH_APP, "startup"}));
    if (!f.count("shown")) fail("bookaudit-bench-app startup failed");
    return (f.at("shown") - double(t0)) / 1e6;
  };
  auto rawRun = [&] {
    const int64_t t0 = monotonicNs();
    const auto f = fields(runChild({BENCH_RAWSTART, b.search}));
    if (!f.count("done") || f.at("rows") != 100) fail("bookaudit-bench-rawstart failed");
    probeHeap = f.at("probe_heap");
    return (f.at("done") - double(t0)) / 1e6;
  };
  reportPairs("start-up, 1,000,000 records", kStartupRuns, 1, 1.3, b, appRun, rawRun);
  b.probeMiB = probeHeap / 1048576.0;
}

// runSearch end to end: statement, grid fill of 100 rows, detail view (no cover).
void searchFigure(Bench& b) {
  reportPairs("runSearch (100 rows, detail view, no cover)", kSearchRuns, 5, 1.2, b, programSearch,
              [&] { return rawPage(b.raw, b.search, "the raw search failed"); });
}

// The next-page action deep in the table: from page 4,999 to page 5,000.
void deepPageFigure(Bench& b) {
  reportPairs("next page to page 5,000", kDeepRuns, 1, 1.2, b, programDeepPage,
              [&] { return rawPage(b.raw, b.deepPage, "the raw deep page failed"); });
}

// A row switch: an arrow key in the grid, which shows the next record (no cover).
void rowSwitchFigure(Bench& b) {
  const int n = b.count(kSwitchRuns);
  runSearch();
  settle();
  auto* grid = static_cast<QWidget*>(controlWidget(kGrid));
  grid->setFocus();
  std::vector<double> ms;
  for (int i = 0; i < n + 20; ++i) {
    const Qt::Key k = (i / 99) % 2 ? Qt::Key_Up : Qt::Key_Down;
    const int before = gridCurrentRow(kGrid);
    rest();
    if (b.keyPauseMs > 0) usleep(static_cast<useconds_t>(b.keyPauseMs) * 1000);
    const auto t0 = std::chrono::steady_clock::now();
    QTest::keyClick(grid, k);
    const double dt = msSince(t0);
    if (gridCurrentRow(kGrid) == before) fail("the arrow key moved no row");
    if (i >= 20) ms.push_back(dt);  // the first 20 warm up
  }
  showSamples("bookaudit", ms);
  report({"row switch (arrow key, detail view, no cover)", median(ms), 0, "ms", 1.0, n});
}

// fetchCoverPicture of a 600 x 800 JPEG, against a libcurl fetch and libjpeg decode.
void coverFigure(Bench& b) {
  RawFetcher fetcher;
  auto appRun = [&] {
    const auto t0 = std::chrono::steady_clock::now();
    fetchCoverPicture(b.coverUrl);
    // There on return while the fetch is synchronous; otherwise once it has arrived.
    if (!waitForPicture(t0 + std::chrono::seconds(10))) fail("fetchCoverPicture showed no picture");
    return msSince(t0);
  };
  auto rawRun = [&] {
    const auto t0 = std::chrono::steady_clock::now();
    const DecodedPicture picture = decodeJpeg(fetcher.get(b.coverUrl));
    const double ms = msSince(t0);
    if (picture.width != 600 || picture.height != 800) fail("the raw cover fetch failed");
    return ms;
  };
  reportPairs("fetchCoverPicture, 600x800 JPEG (" + std::to_string(b.jpeg.size() / 1024) + " KiB)",
              kCoverRuns, 3, 1.3, b, appRun, rawRun);
}

// The peer built on Qt's SQL module: the same search, deep page and row switch, each action
// and the repaint after it timed on both sides, taking turns.
// peer: all three; peersearch, peerpage, peerswitch: one each (for a profiler).
void peerFigures(Bench& b) {
  auto peerWanted = [&](const char* figure) {
    return b.wanted("peer") || b.wanted(std::string("peer") + figure);
  };
  std::string why;
  std::unique_ptr<SqlPeer> peer = makeSqlPeer(why);
  if (!peer) {
    std::printf("  %-46s %s\n", "Qt SQL peer: NOT TAKEN", why.c_str());
    allMet = false;
    return;
  }
  std::printf(
      "  against the Qt SQL peer (QSqlQueryModel + QTableView + QDataWidgetMapper, "
      "QMYSQL):\n");
  settle();
  auto* grid = static_cast<QWidget*>(controlWidget(kGrid));
  PaintCount appPaints(static_cast<QTableView*>(grid)->viewport());
  PaintCount peerPaints(static_cast<QTableView*>(peer->grid())->viewport());
  auto reportTurns = [&](const std::string& figure, const TurnPairs& p, double limit, int n) {
    report({figure + ": action", median(p.app.action), median(p.peer.action), "ms", limit, n});
    report({"  repaint after it", median(p.app.draw), median(p.peer.draw), "ms", 0, n});
    report({"  action + repaint", median(p.app.total), median(p.peer.total), "ms", limit, n});
  };
  // The peer's listing of a statement, which makes row 0 current.
  auto peerList = [&](const Text& statement, const HeaderSet& headers, const char* failure) {
    const auto t0 = std::chrono::steady_clock::now();
    const int rows = peer->list(statement, headers);
    const double ms = msSince(t0);
    if (rows != 100 || peer->currentRow() != 0) fail(failure);
    return ms;
  };

  if (peerWanted("search")) {
    const int n = b.count(kSearchRuns);
    auto peerRun = [&] { return peerList(b.search, searchHeaders, "the peer's search failed"); };
    const TurnPairs p = measureTurns(n, 5, programSearch, peerRun, appPaints, peerPaints);
    reportTurns("search", p, 0.8, n);
    // The server's and the wire's part of each: the raw client's search in the program's gbk
    // and in the peer's utf8mb4, where the server converts every value.
    RawClient rawUtf8;
    if (!rawUtf8.connect("utf8mb4")) fail("the raw client could not connect in utf8mb4");
    const std::string searchUtf8 = decodeGbk(b.search).toStdString();
    const Pairs r = measurePairs(
        n, 5, [&] { return rawPage(b.raw, b.search, "the raw search failed"); },
        [&] { return rawPage(rawUtf8, searchUtf8, "the raw search in utf8mb4 failed"); });
    std::printf(
        "    (the same search by the raw client: %.2f ms in gbk, %.2f ms in utf8mb4; "
        "%llu and %llu KB of values)\n",
        median(r.app), median(r.raw), b.raw.lastBytes() / 1000, rawUtf8.lastBytes() / 1000);
  }
  if (peerWanted("page")) {
    const int n = b.count(kDeepRuns);
    auto peerRun = [&] { return peerList(b.deepPage, pageHeaders, "the peer's deep page failed"); };
    const TurnPairs p = measureTurns(n, 1, programDeepPage, peerRun, appPaints, peerPaints);
    reportTurns("next page to page 5,000", p, 1.0, n);
  }
  if (peerWanted("switch")) {
    runSearch();
    if (peer->list(b.search, searchHeaders) != 100) fail("the peer's search failed");
    settle();
    auto* peerGrid = peer->grid();
    int appKeys = 0, peerKeys = 0;
    // One arrow key down the page and back up, each side on its own grid.
    auto keyRun = [](QWidget* g, int& keys, const std::function<int()>& row) {
      const Qt::Key k = (keys++ / 99) % 2 ? Qt::Key_Up : Qt::Key_Down;
      const int before = row();
      g->setFocus();
      const auto t0 = std::chrono::steady_clock::now();
      QTest::keyClick(g, k);
      const double ms = msSince(t0);
      if (row() == before) fail("the arrow key moved no row");
      return ms;
    };
    auto appRun = [&] { return keyRun(grid, appKeys, [] { return gridCurrentRow(kGrid); }); };
    auto peerRun = [&] {
      const double ms = keyRun(peerGrid, peerKeys, [&] { return peer->currentRow(); });
      if (peer->fieldText(1).empty()) fail("the peer's mapper showed no record");
      return ms;
    };
    const int n = b.count(kSwitchRuns) / 2;
    const TurnPairs p = measureTurns(n, 20, appRun, peerRun, appPaints, peerPaints);
    reportTurns("row switch", p, 0.8, n);
  }
  peer.reset();
  settle();
}

// Covers from a slow or stalled server: the row switch itself, and the time from the key until
// the picture is on show. The covers come from this process's own HTTP server; the records
// of the page get cover addresses on it in the grid (the table keeps none).
class CoverRig {
 public:
  explicit CoverRig(const std::string& jpeg) {
    covers_.setFallback([&jpeg](const HttpRequest& request) {
      if (request.target.rfind("/stall/", 0) == 0) return HttpReply::silent();
      HttpReply reply(200, jpeg, {"Content-Type: image/jpeg"});
      if (request.target.rfind("/slow/", 0) == 0) reply.delay = std::chrono::milliseconds(300);
      return reply;
    });
  }
  // A page without covers, then no server: nothing of these figures outlives them.
  ~CoverRig() {
    runSearch();
    settle();
  }

  // The records of a fresh first page, their cover addresses on the covers server by row.
  QWidget* pageWithCovers(const std::function<std::string(int)>& path) {
    runSearch();
    for (int r = 0; r < gridRowCount(kGrid); ++r) gridSetCell(kGrid, r, 12, covers_.url(path(r)));
    settle();
    auto* grid = static_cast<QWidget*>(controlWidget(kGrid));
    grid->setFocus();
    return grid;
  }

  // One arrow key down: its own time, and the time from the key until the picture is on show
  // (pictureMs stays untouched when no picture is wanted).
  double switchDown(QWidget* grid, double* pictureMs) {
    const int before = gridCurrentRow(kGrid);
    const auto t0 = std::chrono::steady_clock::now();
    QTest::keyClick(grid, Qt::Key_Down);
    const double ms = msSince(t0);
    if (gridCurrentRow(kGrid) != before + 1) fail("the arrow key moved no row");
    if (pictureMs) {
      if (!waitForPicture(t0 + kPictureDeadline))
        std::printf("  (a picture did not come within %lld s)\n",
                    static_cast<long long>(kPictureDeadline.count()));
      *pictureMs = msSince(t0);
    }
    return ms;
  }

  // The raw client's fetch and decode of the cover, for comparison: the transfer and libjpeg
  // without a window.
  double rawCover(const std::string& target) {
    const auto t0 = std::chrono::steady_clock::now();
    const DecodedPicture picture = decodeJpeg(fetcher_.get(covers_.url(target)));
    const double ms = msSince(t0);
    if (picture.width != 600) fail("the raw client's cover failed");
    return ms;
  }
  double rawSlowCover(int i) {
    rest();
    return rawCover("/slow/raw" + std::to_string(i) + ".jpg");
  }

  // What the picture costs once the server answers, each side's median: the slow figures'
  // targets allow the server's 300 ms on top of it.
  double allowance = 0, rawAllowance = 0;
  double pictureLimit() const { return std::round((300 + allowance) * 10) / 10; }
  // What the server's 300 ms cost each side beyond its own cover at once: the raw client shows
  // what waking up after the wait costs on this machine.
  void beyondTheWait(const std::vector<double>& pictureMs, const std::vector<double>& rawMs) {
    std::printf(
        "    (beyond 300 ms and its own cover at once: bookaudit %.2f ms, raw client %.2f ms)\n",
        median(pictureMs) - allowance - 300, median(rawMs) - rawAllowance - 300);
  }
  std::size_t requestCount() const { return covers_.requestCount(); }

 private:
  static constexpr std::chrono::seconds kPictureDeadline{10};
  HttpServer covers_;
  RawFetcher fetcher_;
};

// What the picture costs once the server answers: the same row switch with every cover coming
// at once from the same server, from the key until the picture is on show (the detail view,
// the fetch, the decode and the hand-over to the window, whichever thread does them).
void coverAtOnceFigure(const Bench& b, CoverRig& rig) {
  QWidget* grid = rig.pageWithCovers([](int r) { return "/now/" + std::to_string(r) + ".jpg"; });
  const int n = std::min(b.count({5, 21}), 90);
  std::vector<double> pictureMs, rawMs;
  for (int i = 0; i < n + 3; ++i) {
    rest();
    double picture = 0;
    rig.switchDown(grid, &picture);
    rest();
    const double raw = rig.rawCover("/now/raw.jpg");
    if (i >= 3) pictureMs.push_back(picture), rawMs.push_back(raw);  // 3 warm up
  }
  showSamples("picture", pictureMs);
  showSamples("raw", rawMs);
  rig.allowance = median(pictureMs);
  rig.rawAllowance = median(rawMs);
  report({"row switch, cover at once: picture on show", rig.allowance, median(rawMs), "ms", 0, n});
}

// (a) Every cover comes after 300 ms.
void slowCoverFigure(const Bench& b, CoverRig& rig) {
  QWidget* grid = rig.pageWithCovers([](int r) { return "/slow/" + std::to_string(r) + ".jpg"; });
  const int n = std::min(b.count({5, 21}), 90);
  std::vector<double> switchMs, pictureMs, rawMs;
  for (int i = 0; i < n + 2; ++i) {
    rest();
    double picture = 0;
    const double ms = rig.switchDown(grid, &picture);
    const double raw = rig.rawSlowCover(i);
    if (i >= 2) switchMs.push_back(ms), pictureMs.push_back(picture), rawMs.push_back(raw);
  }
  showSamples("switch", switchMs);
  showSamples("picture", pictureMs);
  showSamples("raw", rawMs);
  report({"row switch, cover server answers after 300 ms", median(switchMs), 0, "ms", 1.0, n});
  report({"  picture on show after the key", median(pictureMs), median(rawMs), "ms",
          rig.pictureLimit(), n, true});
  rig.beyondTheWait(pictureMs, rawMs);
}

// (b) Odd rows' covers stall (the server accepts and never answers), even rows' come after
// 300 ms: a key onto a stalled cover and, while that fetch is still on the wire, a key onto
// the next record. Bounded by time: while the fetch blocks the window, each stall costs the
// fetch's own limit.
void stalledCoverFigure(const Bench& b, CoverRig& rig) {
  QWidget* grid = rig.pageWithCovers(
      [](int r) { return (r % 2 ? "/stall/" : "/slow/") + std::to_string(r) + ".jpg"; });
  const int n = std::min(b.count({3, 21}), 45);
  const double budgetSeconds = b.quick ? 12 : 30;
  const auto start = std::chrono::steady_clock::now();
  std::vector<double> ontoMs, offMs, pictureMs, rawMs;
  for (int i = 0; i < n; ++i) {
    if (i >= 3 && msSince(start) > budgetSeconds * 1000) break;
    rest();
    const size_t requests = rig.requestCount();
    ontoMs.push_back(rig.switchDown(grid, nullptr));
    // The stalled request is on the wire before the operator moves on.
    waitUntil([&] { return rig.requestCount() > requests; }, std::chrono::seconds(2));
    rest();
    double picture = 0;
    offMs.push_back(rig.switchDown(grid, &picture));
    pictureMs.push_back(picture);
    rawMs.push_back(rig.rawSlowCover(1000 + i));
  }
  const int done = static_cast<int>(ontoMs.size());
  showSamples("onto the stall", ontoMs);
  showSamples("off it", offMs);
  showSamples("picture", pictureMs);
  showSamples("raw", rawMs);
  report({"row switch onto a stalled cover", median(ontoMs), 0, "ms", 1.0, done});
  report({"  row switch off it (next cover after 300 ms)", median(offMs), 0, "ms", 1.0, done});
  report({"  picture on show after that key", median(pictureMs), median(rawMs), "ms",
          rig.pictureLimit(), done, true});
  rig.beyondTheWait(pictureMs, rawMs);
}

// slowcover and stallcover: both measured against the cover at once.
void slowCoverFigures(Bench& b) {
  CoverRig rig(b.jpeg);
  coverAtOnceFigure(b, rig);
  if (b.wanted("slowcover")) slowCoverFigure(b, rig);
  if (b.wanted("stallcover")) stalledCoverFigure(b, rig);
}

// Memory of the program itself: after start-up, and over 1,000 page actions and 1,000 row
// switches (each run a fresh program).
void memoryFigure(Bench& b) {
  const int n = b.quick ? 1 : 3;
  std::vector<double> rss0, hwm0, growFirst, grow1, grow2, heap0, heapGrow;
  std::vector<std::string> args = {BENCH_APP, "memory"};
  if (!b.pixmapCache.empty()) args.insert(args.end(), {"--pixmap-cache-kib", b.pixmapCache});
  for (int i = 0; i < n; ++i) {
    const auto f = fields(runChild(args));
    if (!f.count("rss2") || f.at("rows") != 100) fail("bookaudit-bench-app memory failed");
    rss0.push_back(f.at("rss0") / 1024);
    hwm0.push_back(f.at("hwm0") / 1024);
    heap0.push_back(f.at("heap0") / 1048576);
    growFirst.push_back((f.at("rss_first10") - f.at("rss0")) / 1024);
    grow1.push_back((f.at("rss1") - f.at("rss0")) / 1024);
    grow2.push_back((f.at("rss2") - f.at("rss1")) / 1024);
    heapGrow.push_back((f.at("heap2") - f.at("heap0")) / 1048576);
  }
  report({"resident memory after start-up", median(rss0), 0, "MiB", 0, n});
  report({"  peak during start-up", median(hwm0), 0, "MiB", 0, n});
  report({"  heap in use after start-up", median(heap0), 0, "MiB", 0, n});
  report({"growth over 1,000 page actions", median(grow1), 0, "MiB", 0, n});
  report({"  of which over the first 10", median(growFirst), 0, "MiB", 0, n});
  report({"growth over 1,000 row switches", median(grow2), 0, "MiB", 0, n});
  std::vector<double> total;
  for (size_t i = 0; i < grow1.size(); ++i) total.push_back(grow1[i] + grow2[i]);
  report({"growth over the 2,000 actions", median(total), 0, "MiB", 1.0, n});
  report({"  heap growth over the 2,000 actions", median(heapGrow), 0, "MiB", 0, n});
  if (b.probeMiB == 0) {
    const auto f = fields(runChild({BENCH_RAWSTART, b.search}));
    b.probeMiB = f.count("probe_heap") ? f.at("probe_heap") / 1048576 : 0;
  }
  // Held to the end, the probe's rows would stay in the heap after start-up.
  const bool released = median(heap0) < b.probeMiB;
  allMet = allMet && released;
  std::printf("  %-46s %9.2f MiB %13s %6s  %-9s %s\n", "start-up probe's rows (raw client holds)",
              b.probeMiB, "", "", "released", released ? "met" : "MISSED");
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
    {{"peer", "peersearch", "peerpage", "peerswitch"}, peerFigures},
    {{"slowcover", "stallcover"}, slowCoverFigures},
    {{"memory"}, memoryFigure},
};

}  // namespace

int main(int argc, char** argv) {
  Bench b;
  std::string keep;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--quick")) {
      b.quick = true;
    } else if (!std::strcmp(argv[i], "--keep") && i + 1 < argc) {
      keep = argv[++i];
    } else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc && std::atoi(argv[i + 1]) > 0) {
      b.runs = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--only") && i + 1 < argc) {
      b.only = "," + std::string(argv[++i]) + ",";
    } else if (!std::strcmp(argv[i], "--samples")) {
      printSamples = true;
    } else if (!std::strcmp(argv[i], "--pixmap-cache-kib") && i + 1 < argc) {
      b.pixmapCache = argv[++i];
    } else if (!std::strcmp(argv[i], "--key-pause") && i + 1 < argc && std::atoi(argv[i + 1]) > 0) {
      b.keyPauseMs = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr,
                   "usage: %s [--keep DIR] [--quick] [--runs N] [--only FIGURES] [--samples] "
                   "[--pixmap-cache-kib K] [--key-pause MS]\n",
                   argv[0]);
      return 2;
    }
  }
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
  keepServerDir = !keep.empty();
  if (keepServerDir) {
    shell("mkdir -p " + shellQuoted(keep));
    serverDir = shell("cd " + shellQuoted(keep) + " && pwd");
    while (!serverDir.empty() && serverDir.back() == '\n') serverDir.pop_back();
  } else {
    serverDir = workDir + "/db";
  }

  utsname u{};
  uname(&u);
  const std::string cpu = firstLine("/proc/cpuinfo", "model name");
  std::printf("machine: %s, %ld cores, %s %s; load average %s\n",
              cpu.substr(cpu.find(':') + 2).c_str(), sysconf(_SC_NPROCESSORS_ONLN), u.sysname,
              u.release, loadAverage().c_str());

  startDatabase();
  fillDatabase();
  std::printf("server: MariaDB %s, buffer pool %s MiB; Qt %s (%s platform); build %s\n",
              rootValue("SELECT VERSION()").c_str(),
              std::to_string(std::atoll(kBufferPool) >> 20).c_str(), qVersion(),
              std::getenv("QT_QPA_PLATFORM"), BENCH_BUILD_TYPE);
  // The whole table into the buffer pool, as on a server that has been up for a while.
  rootValue("SELECT COUNT(*), SUM(LENGTH(Introduction)) FROM book");

  b.jpeg = makeCoverJpeg();
  b.coverUrl = startCoverServer(b.jpeg);

  QApplication app(argc, argv);
  if (!b.pixmapCache.empty()) {
    QPixmapCache::setCacheLimit(std::atoi(b.pixmapCache.c_str()));
    std::printf("experiment: pixmap cache limited to %s KiB\n", b.pixmapCache.c_str());
  }
  createMainWindow();
  setMessageBoxSeam([](const Text& text, int, const Text&) {
    std::fprintf(stderr, "message box: %s\n", text.c_str());
    return static_cast<int>(IdOk);
  });
  // The program's start-up, here only to reach its state: connection, first search.
  raiseCreated();
  showWindow();
  settle();
  if (DbHandle == 0 || gridRowCount(kGrid) != 100) fail("the program's start-up found no records");
  b.search = searchStatement();
  currentPage = kDeepPage;
  b.deepPage = pageStatement();
  currentPage = 0;

  if (!b.raw.connect()) fail("the raw client could not connect");

  std::printf("\n  %-46s %13s %13s %6s  %-9s %-6s\n", "figure (median of n)", "bookaudit",
              "raw client", "ratio", "target", "");
  for (const Figure& figure : kFigures) {
    bool picked = false;
    for (const std::string& name : figure.names) picked = picked || b.wanted(name);
    if (picked) figure.measure(b);
  }

  std::printf("\n%s; load average at the end: %s\n", allMet ? "every target met" : "targets MISSED",
              loadAverage().c_str());
  destroyWindow();
  cleanup();
  return 0;
}
