#pragma once
// The desk's threads: each a Worker that the desk owns, stops and joins. A statement that runs
// on one of them can be ended on the server (KILL QUERY) by the canceller, from a connection of
// its own, without the window's thread waiting for the network.
#include <pthread.h>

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
// The worker marks it around its statements (begin, end); the window's thread cancels a task by
// its number. A kill is sent only while the task still runs, and a worker's end waits for a kill
// being sent, so that a KILL QUERY never reaches a later statement of the same connection.
class Killable {
 public:
  // On the worker, before the task's statements: false when the task was cancelled before it
  // began (its statements are not sent).
  bool begin(std::uint64_t task, Database& db, int connection) {
    std::lock_guard<std::mutex> lock(m_);
    // Tasks begin in the order of their numbers: a cancel of one that is over is dropped here.
    const bool wasCancelled = cancelled_.count(task) > 0;
    cancelled_.erase(cancelled_.begin(), cancelled_.upper_bound(task));
    if (wasCancelled) return false;
    running_ = task;
    serverThread_ = dbServerThread(db, connection);
    node_ = dbNodeName(db, connection);
    return true;
  }

  // On the worker, when its connection has moved to another node inside a statement of the
  // task (a new session, a new server thread): a kill goes there.
  void moved(Database& db, int connection) {
    std::lock_guard<std::mutex> lock(m_);
    if (running_ == 0) return;
    serverThread_ = dbServerThread(db, connection);
    node_ = dbNodeName(db, connection);
  }

  // On the worker, after the task's statements.
  void end() {
    std::lock_guard<std::mutex> sending(sending_);
    std::lock_guard<std::mutex> lock(m_);
    running_ = 0;
  }

  // On the window's thread: the task will not begin; true when it runs now (a kill is needed).
  // Task numbers start at 1 and grow.
  bool cancel(std::uint64_t task) {
    std::lock_guard<std::mutex> lock(m_);
    if (running_ == task) return true;
    cancelled_.insert(task);
    return false;
  }

  // On the canceller: `send(node, serverThread)` while the task still runs, under the lock the
  // worker's end waits for.
  void killIfRunning(std::uint64_t task,
                     const std::function<void(const std::string&, unsigned long)>& send) {
    std::lock_guard<std::mutex> sending(sending_);
    std::string node;
    unsigned long thread = 0;
    {
      std::lock_guard<std::mutex> lock(m_);
      if (running_ != task || serverThread_ == 0) return;
      node = node_;
      thread = serverThread_;
    }
    send(node, thread);
  }

 private:
  std::mutex sending_;  // held while a kill is sent
  std::mutex m_;        // guards what follows; held only briefly
  std::uint64_t running_ = 0;
  unsigned long serverThread_ = 0;
  std::string node_;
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
  // The kill of `task` when it still runs, sent after the kills asked before it.
  void kill(Killable& target, std::uint64_t task, const ConnectSettings& settings) {
    worker_.run([this, &target, task, settings] {
      target.killIfRunning(task, [this, &settings](const std::string& node, unsigned long thread) {
        int& handle = handles_[node];
        if (handle == 0)
          handle = dbConnect(db_, node.empty() ? settings.host : Text::fromGbk(node), settings.user,
                             settings.password, settings.database);
        if (handle != 0)
          dbExecute(db_, handle, Text::ascii("KILL QUERY " + std::to_string(thread)));
      });
    });
  }

  // Sends the kills asked so far and joins its thread.
  void finish() { worker_.finish(); }

 private:
  Database db_;
  std::map<std::string, int> handles_;  // by node; the canceller's thread only
  Worker worker_{"cancel"};
};
