// The team at work on a cluster: ten operators, five on each node of a two-node Galera
// cluster, for two minutes over a million records, each doing what the program's claim, save
// and stamp do on a server that holds sql/team.sql: the program's own claimNext with a token of
// each operator's window (the server's claims table), the guarded save and stamp with their
// kind told to the triggers, which write the events, and the claim renewed by the save and
// ended by the stamp in their own transactions; each operator with a connection of its own through
// the program's database layer. Counted: records under review in two windows' views at once (must
// be 0), events lost or extra against the changes that committed, by kind (must be 0), claims per
// second; and the claim at a million records beside the raw client sending the same statements.
//   bookaudit-bench-team [--seconds N] [--operators N] [--records N]
#include <mysql.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/settings.h"
#include "cluster_fill.h"
#include "core/db/db.h"
#include "core/statements/change_statements.h"
#include "core/team/team_statements.h"
#include "core/text/gbk.h"
#include "editor/holder.h"
#include "measure.h"
#include "team/claims.h"

namespace {

using Clock = std::chrono::steady_clock;

// The stamp's text form, as the program writes it, of this moment shifted by `minutes`.
Text stampAt(int minutes) {
  std::time_t now = std::time(nullptr) + minutes * 60;
  std::tm t{};
  localtime_r(&now, &t);
  char s[64];
  std::snprintf(s, sizeof s, "%d-%02d-%02d %d:%d:%d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  return Text::ascii(s);
}

Text digits(long long n) {
  return Text::ascii(std::to_string(n));
}

// What one operator committed, by kind.
struct Tally {
  std::vector<long long> claimed;  // Dids whose claim committed
  long long edits = 0, stamps = 0, lostClaims = 0, failed = 0, unknown = 0;
};

// Which window holds each record as the windows see it: a record enters a window's view when
// its claim commits and leaves it when its stamp does. Two windows holding one record at once
// is what the claims must prevent.
class Views {
 public:
  void take(long long did, int window) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!held_.emplace(did, window).second) ++doubles_;
  }
  void give(long long did, int window) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = held_.find(did);
    if (it != held_.end() && it->second == window) held_.erase(it);
  }
  long long doubles() const { return doubles_; }

 private:
  std::mutex mutex_;
  std::map<long long, int> held_;
  long long doubles_ = 0;
};

// One operator: its own connection to its node and its window's claim token, the program's
// statements in the program's order, until the deadline.
class Operator {
 public:
  Operator(int id, int port, Views& views)
      : id_(id), port_(port), views_(views), token_(newClaimToken()) {}

  bool connect() {
    handle_ = dbConnect(db_, Text::ascii("127.0.0.1:" + std::to_string(port_)),
                        Text::ascii(BOOKAUDIT_DB_USER), Text::ascii(BOOKAUDIT_DB_PASSWORD),
                        Text::ascii(BOOKAUDIT_DB_NAME));
    return handle_ != 0;
  }

  void run(Clock::time_point deadline, const std::atomic<bool>& go) {
    while (!go.load()) std::this_thread::yield();
    Text below;  // empty: from the top
    while (Clock::now() < deadline) {
      // Ctrl+N: the program's claim, with the server's claims (a token), below the last one.
      const ClaimOutcome out =
          claimNext(db_, handle_, HistoryWriter::Server, token_, below, stampAt(0), stampAt(-30));
      tally.lostClaims += out.passedOver;
      if (out.kind == ClaimOutcome::NoneLeft) break;
      if (out.kind != ClaimOutcome::Claimed) {
        ++(out.kind == ClaimOutcome::Unknown ? tally.unknown : tally.failed);
        below = out.claim.did;
        continue;
      }
      const long long n = std::atoll(out.claim.did.bytes().c_str());
      tally.claimed.push_back(n);
      views_.take(n, id_);
      below = out.claim.did;
      // The save renews the claim and the stamp ends it, each in its own transaction.
      if (save(n, renewClaimStatementFor(out.claim.did, token_))) ++tally.edits;
      if (stamp(n, endClaimStatementFor(out.claim.did, token_))) {
        ++tally.stamps;
        views_.give(n, id_);
      }
    }
  }

  Tally tally;

 private:
  bool exec(const Text& statement) { return dbExecute(db_, handle_, statement).ran; }
  void rollback() { exec(rollbackStatement()); }

  // The program's guarded write: in one transaction, the columns read and locked, the change's
  // kind told to the triggers, the change `write`, the kind cleared, the claim's step.
  bool guarded(const Text& did, const std::vector<RecordColumn>& columns, TeamAction action,
               const Text& write, const Text& claimStep) {
    bool done = exec(beginStatement()) && exec(lockedReadStatementFor(columns, did));
    if (done) {
      dbFreeResult(db_, dbStoreResult(db_, handle_));
      done = exec(changeKindStatementFor(action, std::nullopt)) && exec(write) &&
             exec(changeKindEndStatement()) && exec(claimStep) && exec(commitStatement());
    }
    if (done) return true;
    rollback();
    exec(changeKindEndStatement());
    ++tally.failed;
    return false;
  }

  // The program's save of one field.
  bool save(long long n, const Text& claimStep) {
    RecordFields record;
    record[DidColumn] = digits(n);
    record[BookNameColumn] = Text::ascii("edited by operator " + std::to_string(id_));
    return guarded(record[DidColumn], {BookNameColumn}, TeamAction::Edit,
                   updateStatementFor(record, {BookNameColumn}), claimStep);
  }

  // The program's audit stamp.
  bool stamp(long long n, const Text& claimStep) {
    const Text did = digits(n);
    return guarded(did, {AuditStateColumn, AuditDateColumn}, TeamAction::Stamp,
                   auditStatementFor(gbk("已审核"), stampAt(0), did), claimStep);
  }

  int id_, port_;
  Views& views_;
  Text token_;
  Database db_;
  int handle_ = 0;
};

// The claim of one record at the top of a million, by the program's layer and by the raw
// client sending the same statements (claimNext's with a window's token: the candidate without
// a live claim, then the kind told, the compare-and-set, the kind cleared and the claims
// table's row taken in one transaction); each rolled back so that every turn finds the same
// table.
void claimFigure(int port, int turns) {
  Database db;
  const int h = dbConnect(db, Text::ascii("127.0.0.1:" + std::to_string(port)),
                          Text::ascii(BOOKAUDIT_DB_USER), Text::ascii(BOOKAUDIT_DB_PASSWORD),
                          Text::ascii(BOOKAUDIT_DB_NAME));
  MYSQL* raw = mysql_init(nullptr);
  unsigned protocol = MYSQL_PROTOCOL_TCP;
  mysql_optionsv(raw, MYSQL_OPT_PROTOCOL, &protocol);
  mysql_optionsv(raw, MYSQL_SET_CHARSET_NAME, "gbk");
  if (!h || !mysql_real_connect(raw, "127.0.0.1", BOOKAUDIT_DB_USER, BOOKAUDIT_DB_PASSWORD,
                                BOOKAUDIT_DB_NAME, static_cast<unsigned>(port), nullptr, 0)) {
    std::printf("  claim figure: no connection\n");
    return;
  }
  const Text token = newClaimToken();
  const Text candidate = liveClaimCandidateStatementFor(Text());
  const Text kind = changeKindStatementFor(TeamAction::Claim, std::nullopt);
  const auto program = [&] {
    const auto t0 = Clock::now();
    dbExecute(db, h, candidate);
    const ResultHandle r = dbStoreResult(db, h);
    std::optional<Text> did, state, stamp;
    dbReadValue(db, r, 0, did);
    dbReadValue(db, r, 1, state);
    dbReadValue(db, r, 2, stamp);
    dbFreeResult(db, r);
    dbExecute(db, h, beginStatement());
    dbExecute(db, h, kind);
    dbExecute(db, h,
              claimStatementFor(*did, dbEscape(db, h, state.value_or(Text())),
                                stamp ? std::optional<Text>(dbEscape(db, h, *stamp)) : std::nullopt,
                                stampAt(0)));
    dbExecute(db, h, changeKindEndStatement());
    dbExecute(db, h, takeClaimStatementFor(*did, token));
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    dbExecute(db, h, rollbackStatement());
    return ms;
  };
  const auto client = [&] {
    const auto query = [&](const Text& s) { mysql_real_query(raw, s.data(), s.size()); };
    const auto t0 = Clock::now();
    query(candidate);
    MYSQL_RES* r = mysql_store_result(raw);
    MYSQL_ROW row = r ? mysql_fetch_row(r) : nullptr;
    const std::string did = row && row[0] ? row[0] : "0", state = row && row[1] ? row[1] : "",
                      stamp = row && row[2] ? row[2] : "";
    const bool stampNull = !row || !row[2];
    mysql_free_result(r);
    const auto esc = [&](const std::string& v) {
      std::string out(v.size() * 2 + 1, '\0');
      out.resize(mysql_real_escape_string(raw, out.data(), v.data(), v.size()));
      return Text::fromGbk(out);
    };
    query(beginStatement());
    query(kind);
    query(claimStatementFor(Text::ascii(did), esc(state),
                            stampNull ? std::nullopt : std::optional<Text>(esc(stamp)),
                            stampAt(0)));
    query(changeKindEndStatement());
    query(takeClaimStatementFor(Text::ascii(did), token));
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    query(rollbackStatement());
    return ms;
  };
  std::vector<double> a, b;
  for (int i = 0; i < 3; ++i) program(), client();  // warm
  for (int i = 0; i < turns; ++i) {
    a.push_back(program());
    b.push_back(client());
  }
  const double ma = median(a), mb = median(b);
  std::printf("  %-46s %10.2f ms %10.2f ms  %5.2fx  <= 2.0x   %s n=%d\n",
              "claim at the top of the table", ma, mb, ma / mb, ma <= 2 * mb ? "met   " : "MISSED",
              turns);
  mysql_close(raw);
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 120, operators = 10;
  long long records = 1000000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--seconds")) seconds = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--operators")) operators = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--records")) records = std::atoll(argv[i + 1]);
  }
  TestCluster& c = testCluster();
  if (!c.up()) {
    std::fprintf(stderr, "the Galera cluster did not start: %s\n", c.why().c_str());
    return 1;
  }
  std::printf("filling book with %lld records on node 1 ...\n", records);
  std::fflush(stdout);
  const std::string filled = fillCluster(c, records, BENCH_SOURCE_DIR "/sql/team.sql");
  if (!filled.empty()) {
    std::fprintf(stderr, "%s\n", filled.c_str());
    return 1;
  }

  claimFigure(c.port(1), 21);

  Views views;
  std::vector<std::unique_ptr<Operator>> team;
  for (int i = 0; i < operators; ++i) {
    team.push_back(std::make_unique<Operator>(i, c.port(1 + i % 2), views));
    if (!team.back()->connect()) {
      std::fprintf(stderr, "operator %d could not connect\n", i);
      return 1;
    }
  }
  std::atomic<bool> go{false};
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  std::vector<std::thread> threads;
  for (auto& op : team) threads.emplace_back([&op, deadline, &go] { op->run(deadline, go); });
  go = true;
  for (std::thread& t : threads) t.join();
  // Both nodes have everything before it is counted.
  for (int i = 0; i < 120 && c.value(1, "SELECT COUNT(*) FROM book_history") !=
                                 c.value(2, "SELECT COUNT(*) FROM book_history");
       ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

  long long claims = 0, edits = 0, stamps = 0, lost = 0, failed = 0, unknown = 0;
  std::map<long long, int> holders;
  for (auto& op : team) {
    claims += static_cast<long long>(op->tally.claimed.size());
    edits += op->tally.edits;
    stamps += op->tally.stamps;
    lost += op->tally.lostClaims;
    failed += op->tally.failed;
    unknown += op->tally.unknown;
    for (long long did : op->tally.claimed) ++holders[did];
  }
  // A record decided is never claimed again, so one claimed by two windows was held by both.
  long long claimedTwice = 0;
  for (const auto& [did, n] : holders) claimedTwice += n > 1;
  const auto number = [&](int node, const std::string& sql) {
    return std::atoll(c.value(node, sql).c_str());
  };
  const auto count = [&](const std::string& where) {
    return number(1, "SELECT COUNT(*) FROM book_history WHERE " + where);
  };
  // The server's events by kind: every claim and stamp has its state's event (and its date's
  // when the date changed), every save its title's; anything else is extra.
  const long long claimEvents = count("Action = 'claim' AND Field = 'Auditing'"),
                  editEvents = count("Action = 'edit' AND Field = 'BookName'"),
                  stampEvents = count("Action = 'stamp' AND Field = 'Auditing'"),
                  otherEvents = count(
                      "NOT ((Action IN ('claim', 'stamp') AND Field IN ('Auditing', 'Date')) OR "
                      "(Action = 'edit' AND Field = 'BookName'))"),
                  datesOver = std::max(0LL, count("Action = 'claim' AND Field = 'Date'") - claims) +
                              std::max(0LL, count("Action = 'stamp' AND Field = 'Date'") - stamps);
  const long long claimedTwiceInTable = number(
      1,
      "SELECT COUNT(*) FROM (SELECT Did FROM book_history WHERE Action = 'claim' AND Field = "
      "'Auditing' GROUP BY Did HAVING COUNT(*) > 1) d");
  const long long edited =
      number(2, "SELECT COUNT(*) FROM book WHERE BookName LIKE 'edited by operator %'");
  // Every stamp ended its claim; a claim left is one whose stamp did not commit.
  const long long claimsLeft = number(1, "SELECT COUNT(*) FROM book_claims");
  const long long eventsOff = std::llabs(claimEvents - claims) + std::llabs(editEvents - edits) +
                              std::llabs(stampEvents - stamps) + std::llabs(edited - edits) +
                              otherEvents + datesOver;
  const bool held = views.doubles() == 0 && claimedTwice == 0 && claimedTwiceInTable == 0;
  std::printf("  %d operators on 2 nodes for %d s over %lld records\n", operators, seconds,
              records);
  std::printf("  %-46s %lld (windows' views; claimed twice: %lld, in the history: %lld)  %s\n",
              "records held by two windows at once", views.doubles(), claimedTwice,
              claimedTwiceInTable, held ? "met" : "MISSED");
  std::printf(
      "  %-46s %lld  %s  (claims %lld/%lld, edits %lld/%lld/%lld rows, stamps %lld/%lld, "
      "other events %lld, dates over %lld)\n",
      "events lost or extra", eventsOff, eventsOff == 0 ? "met" : "MISSED", claims, claimEvents,
      edits, editEvents, edited, stamps, stampEvents, otherEvents, datesOver);
  std::printf("  %-46s %lld (stamps that did not commit: %lld)\n", "claims left in book_claims",
              claimsLeft, claims - stamps);
  std::printf(
      "  %-46s %.1f  (claims lost to another operator and tried again: %lld; "
      "saves, stamps or claims refused: %lld; claims of unknown outcome: %lld)\n",
      "claims per second", static_cast<double>(claims) / seconds, lost, failed, unknown);
  return held && eventsOff == 0 ? 0 : 1;
}
