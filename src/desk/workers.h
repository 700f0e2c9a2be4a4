#pragma once
// The desk's threads: each a Worker that the desk owns, stops and joins. A statement that runs
// on one of them can be ended on the server (KILL QUERY) by the canceller, from a connection of
// its own, without the window's thread waiting for the network.
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "core/db/db.h"
#include "core/text/text.h"

// One thread that runs the tasks handed to it by the window's thread, one at a time, in order.
// Started at the first task. stop() drops the tasks not begun and joins once the running one is
// over (its owner makes sure it ends first); finish() runs every task handed, then joins.
class Worker {
 public:
  // `name` (at most 15 bytes) names the thread, so that a test and a debugger see it.
  explicit Worker(const char* name) : name_(name) {}
  ~Worker() { stop(); }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  void run(std::function<void()> task) {
    {
      std::lock_guard<std::mutex> lock(m_);
      if (stopping_) return;
      tasks_.push_back(std::move(task));
      if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
    }
    ready_.notify_one();
  }

  void stop() { end(true); }
  void finish() { end(false); }

 private:
  void end(bool dropWaiting) {
    {
      std::lock_guard<std::mutex> lock(m_);
      stopping_ = true;
      if (dropWaiting) tasks_.clear();
    }
    ready_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

  void loop() {
    pthread_setname_np(pthread_self(), name_);
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> lock(m_);
        ready_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        if (tasks_.empty()) return;  // stopping, and nothing left to run
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

  const char* name_;
  std::mutex m_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::thread thread_;
};

// The statement a worker runs for one task (a listing, a question), as the canceller sees it.
// The worker marks the task around its statements (begin, end), and the connection's send
// listener tells `sending` the server thread of each statement right before it goes out, after
// any reconnect or move: a kill names the thread that runs the statement, never one that the
// connection had before (after a server restart, that number may be another session's). A
// statement of a cancelled task is not sent at all. A kill is sent only while the task still
// runs, and a worker's end waits for a kill being sent, so that a KILL QUERY never reaches a
// later statement of the same connection.
class Killable {
 public:
  // On the worker, before the task's statements on `connection`: false when the task was
  // cancelled before it began (its statements are not sent).
  bool begin(std::uint64_t task, int connection) { return open(task, connection, false); }

  // As begin, for a call that runs whatever came before it (a ROLLBACK must follow a cancel):
  // a call of a task cancelled before it began runs, but sends no statement.
  void beginAlways(std::uint64_t task, int connection) { open(task, connection, true); }

  // The send listener of the worker's Database: false keeps a statement of the cancelled task
  // from going out. Statements of other connections, or outside a task, pass.
  bool sending(int connection, const std::string& node, unsigned long serverThread) {
    std::lock_guard<std::mutex> lock(m_);
    if (running_ == 0 || connection != connection_) return true;
    if (runningCancelled_) return false;
    serverThread_ = serverThread;
    node_ = node;
    sentAt_ = std::chrono::steady_clock::now();
    return true;
  }

  // On the worker, after the task's statements.
  void end() {
    std::lock_guard<std::mutex> sending(sending_);
    std::lock_guard<std::mutex> lock(m_);
    running_ = 0;
    serverThread_ = 0;
  }

  // On the window's thread: the task will not begin, nor send another statement; true when it
  // runs now (a statement of it may be on the server: a kill is needed). Task numbers start at
  // 1 and grow.
  bool cancel(std::uint64_t task) {
    std::lock_guard<std::mutex> lock(m_);
    if (running_ == task) {
      runningCancelled_ = true;
      return true;
    }
    cancelled_.insert(task);
    return false;
  }

  // On the canceller: `send(node, serverThread, sentAt)` while a statement of the task is out,
  // under the lock the worker's end waits for.
  void killIfRunning(std::uint64_t task,
                     const std::function<void(const std::string&, unsigned long,
                                              std::chrono::steady_clock::time_point)>& send) {
    std::lock_guard<std::mutex> sending(sending_);
    std::string node;
    unsigned long thread = 0;
    std::chrono::steady_clock::time_point sentAt;
    {
      std::lock_guard<std::mutex> lock(m_);
      if (running_ != task || serverThread_ == 0) return;
      node = node_;
      thread = serverThread_;
      sentAt = sentAt_;
    }
    send(node, thread, sentAt);
  }

 private:
  bool open(std::uint64_t task, int connection, bool evenCancelled) {
    std::lock_guard<std::mutex> lock(m_);
    // Tasks begin in the order of their numbers: a cancel of one that is over is dropped here.
    const bool wasCancelled = cancelled_.count(task) > 0;
    cancelled_.erase(cancelled_.begin(), cancelled_.upper_bound(task));
    if (wasCancelled && !evenCancelled) return false;
    running_ = task;
    connection_ = connection;
    runningCancelled_ = wasCancelled;
    serverThread_ = 0;
    node_.clear();
    return true;
  }

  std::mutex sending_;  // held while a kill is sent
  std::mutex m_;        // guards what follows; held only briefly
  std::uint64_t running_ = 0;
  int connection_ = 0;
  bool runningCancelled_ = false;
  unsigned long serverThread_ = 0;  // of the statement out now; 0 before the first
  std::string node_;
  std::chrono::steady_clock::time_point sentAt_;
  std::set<std::uint64_t> cancelled_;
};

// What the desk's connection was made with: its other connections are made with the same,
// through the same checks (option files, TLS, the table's character set, the host list).
struct ConnectSettings {
  Text host, user, password, database;
};

// Ends statements on the server from connections of its own, one per node (a KILL reaches only
// the node that runs the statement), made at the first cancel, on its own thread.
class Canceller {
 public:
  // When a kill could not be sent: why, and within how many seconds the server's own statement
  // limit ends the statement. Called on the canceller's thread.
  using Untold = std::function<void(const Text& why, int secondsLeft)>;

  // The kill of `task` when it still runs, sent after the kills asked before it.
  void kill(Killable& target, std::uint64_t task, const ConnectSettings& settings,
            Untold untold = nullptr) {
    worker_.run([this, &target, task, settings, untold] {
      target.killIfRunning(
          task, [this, &settings, &untold](const std::string& node, unsigned long thread,
                                           std::chrono::steady_clock::time_point sentAt) {
            int& handle = handles_[node];
            if (handle == 0)
              handle = dbConnect(db_, node.empty() ? settings.host : Text::fromGbk(node),
                                 settings.user, settings.password, settings.database);
            // Handle 0 says why connecting failed.
            const DbOutcome sent =
                dbExecute(db_, handle, Text::ascii("KILL QUERY " + std::to_string(thread)));
            // Gone already (1094, no such thread): the statement is over.
            if (sent || sent.error == kNoSuchThread || !untold) return;
            const auto ran = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::steady_clock::now() - sentAt)
                                 .count();
            untold(dbReasonText(sent),
                   static_cast<int>(std::max<long long>(1, kDbStatementLimitSeconds - ran)));
          });
    });
  }

  // Sends the kills asked so far and joins its thread.
  void finish() { worker_.finish(); }

 private:
  static constexpr unsigned kNoSuchThread = 1094;  // ER_NO_SUCH_THREAD
  Database db_;
  std::map<std::string, int> handles_;  // by node; the canceller's thread only
  Worker worker_{"cancel"};
};
