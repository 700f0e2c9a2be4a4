#include "browser/listing_run.h"

#include <atomic>
#include <cstdio>
#include <future>
#include <memory>
#include <utility>

#include "browser/controls.h"
#include "core/db/db.h"
#include "core/text/gbk.h"
#include "desk/schedule.h"
#include "toolkit/toolkit.h"

namespace {

constexpr int kQuietMs = 200;  // a listing this short shows no sign of working
constexpr int kTickMs = 100;

// What the worker hands back: the stored result for `take`, else the rows it read of it (the
// result then released on the worker).
struct Listed {
  ResultHandle result = 0;
  std::shared_ptr<GridRows> rows;
};

// On the worker, right after the store: the values are copied out of the result while its
// memory is still in this core's cache, not later on the window's thread.
Listed readOnWorker(Desk& d, ResultHandle result, bool taken) {
  if (taken) return {result, nullptr};
  Listed listed{0, readListedRows(d.db, result)};
  dbFreeResult(d.db, result);
  return listed;
}

// Back on the window's thread: the connection is the window's again.
void endListing(Desk& d, const Listed& listed, HeaderSet headers,
                const std::function<void(ResultHandle)>& take) {
  const ResultHandle result = listed.result;
  ListingRun& run = d.listingRun;
  run.running = false;
  run.untold = Text();
  d.window.hideGridBusy(kGrid);
  d.window.holdGridInput(kGrid, nullptr);
  const bool cancelled = std::exchange(run.cancelled, false);
  std::function<void()> undo = std::exchange(run.undo, nullptr);
  if (cancelled) {
    dbFreeResult(d.db, result);
    if (undo) undo();
  } else if (take) {
    take(result);
  } else if (listed.rows) {
    listRows(d, listed.rows, headers);
  } else {
    listResult(d, result, headers);  // none ran: an empty grid
  }
  runWaitingActions(d);
}

// Seconds since `started`, to a tenth, as the busy line tells them.
Text secondsSince(std::chrono::steady_clock::time_point started) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - started)
                      .count();
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(ms) / 1000.0);
  return Text::ascii(seconds);
}

void showWorking(Desk& d, std::uint64_t serial) {
  const ListingRun& run = d.listingRun;
  if (!run.running || run.cancelled || run.serial != serial) return;
  d.window.showGridBusy(kGrid, gbk("正在查询，已用 ") + secondsSince(run.started) + gbk(" 秒"),
                        [&d] { cancelListingByOperator(d); });
  d.window.runAfter(kTickMs, [&d, serial] { showWorking(d, serial); });
}

// A cancelled listing whose kill could not be sent: the grid says so, and how many actions
// wait for the statement to end, until it does.
void showUntold(Desk& d, std::uint64_t serial) {
  const ListingRun& run = d.listingRun;
  if (!run.running || run.serial != serial || run.untold.empty()) return;
  Text text = run.untold;
  if (!run.waiting.empty())
    text +=
        gbk("有 ") + Text::ascii(std::to_string(run.waiting.size())) + gbk(" 个操作在等它结束。");
  d.window.showGridBusy(kGrid, text, [] {});
  d.window.runAfter(kTickMs, [&d, serial] { showUntold(d, serial); });
}

void showCallWaiting(Desk& d, std::uint64_t task) {
  const ServerCalls& c = d.calls;
  if (c.task != task || c.cancelled) return;
  const Text doing = c.doing ? gbk(c.doing) : gbk("等待数据库答复");
  d.window.showGridBusy(kGrid,
                        gbk("正在") + doing + gbk("，已等待 ") + secondsSince(c.since) +
                            gbk(" 秒（按 Esc 或“取消”放弃）"),
                        [&d] { cancelCallByOperator(d); });
  d.window.runAfter(kTickMs, [&d, task] { showCallWaiting(d, task); });
}

// The route of the desk's Database: a call made on the window's thread runs on the worker.
bool routeCall(Desk& d, const std::function<void()>& call) {
  // The worker's own (a listing's), and start-up's.
  if (!d.window.onWindowThread() || d.calls.direct) return false;
  ServerCalls& c = d.calls;
  ListingRun& run = d.listingRun;
  // A call made while another is out (a close, a signal) runs after it, on the same line.
  const std::uint64_t outerTask = c.task;
  const auto outerSince = c.since;
  std::shared_ptr<std::atomic<bool>> outerReturned = c.returned;
  c.task = ++run.serial;
  c.since = std::chrono::steady_clock::now();
  c.returned = std::make_shared<std::atomic<bool>>(false);
  run.worker.run([&d, &call, task = c.task, returned = c.returned] {
    d.listingRun.killable.beginAlways(task, d.DbHandle);
    call();
    d.listingRun.killable.end();
    returned->store(true);
    d.window.post([] {});  // wakes the window's thread
  });
  std::function<bool()> escape = d.window.escapeHook();
  d.window.setEscapeHook([&d] { return cancelCallByOperator(d); });
  // The grid's rows must stay those the action works on: its keys wait their turn.
  d.window.holdGridInput(
      kGrid, [&d](Action replay) { d.listingRun.waiting.push_back(std::move(replay)); });
  const std::uint64_t task = c.task;
  d.window.runAfter(kQuietMs, [&d, task] { showCallWaiting(d, task); });
  const std::shared_ptr<std::atomic<bool>> returned = c.returned;
  d.window.processEventsUntil([&returned] { return returned->load(); });
  if (!run.waiting.empty()) {
    // What was pressed meanwhile runs once the action is over; a call outside a bound action
    // (a pick in the panel, a close) lets it run once the event it came from is handled.
    if (c.depth > 0)
      c.drainAfter = true;
    else
      d.window.post([&d] {
        if (d.calls.depth == 0 && !callOut(d) && !d.listingRun.running) runWaitingActions(d);
      });
  }
  d.window.hideGridBusy(kGrid);
  d.window.setEscapeHook(std::move(escape));
  c.task = outerTask;
  c.since = outerSince;
  c.returned = std::move(outerReturned);
  if (c.task == 0) d.window.holdGridInput(kGrid, nullptr);
  return true;
}

}  // namespace

void installServerRoute(Desk& d) {
  dbSetRoute(d.db, [&d](const std::function<void()>& call) { return routeCall(d, call); });
}

bool cancelCallByOperator(Desk& d) {
  ServerCalls& c = d.calls;
  if (c.task == 0) return false;
  d.window.hideGridBusy(kGrid);
  c.cancelled = true;
  const std::uint64_t task = c.task;
  if (d.listingRun.killable.cancel(task))
    d.canceller.kill(d.listingRun.killable, task, d.connected, untoldInABox(d));
  return true;
}

void waitForCall(Desk& d) {
  if (!callOut(d)) return;
  const std::shared_ptr<std::atomic<bool>> returned = d.calls.returned;
  d.window.processEventsUntil([&returned] { return returned->load(); });
}

void listInBackground(Desk& d, const Text& statement, HeaderSet headers, std::function<void()> undo,
                      std::function<void(ResultHandle)> take) {
  ListingRun& run = d.listingRun;
  run.running = true;
  run.cancelled = false;
  run.undo = std::move(undo);
  run.started = std::chrono::steady_clock::now();
  const std::uint64_t serial = ++run.serial;
  if (run.settleBeforeReturning) {
    // Still on the worker, but the window's thread waits for it, handling no event meanwhile,
    // so that nothing of a test runs in between.
    std::promise<Listed> stored;
    std::future<Listed> result = stored.get_future();
    run.worker.run([&d, statement, &stored, taken = static_cast<bool>(take)] {
      dbExecute(d.db, d.DbHandle, statement);
      stored.set_value(readOnWorker(d, dbStoreResult(d.db, d.DbHandle), taken));
    });
    endListing(d, result.get(), headers, take);
    return;
  }
  d.window.setEscapeHook([&d] { return cancelListingByOperator(d); });
  // The grid's rows are about to be replaced: its arrow keys wait in line with the actions.
  d.window.holdGridInput(
      kGrid, [&d](Action replay) { d.listingRun.waiting.push_back(std::move(replay)); });
  // The hand-over: from here until endListing the connection is the worker's alone.
  run.worker.run([&d, statement, headers, serial, take] {
    ListingRun& run = d.listingRun;
    Listed listed;
    if (run.killable.begin(serial, d.DbHandle)) {  // not when cancelled before it began
      dbExecute(d.db, d.DbHandle, statement);
      const ResultHandle result = dbStoreResult(d.db, d.DbHandle);
      run.killable.end();
      listed = readOnWorker(d, result, static_cast<bool>(take));
    }
    d.window.post([&d, listed, headers, take] { endListing(d, listed, headers, take); });
  });
  d.window.runAfter(kQuietMs, [&d, serial] { showWorking(d, serial); });
}

bool cancelListingByOperator(Desk& d, bool closing) {
  if (closing) dropWaitingActions(d);
  if (!d.listingRun.running) return false;
  d.window.hideGridBusy(kGrid);
  const std::uint64_t serial = d.listingRun.serial;
  Canceller::Untold untold;
  if (!closing)
    untold = [&d, serial](const Text& why, int secondsLeft) {
      d.window.post([&d, serial, text = cancelUntoldText(why, secondsLeft)] {
        ListingRun& run = d.listingRun;
        if (!run.running || run.serial != serial) return;  // over meanwhile
        run.untold = text;
        showUntold(d, serial);
      });
    };
  cancelListing(d, closing, std::move(untold));
  return true;
}

void waitForListings(Desk& d) {
  d.window.processEventsUntil(
      [&d] { return !d.listingRun.running && d.listingRun.waiting.empty(); });
}
