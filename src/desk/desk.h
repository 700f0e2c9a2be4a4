#pragma once
// The review desk: all that the program holds while its window is open, in one object that
// `main` builds (a test builds its own) and whose life is the window's. The actions of both
// rooms take it; nothing of the program lives at file scope. A new piece of state is a member
// here, of the part whose life it shares, or of an object one of them owns.
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/db/db.h"
#include "core/http/http.h"
#include "core/statements/record_layout.h"
#include "core/team/team_settings.h"
#include "core/text/text.h"
#include "toolkit/toolkit.h"

// The rows of the last listing as the server sent them, by grid row (the cells show NULL as
// empty, so what the server holds is kept here beside them), and the page last asked for.
struct Listing {
  std::vector<StoredRecord> rows;
  int32_t currentPage = 0;  // counted from 0; never below 0
};

// What the operator was shown of the current record: every field as the server stored it when
// the record was shown (NULL apart from '', zero bytes kept), and the text each box held right
// after. A box whose text differs from what it was shown is an edit; only edits are written,
// and each save is guarded by the stored values, so another operator's change is never
// overwritten unseen.
struct Baseline {
  int row = -1;         // the grid row it was shown from
  StoredRecord stored;  // as the server held it when shown
  RecordFields shown;   // the box texts right after showing
};

// A record this window claimed (Ctrl+N) and has not yet stamped: what it was before, so that
// closing the window can give it back.
struct Claim {
  Text did;                                      // digits
  Text stamp;                                    // the claim's own stamp (the Date it wrote)
  std::optional<Text> stateBefore, stampBefore;  // as read before the claim; nullopt: NULL
};

// The team's features: on when the history table is there (start-up asks once).
struct Team {
  bool on = false;
  Text whyOff;  // what start-up found, for the operator
  TeamSettings settings;
  std::vector<Claim> claims;
};

// Where covers live (unset until start-up gives it: no address is judged then) and the limits
// each fetch takes a copy of.
struct CoverSettings {
  std::optional<Text> host;
  HttpLimits limits;
};

// What the desk's connection was made with: a second connection (the one that cancels a
// listing) is made with the same, through the same checks.
struct ConnectSettings {
  Text host, user, password, database;
};

// One thread that runs one task at a time, handed to it by the window's thread. Started at the
// first task; stop() (and the destructor) joins it once its task is over: the owner makes sure
// the task ends first.
class Worker {
 public:
  Worker() = default;
  ~Worker() { stop(); }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  void run(std::function<void()> task) {
    {
      std::lock_guard<std::mutex> lock(m_);
      if (stopping_) return;
      task_ = std::move(task);
      if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
    }
    ready_.notify_one();
  }

  void stop() {
    {
      std::lock_guard<std::mutex> lock(m_);
      stopping_ = true;
      task_ = nullptr;
    }
    ready_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void loop() {
    // Named, so that a test (and a debugger) can see whether it is left.
    pthread_setname_np(pthread_self(), "listing");
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> lock(m_);
        ready_.wait(lock, [this] { return stopping_ || task_; });
        if (stopping_) return;
        task = std::move(task_);
        task_ = nullptr;
      }
      task();
    }
  }

  std::mutex m_;
  std::condition_variable ready_;
  std::function<void()> task_;
  bool stopping_ = false;
  std::thread thread_;
};

// A listing (search or page) running on the worker. While it runs the desk's connection is the
// worker's: the window's thread touches nothing of `db` until the result is handed back (the
// actions the operator starts meanwhile wait in `waiting`, and run in order after it).
struct ListingRun {
  bool running = false;
  bool cancelled = false;
  std::uint64_t serial = 0;        // each listing's number: a timer of an earlier one is stale
  unsigned long serverThread = 0;  // the desk connection's thread on the server, for KILL QUERY
  std::chrono::steady_clock::time_point started;
  std::function<void()> undo;  // puts back what the action changed before it listed
  std::deque<std::function<void()>> waiting;
  // Tests of other things and the benchmark: the action that starts a listing waits for the
  // worker (handling no event) and shows the result before it returns, as the listing did on
  // the window's thread. Off in the program.
  bool settleBeforeReturning = false;
  // The second connection, made at the first cancel and used only by the window's thread.
  Database killDb;
  int killHandle = 0;
  Worker worker;
};

struct Desk;
void cancelListing(Desk& d, bool dropWaiting);

struct Desk {
  // The listing is ended on the server and its worker joined while the connection is open.
  ~Desk() {
    cancelListing(*this, true);
    listingRun.worker.stop();
  }

  // First made, last gone: the window's actions use the connection until the window is gone.
  Database db;
  int DbHandle = 0;                // the connection made at start-up; 0 when connecting failed
  ResultHandle startupResult = 0;  // the start-up probe's stored result; 0 when none
  // Its end destroys the widgets and joins the cover loader's workers.
  Window window;
  Listing listing;
  Baseline shown;
  CoverSettings cover;
  Team team;
  ConnectSettings connected;
  ListingRun listingRun;
};

// Connects the desk's connection (DbHandle) and keeps what it was made with.
inline void connectDesk(Desk& d, const Text& host, const Text& user, const Text& password,
                        const Text& database) {
  d.connected = {host, user, password, database};
  d.DbHandle = dbConnect(d.db, host, user, password, database);
}

// Ends the running listing's statement on the server, from the second connection (KILL QUERY);
// its result, when it comes, is dropped. The actions waiting behind it still run after it,
// unless `dropWaiting` (the window closes). Without a second connection the statement runs on
// until the server's own limits end it.
inline void cancelListing(Desk& d, bool dropWaiting) {
  ListingRun& run = d.listingRun;
  if (dropWaiting) run.waiting.clear();
  if (!run.running || run.cancelled) return;
  run.cancelled = true;
  if (run.serverThread == 0) return;
  if (run.killHandle == 0) {
    const ConnectSettings& s = d.connected;
    run.killHandle = dbConnect(run.killDb, s.host, s.user, s.password, s.database);
  }
  dbExecute(run.killDb, run.killHandle,
            Text::ascii("KILL QUERY " + std::to_string(run.serverThread)));
}

// Runs the actions that waited for a listing, in order, until one starts another listing.
inline void runWaitingActions(Desk& d) {
  ListingRun& run = d.listingRun;
  while (!run.running && !run.waiting.empty()) {
    std::function<void()> next = std::move(run.waiting.front());
    run.waiting.pop_front();
    next();
  }
}

// An action of the operator: at once, or after the listing that runs.
inline void runOrWait(Desk& d, std::function<void()> action) {
  if (d.listingRun.running)
    d.listingRun.waiting.push_back(std::move(action));
  else
    action();
}

// The rest of an action that started a listing: right after its result is shown (before any
// action of the operator that waits), or at once when nothing is listing.
inline void afterListing(Desk& d, std::function<void()> rest) {
  if (d.listingRun.running)
    d.listingRun.waiting.push_front(std::move(rest));
  else
    rest();
}

// An action of the operator, on the desk it is bound with.
using DeskAction = void (*)(Desk&);

// A row of the window's binding table, as the toolkit's Binding, with a desk's action.
struct DeskBinding {
  const char* control;
  Event event;
  DeskAction action;
  int keyCode = kAnyKey;
  int modifiers = kAnyModifiers;
};

// The toolkit's rows for a table of desk bindings: each action runs on this desk.
inline std::vector<Binding> bindToDesk(Desk& d, const std::vector<DeskBinding>& table) {
  std::vector<Binding> bindings;
  for (const DeskBinding& b : table)
    bindings.push_back({b.control, b.event, [&d, a = b.action] { runOrWait(d, [&d, a] { a(d); }); },
                        b.keyCode, b.modifiers});
  return bindings;
}
