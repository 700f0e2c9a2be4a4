#pragma once
// What every figure of the benchmark works with: its child processes, its timing in turns, its
// report lines, and the run's options and statements (Bench).
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/text/text.h"
#include "desk/desk.h"
#include "measure.h"

inline constexpr int kDeepPage = 5000;
inline constexpr const char* kPicture = "图片框1";

// --- processes ---------------------------------------------------------------------------------

struct Child {
  pid_t pid = -1;
  int out = -1;  // its standard output
};
Child spawn(const std::vector<std::string>& args);
std::string readLine(int fd);
// Runs a child to its end; its output, or nothing when it failed.
std::string runChild(const std::vector<std::string>& args);
// "a=1 b=2" to {a: 1, b: 2}.
std::map<std::string, double> fields(const std::string& line);

// Releases what the run owns (the driver's): at exit, on Ctrl-C and on failure.
void cleanup();
[[noreturn]] void fail(const std::string& what);

// --- measuring ---------------------------------------------------------------------------------

double msSince(std::chrono::steady_clock::time_point t0);
// Lets the message loop handle what an action left behind (repaints, deferred deletes), outside
// the timed part, as the window's loop does between two actions of the operator.
void settle();
// Before every timed run, of the program or of the raw client: the message loop's leftovers
// handled, then a short pause, as between two clicks of an operator. Both start from the same
// state: on an idle machine (a virtual one above all) the first query after a pause pays for
// waking the server's thread, and a run right after another would not.
void rest();

struct Pairs {
  std::vector<double> app, raw;
};
extern bool printSamples;  // --samples
void showSamples(const char* what, const std::vector<double>& values);
// n runs of each, taking turns (and changing who goes first), after `warm` untimed runs of each.
Pairs measurePairs(int n, int warm, const std::function<double()>& app,
                   const std::function<double()>& raw);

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
extern bool allMet;  // every target so far
void report(const Row& r);

// Runs the message loop until 图片框1 shows a picture; false when the deadline came first.
bool waitForPicture(Desk& desk, std::chrono::steady_clock::time_point deadline);
// Runs the message loop until the condition holds or the time is up.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit);

// --- the run -----------------------------------------------------------------------------------

// Timed runs of a kind of figure: under --quick, and in a full run.
struct RunCount {
  int quick, full;
};
inline constexpr RunCount kStartupRuns{3, 11}, kSearchRuns{11, 101}, kDeepRuns{3, 15},
    kSwitchRuns{198, 990}, kCoverRuns{11, 51}, kClaimRuns{11, 51}, kScaleRuns{3, 7};

class TestServer;

// What every figure works with: the run's options and what the start of the run made ready.
struct Bench {
  bool quick = false;
  int runs = 0;      // --runs; 0: each figure's own number
  std::string only;  // --only, as ",a,b,": empty for every figure
  std::string pixmapCache;
  int keyPauseMs = 0;          // --key-pause; 0: the row switch rests as every figure does
  std::string jpeg, coverUrl;  // the cover, and its address on bookaudit-coverserver
  Text search, deepPage;       // the program's statements: the first page, page 5,000
  long long records = 0;       // in the table: 1,000,000, or 10,000,000 with --scale 10m
  RawClient raw;
  double probeMiB = 0;       // the raw start-up probe's heap, once the start-up figure has taken it
  TestServer* db = nullptr;  // the server of the run, as root
  Desk desk;                 // the program's, as main builds it

  bool wanted(const std::string& figure) const {
    return only.empty() || only.find("," + figure + ",") != std::string::npos;
  }
  int count(RunCount c) const { return runs ? runs : quick ? c.quick : c.full; }
};

// The program's actions and the raw client's statements as the figures time them, each checked.
double programSearch(Desk& desk);
double programDeepPage(Desk& desk);
double rawPage(RawClient& client, const std::string& statement, const char* failure);
// The program against the raw client, taking turns: the two medians and the limit on their
// ratio.
void reportPairs(const std::string& figure, RunCount count, int warm, double limit, const Bench& b,
                 const std::function<double()>& app, const std::function<double()>& raw);
