/*
 * Runs the benchmark's child processes and times the program against the raw client. Each child
 * writes its standard output to a pipe that the parent reads line by line or whole until the child
 * exits. The timing works through the Qt message loop: settle and rest drain it outside the timed
 * parts, and measurePairs alternates the order of the two runs. report prints one row per figure
 * and clears allMet when a target is missed. waitUntil and waitForPicture keep the loop running
 * until a condition holds or a deadline passes.
 */
#include "run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "browser/grid.h"
#include "browser/paging.h"
#include "browser/search.h"
#include "toolkit/toolkit.h"

extern char** environ;

Child spawn(const std::vector<std::string>& args) {
  // Close-on-exec: a child gets its own pipe as standard output and no other child's.
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The write end becomes the child's fd 1, which dup2 leaves without O_CLOEXEC, so after exec the
  // child keeps only that copy of the pipe.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  Child c;
  if (posix_spawn(&c.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) c.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end at once, so its read end sees end of file when the child
  // exits.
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
    // Words without '=' are skipped, atof gives 0 for a value it cannot parse, and a repeated key
    // keeps its last value: "a=1 a=x b" gives {a: 0}.
    if (eq != std::string::npos) out[word.substr(0, eq)] = std::atof(word.c_str() + eq + 1);
  }
  return out;
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bookaudit-bench: %s\n", what.c_str());
  cleanup();
  std::exit(1);
}

double msSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void settle() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
}

void rest() {
  settle();
  usleep(3000);
}

bool printSamples = false;

void showSamples(const char* what, const std::vector<double>& values) {
  if (!printSamples) return;
  std::printf("    %s:", what);
  for (double v : values) std::printf(" %.3g", v);
  std::printf("\n");
}

Pairs measurePairs(int n, int warm, const std::function<double()>& app,
                   const std::function<double()>& raw) {
  for (int i = 0; i < warm; ++i) rest(), app(), rest(), raw();
  Pairs p;
  for (int i = 0; i < n; ++i) {
    // Even-numbered turns start with the program and odd-numbered ones with the raw client, so
    // neither always runs on the state the other leaves behind.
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

bool allMet = true;

void report(const Row& r) {
  std::string target, verdict;
  char buf[64];
  if (r.limit > 0) {
    // A ceiling row compares with the limit alone, even when a reference is shown: with a limit of
    // 2000 ms, a median of 150 is met. A ratio row with raw 40 and limit 1.5 is met up to 60.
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

bool waitForPicture(Desk& desk, std::chrono::steady_clock::time_point deadline) {
  QTimer heartbeat;
  // The timer wakes the blocking processEvents every 20 ms, so the deadline is checked even when
  // no other event arrives.
  heartbeat.start(20);
  while (!desk.window.pictureShown(kPicture)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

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

double programSearch(Desk& desk) {
  const auto t0 = std::chrono::steady_clock::now();
  runSearch(desk);
  const double ms = msSince(t0);
  if (desk.window.gridRowCount(kGrid) != 100) fail("runSearch listed no records");
  return ms;
}

double programDeepPage(Desk& desk) {
  // Starting one page before kDeepPage makes showNextPage land on page 5,000, which the check
  // after it expects.
  desk.listed.currentPage = kDeepPage - 1;
  const auto t0 = std::chrono::steady_clock::now();
  showNextPage(desk);
  const double ms = msSince(t0);
  if (desk.listed.currentPage != kDeepPage || desk.window.gridRowCount(kGrid) != 100)
    fail("the deep page is empty");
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
