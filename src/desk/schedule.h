#pragma once
// The scheduling of the operator's actions on the desk: each bound action runs in turn, after a
// listing or a call to the server that is out, in the order pressed; a listing, a question or
// a call is cancelled on the server. The desk's state is desk.h; this file holds none of its own.
#include <algorithm>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "core/text/gbk.h"
#include "desk/desk.h"
#include "toolkit/toolkit.h"

// Drops the actions waiting their turn (the window closes), with the changes among them.
inline void dropWaitingActions(Desk& d) {
  d.listingRun.waiting.clear();
  d.calls.queued.clear();
}

// Ends the running listing's statement on the server (KILL QUERY, by the canceller); its
// result, when it comes, is dropped. The actions waiting behind it still run after it, unless
// `dropWaiting` (the window closes). When the kill cannot be sent (the canceller cannot connect,
// the server refuses it), the statement runs on until the server's own limits end it, and
// `untold` hears why, on the canceller's thread.
inline void cancelListing(Desk& d, bool dropWaiting, Canceller::Untold untold = nullptr) {
  ListingRun& run = d.listingRun;
  if (dropWaiting) dropWaitingActions(d);
  if (!run.running || run.cancelled) return;
  run.cancelled = true;
  if (run.killable.cancel(run.serial))
    d.canceller.kill(run.killable, run.serial, d.connected, std::move(untold));
}

// The text that tells a cancel whose kill could not be sent.
inline Text cancelUntoldText(const Text& why, int secondsLeft) {
  return gbk("未能取消查询（") + why + gbk("）：查询仍在服务器上运行，将在 ") +
         Text::ascii(std::to_string(secondsLeft)) + gbk(" 秒内由服务器结束。");
}

// A cancel whose kill could not be sent, told in a message box (the operator cancelled).
inline Canceller::Untold untoldInABox(Desk& d) {
  return [&d](const Text& why, int secondsLeft) {
    d.window.post([&d, text = cancelUntoldText(why, secondsLeft)] { d.window.messageBox(text); });
  };
}

// Drops the answer of a question; its statement, when it runs, is ended on the server. With
// `tell` (the operator cancelled), a kill that cannot be sent is told in a message box.
inline void cancelQuestion(Desk& d, QuestionId id, bool tell = false) {
  Questions& q = d.questions;
  if (q.wanted.erase(id) == 0) return;
  if (q.killable.cancel(id))
    d.canceller.kill(q.killable, id, d.connected, tell ? untoldInABox(d) : nullptr);
}

// Every question asked and not yet answered (the window closes).
inline void cancelQuestions(Desk& d) {
  const std::set<QuestionId> wanted = d.questions.wanted;
  for (QuestionId id : wanted) cancelQuestion(d, id);
}

// Runs the actions that waited for a listing, in order, until one starts another listing.
inline void runWaitingActions(Desk& d) {
  ListingRun& run = d.listingRun;
  while (!run.running && d.calls.depth == 0 && !run.waiting.empty()) {
    std::function<void()> next = std::move(run.waiting.front());
    run.waiting.pop_front();
    next();
  }
}

// Whether the window's thread waits for a call to the server (handling its events meanwhile).
inline bool callOut(const Desk& d) {
  return d.calls.task != 0;
}

// An action of the operator: at once, or after the listing that runs, or after the action
// whose call to the server is out.
inline void runOrWait(Desk& d, std::function<void()> action) {
  if (d.listingRun.running || callOut(d))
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

// A row of the window's binding table, as the toolkit's Binding, with a desk's action. A change
// (a write to the server) names what it does, for the line that shows it waiting.
struct DeskBinding {
  const char* control;
  Event event;
  DeskAction action;
  int keyCode = kAnyKey;
  int modifiers = kAnyModifiers;
  const char* change = nullptr;
};

// Runs a bound action. The outermost one, once over, runs what waited for it, or closes the
// window when a close waited for it.
inline void runBound(Desk& d, DeskAction action, const char* change) {
  ServerCalls& c = d.calls;
  if (c.depth == 0) {
    c.cancelled = false;
    c.outer = change ? action : nullptr;
  }
  const char* doing = std::exchange(c.doing, change ? change : c.doing);
  ++c.depth;
  action(d);
  --c.depth;
  c.doing = doing;
  if (c.depth > 0) return;
  c.outer = nullptr;
  if (std::exchange(c.closeAfter, false)) {
    dropWaitingActions(d);
    d.window.closeWindow();
    return;
  }
  // What waits for a listing runs once the listing is over (endListing), not here.
  if (std::exchange(c.drainAfter, false)) runWaitingActions(d);
}

// The toolkit's rows for a table of desk bindings: each action runs on this desk, in turn. A
// change pressed again while it runs, or while it waits its turn, is done once.
inline std::vector<Binding> bindToDesk(Desk& d, const std::vector<DeskBinding>& table) {
  std::vector<Binding> bindings;
  for (const DeskBinding& b : table)
    bindings.push_back({b.control, b.event,
                        [&d, a = b.action, change = b.change] {
                          ServerCalls& c = d.calls;
                          if (!d.listingRun.running && !callOut(d)) return runBound(d, a, change);
                          if (change) {
                            if (c.outer == a ||
                                std::find(c.queued.begin(), c.queued.end(), a) != c.queued.end())
                              return;
                            c.queued.push_back(a);
                          }
                          d.listingRun.waiting.push_back([&d, a, change] {
                            auto q = std::find(d.calls.queued.begin(), d.calls.queued.end(), a);
                            if (change && q != d.calls.queued.end()) d.calls.queued.erase(q);
                            runBound(d, a, change);
                          });
                        },
                        b.keyCode, b.modifiers});
  return bindings;
}
