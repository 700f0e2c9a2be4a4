#pragma once
// The review desk: all that the program holds while its window is open, in one object that
// `main` builds (a test builds its own) and whose life is the window's. The actions of both
// rooms take it; nothing of the program lives at file scope. A new piece of state is a member
// here, of the part whose life it shares, or of an object one of them owns.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/db/db.h"
#include "core/http/http.h"
#include "core/statements/record_layout.h"
#include "core/team/progress.h"
#include "core/team/team_settings.h"
#include "core/team/team_statements.h"
#include "core/text/gbk.h"
#include "core/text/text.h"
#include "desk/workers.h"
#include "toolkit/toolkit.h"

// The rows of the last listing as the server sent them (NULL apart from ''), by grid row, and
// the page last asked for. The grid draws its cells from these rows, copying none: a fill hands
// them to it (gridShowRows), and a write to a cell writes them. The grid shares them because
// the listing goes before the window when the desk ends; only the window's thread touches them.
struct ListedPage {
  std::shared_ptr<GridRows> rows = std::make_shared<GridRows>();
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
  // Counts every change of the above: an answer about the record read before one is stale.
  std::uint64_t version = 0;
};

// A record this window claimed (Ctrl+N) and has not yet stamped: what it was before, so that
// closing the window can give it back.
struct Claim {
  Text did;                                      // digits
  Text stamp;                                    // the claim's own stamp (the Date it wrote)
  std::optional<Text> stateBefore, stampBefore;  // as read before the claim; nullopt: NULL
};

// The team's features: on when the history table is there (start-up asks once). With the
// settings table of sql/team.sql the server writes the events and the settings are the site's.
struct Team {
  bool on = false;
  HistoryWriter writer = HistoryWriter::None;
  Text whyOff;  // what start-up found, for the operator
  TeamSettings settings;
  // The team's keys the operator's option files gave that the site's settings overrule.
  std::vector<std::string> ignoredOptions;
  std::vector<Claim> claims;
  // The claims table of sql/team.sql is there: a claim is the server's row, on its clock.
  bool serverClaims = false;
  // This window's token in that table (hex), made at its first claim: its releases and
  // renewals match it, so they touch no other window's claim.
  Text token;
};

// Where covers live (unset until start-up gives it: no address is judged then) and the limits
// each fetch takes a copy of.
struct CoverSettings {
  std::optional<Text> host;
  HttpLimits limits;
};

// A listing (search or page) running on the worker. While it runs the desk's connection is the
// worker's: the window's thread touches nothing of `db` until the result is handed back (the
// actions the operator starts meanwhile wait in `waiting`, and run in order after it).
struct ListingRun {
  bool running = false;
  bool cancelled = false;
  std::uint64_t serial = 0;  // each listing's number: a timer of an earlier one is stale
  std::chrono::steady_clock::time_point started;
  std::function<void()> undo;  // puts back what the action changed before it listed
  std::deque<std::function<void()>> waiting;
  // Tests of other things and the benchmark: the action that starts a listing waits for the
  // worker (handling no event) and shows the result before it returns, as the listing did on
  // the window's thread. Off in the program.
  bool settleBeforeReturning = false;
  // A cancel whose kill could not be sent: what the grid says until the statement ends.
  Text untold;
  Killable killable;
  Worker worker{"listing"};
};

struct Desk;
// An action of the operator, on the desk it is bound with.
using DeskAction = void (*)(Desk&);

// The window's calls to the server: every call an action makes from the window's thread runs on
// the listing's worker, over the desk's connection, in the order made, while the window handles
// its events (the route of the desk's Database, installServerRoute in src/browser). What the
// operator presses meanwhile waits in the listing's line and runs once the action is over.
struct ServerCalls {
  int depth = 0;                // actions running, one inside another (a click that a key made)
  DeskAction outer = nullptr;   // the outermost change running: pressed again, it is not rerun
  const char* doing = nullptr;  // the innermost change's words, for the busy line
  bool cancelled = false;       // the operator cancelled a call of the running action
  bool closeAfter = false;      // the window closes once the action is over
  bool closing = false;         // a close asks and gives claims back: a second close waits
  bool drainAfter = false;      // actions were pressed during a call: they run once it is over
  bool direct = false;          // calls run on the window's thread (start-up, before it shows)
  // The call out now (a task of the listing's Killable) and since when; 0: none.
  std::uint64_t task = 0;
  std::chrono::steady_clock::time_point since;
  // Set by the worker when the call out has run; the window's thread reads it between events.
  std::shared_ptr<std::atomic<bool>> returned;
  std::vector<DeskAction> queued;  // the changes waiting their turn in the listing's line
};

// A question asked in the background (askInBackground, desk/questions.h), by its number.
using QuestionId = std::uint64_t;

// The desk's second connection, for questions whose answers the window does not wait for: made
// on its worker at the first question, with the desk connection's settings and checks. One
// question at a time, in the order asked.
struct Questions {
  // Each statement's server thread, as it goes out, is where its kill must go.
  Questions() {
    dbSetSendListener(db, [this](int connection, const std::string& node, unsigned long thread) {
      return killable.sending(connection, node, thread);
    });
  }
  Questions(const Questions&) = delete;
  Questions& operator=(const Questions&) = delete;

  Database db;         // the worker's alone
  int connection = 0;  // 0 until made, or when making it failed (the next question tries again)
  Killable killable;
  std::set<QuestionId> wanted;  // the window's thread: asked, neither answered nor cancelled
  QuestionId last = 0;
  Worker worker{"asking"};
};

// The other records of the shown record's book, looked for in the background (Ctrl+D), a slice
// of Dids at a time from the highest down, into the panel of found records.
struct SameBookSearch {
  bool running = false;
  QuestionId question = 0;  // the slice asked now
  Text did;                 // the record whose book is looked for (digits)
  std::vector<std::string> spellings;
  std::int64_t lowest = 0, highest = 0;  // the table's Dids when the search began
  std::int64_t next = 0;                 // the highest Did not yet read
  std::vector<Text> found;               // Dids, by row of the panel
};

// The team's progress window (Ctrl+P): the figures last read and when, so that it opens at
// once with them, and the question on its way.
struct Progress {
  std::optional<ProgressFigures> last;
  LocalTime asOf{};
  int failed = 0;  // the last question's error number, 0 when it was read
  Text failedWhy;  // and its reason
  std::optional<QuestionId> asking;
};

// The watch on the shown record: another window's change of it is told in the bar over the
// grid while the record is shown (src/team/record_watch.*). Its reads are questions on the
// second connection; this is what the window's thread keeps between them.
struct RecordWatch {
  Text did;                     // the record watched (digits); empty: none yet
  std::int64_t after = -1;      // its events after this Id are read; -1: not known yet
  std::set<std::int64_t> seen;  // the events already told, or there before the record was shown
  std::optional<QuestionId> asking;
  int failures = 0;  // reads failed in a row; said in the bar only when they go on
  Text failedWhy;
  // The record as the server holds it now, when it differs from the baseline, and who changed
  // it and when (the newest event's time), until the operator takes it (F6, or the bar).
  std::optional<StoredRecord> now;
  bool gone = false;  // the record was deleted there
  std::vector<Text> who;
  Text when;
  // Fields edited here and changed there, taken with F6: the value there, which the save's
  // conflict box asks about.
  std::vector<std::pair<RecordColumn, std::optional<Text>>> conflicts;
};

struct Desk {
  // Made and ended in desk.cpp: its end ends the listing and the questions on the server and
  // joins their workers while the connections are open.
  Desk();
  ~Desk();
  Desk(const Desk&) = delete;
  Desk& operator=(const Desk&) = delete;

  // First made, last gone: the window's actions use the connection until the window is gone.
  Database db;
  int DbHandle = 0;                // the connection made at start-up; 0 when connecting failed
  ResultHandle startupResult = 0;  // the start-up probe's stored result; 0 when none
  // Its end destroys the widgets and joins the cover loader's workers.
  Window window;
  ListedPage listed;
  Baseline shown;
  CoverSettings cover;
  Team team;
  Progress progress;
  RecordWatch watch;
  ConnectSettings connected;
  ListingRun listingRun;
  ServerCalls calls;
  Questions questions;
  SameBookSearch sameBook;
  Canceller canceller;
};

// Connects the desk's connection (DbHandle) and keeps what it was made with.
inline void connectDesk(Desk& d, const Text& host, const Text& user, const Text& password,
                        const Text& database) {
  d.connected = {host, user, password, database};
  d.DbHandle = dbConnect(d.db, host, user, password, database);
}
