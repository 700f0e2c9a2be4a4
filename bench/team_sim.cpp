// The team at work on a cluster: ten operators, five on each node of a two-node Galera
// cluster, for two minutes over a million records, each doing what the program's claim, save
// and stamp do (the same statements, through the program's database layer, each operator with
// a connection of its own). Counted: records claimed by more than one operator (must be 0),
// events lost or extra against the changes that committed (must be 0), claims per second; and
// the claim at a million records beside the raw client sending the same statements.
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
#include "core/db/db.h"
#include "core/statements/change_statements.h"
#include "core/team/team_statements.h"
#include "core/text/gbk.h"
#include "measure.h"
#include "support/cluster.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string hex(const Text& t) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out = "0x";
  for (unsigned char b : t.bytes()) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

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
  long long edits = 0, stamps = 0, lostClaims = 0, failed = 0;
};

// One operator: its own connection to its node, the program's statements in the program's
// order, until the deadline.
class Operator {
 public:
  Operator(int id, int port) : id_(id), port_(port) {}

  bool connect() {
    handle_ = dbConnect(db_, Text::ascii("127.0.0.1:" + std::to_string(port_)),
                        Text::ascii(BOOKAUDIT_DB_USER), Text::ascii(BOOKAUDIT_DB_PASSWORD),
                        Text::ascii(BOOKAUDIT_DB_NAME));
    return handle_ != 0;
  }

  void run(Clock::time_point deadline, const std::atomic<bool>& go) {
    while (!go.load()) std::this_thread::yield();
    long long below = 0;  // 0: from the top
    while (Clock::now() < deadline) {
      const std::optional<long long> did = claimNext(below);
      if (!did) {
        below = 0;
        continue;
      }
      below = *did;
      if (save(*did)) ++tally.edits;
      if (stamp(*did)) ++tally.stamps;
    }
  }

  Tally tally;

 private:
  bool exec(const Text& statement) { return dbExecute(db_, handle_, statement).ran; }
  void rollback() { exec(rollbackStatement()); }

  // The program's claim: the next candidate below, then the compare-and-set and its event in
  // one transaction; a candidate taken meanwhile (0 rows, or 1213 at COMMIT) sends it on.
  std::optional<long long> claimNext(long long below) {
    for (int tries = 0; tries < 1000; ++tries) {
      if (!exec(claimCandidateStatementFor(below ? digits(below) : Text(), stampAt(-30))))
        return std::nullopt;
      const ResultHandle r = dbStoreResult(db_, handle_);
      if (!r || dbRowCount(db_, r) == 0) {
        dbFreeResult(db_, r);
        return std::nullopt;
      }
      std::optional<Text> did, state, stamp;
      dbReadValue(db_, r, 0, did);
      dbReadValue(db_, r, 1, state);
      dbReadValue(db_, r, 2, stamp);
      dbFreeResult(db_, r);
      const long long n = std::atoll(did.value_or(Text()).bytes().c_str());
      const auto escaped = [&](const std::optional<Text>& v) -> std::optional<Text> {
        if (!v) return std::nullopt;
        return dbEscape(db_, handle_, *v);
      };
      const Text claimStamp = stampAt(0);
      bool won = exec(beginStatement()) &&
                 exec(claimStatementFor(*did, escaped(state), escaped(stamp), claimStamp)) &&
                 dbMatchedRows(db_, handle_) == 1;
      if (won) {
        TeamEvent e{*did, TeamAction::Claim, AuditStateColumn, escaped(state), gbk("审核中"), {}};
        won = exec(historyInsertFor(e)) && exec(commitStatement());
      }
      if (won) {
        tally.claimed.push_back(n);
        return n;
      }
      rollback();
      ++tally.lostClaims;
      below = n;
    }
    return std::nullopt;
  }

  // The program's guarded write: in one transaction, the columns read and locked, the change
  // `write`, and its event (the first column's old value -> `newValue`).
  bool guarded(const Text& did, const std::vector<RecordColumn>& columns, TeamAction action,
               const Text& newValue, const Text& write) {
    std::optional<Text> old;
    bool done = exec(beginStatement()) && exec(lockedReadStatementFor(columns, did));
    if (done) {
      const ResultHandle r = dbStoreResult(db_, handle_);
      if (r) dbReadValue(db_, r, 0, old);
      dbFreeResult(db_, r);
      const TeamEvent e{did,
                        action,
                        columns.front(),
                        old ? std::optional<Text>(dbEscape(db_, handle_, *old)) : std::nullopt,
                        newValue,
                        {}};
      done = exec(write) && exec(historyInsertFor(e)) && exec(commitStatement());
    }
    if (done) return true;
    rollback();
    ++tally.failed;
    return false;
  }

  // The program's save of one field, with its event.
  bool save(long long n) {
    RecordFields record;
    record[DidColumn] = digits(n);
    record[BookNameColumn] = Text::ascii("edited by operator " + std::to_string(id_));
    return guarded(record[DidColumn], {BookNameColumn}, TeamAction::Edit, record[BookNameColumn],
                   updateStatementFor(record, {BookNameColumn}));
  }

  // The program's audit stamp, with its event.
  bool stamp(long long n) {
    const Text did = digits(n);
    return guarded(did, {AuditStateColumn, AuditDateColumn}, TeamAction::Stamp, gbk("已审核"),
                   auditStatementFor(gbk("已审核"), stampAt(0), did));
  }

  int id_, port_;
  Database db_;
  int handle_ = 0;
};

// Fills `book` on node 1 with only the columns these figures read: Did, the audit state (15 %
// waiting, 5 % under review with a stale stamp, the rest decided) and a title, in pieces of
// 100,000 rows so that no one write set grows large.
bool fill(TestCluster& c, long long records) {
  const std::string waiting = hex(gbk("未审核")), reviewing = hex(gbk("审核中")),
                    approved = hex(gbk("已审核"));
  if (!c.exec(1, "DELETE FROM book; DELETE FROM book_history")) return false;
  for (long long from = 1; from <= records; from += 100000) {
    const long long to = std::min(records, from + 99999);
    const std::string sql =
        "INSERT INTO book (Did, Auditing, Date, BookName, ISBN) SELECT seq, CASE WHEN seq % 20 < 3 "
        "THEN " +
        waiting + " WHEN seq % 20 = 3 THEN " + reviewing + " ELSE " + approved +
        " END, '2020-1-1 8:0:0', CONCAT('title ', seq), '9787111075806' FROM seq_" +
        std::to_string(from) + "_to_" + std::to_string(to);
    if (!c.exec(1, sql)) return false;
  }
  return true;
}

// The claim of one record at the top of a million, by the program's layer and by the raw
// client sending the same statements; each rolled back so that every turn finds the same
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
  const Text candidate = claimCandidateStatementFor(Text(), stampAt(-30));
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
    dbExecute(db, h,
              claimStatementFor(*did, dbEscape(db, h, state.value_or(Text())),
                                stamp ? std::optional<Text>(dbEscape(db, h, *stamp)) : std::nullopt,
                                stampAt(0)));
    dbExecute(db, h,
              historyInsertFor({*did,
                                TeamAction::Claim,
                                AuditStateColumn,
                                dbEscape(db, h, state.value_or(Text())),
                                gbk("审核中"),
                                {}}));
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
    query(claimStatementFor(Text::ascii(did), esc(state),
                            stampNull ? std::nullopt : std::optional<Text>(esc(stamp)),
                            stampAt(0)));
    query(historyInsertFor(
        {Text::ascii(did), TeamAction::Claim, AuditStateColumn, esc(state), gbk("审核中"), {}}));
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
  if (!fill(c, records)) {
    std::fprintf(stderr, "the fill failed\n");
    return 1;
  }
  // Node 2 has applied the fill before anyone starts.
  for (int i = 0; i < 600 && c.value(2, "SELECT COUNT(*) FROM book") != std::to_string(records);
       ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

  claimFigure(c.port(1), 21);

  std::vector<std::unique_ptr<Operator>> team;
  for (int i = 0; i < operators; ++i) {
    team.push_back(std::make_unique<Operator>(i, c.port(1 + i % 2)));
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

  long long claims = 0, edits = 0, stamps = 0, lost = 0, failed = 0;
  std::map<long long, int> holders;
  for (auto& op : team) {
    claims += static_cast<long long>(op->tally.claimed.size());
    edits += op->tally.edits;
    stamps += op->tally.stamps;
    lost += op->tally.lostClaims;
    failed += op->tally.failed;
    for (long long did : op->tally.claimed) ++holders[did];
  }
  long long doubleClaims = 0;
  for (const auto& [did, n] : holders) doubleClaims += n > 1;
  const auto count = [&](int node, const std::string& where) {
    return std::atoll(c.value(node, "SELECT COUNT(*) FROM book_history WHERE " + where).c_str());
  };
  const long long claimEvents = count(1, "Action = 'claim'"),
                  editEvents = count(1, "Action = 'edit'"),
                  stampEvents = count(1, "Action = 'stamp'");
  const long long doubleInTable = std::atoll(
      c.value(1,
              "SELECT COUNT(*) FROM (SELECT Did FROM book_history WHERE Action = 'claim' "
              "GROUP BY Did HAVING COUNT(*) > 1) d")
          .c_str());
  const long long edited = std::atoll(
      c.value(2, "SELECT COUNT(*) FROM book WHERE BookName LIKE 'edited by operator %'").c_str());
  const long long eventsOff = std::llabs(claimEvents - claims) + std::llabs(editEvents - edits) +
                              std::llabs(stampEvents - stamps) + std::llabs(edited - edits);
  std::printf("  %d operators on 2 nodes for %d s over %lld records\n", operators, seconds,
              records);
  std::printf("  %-46s %lld (table: %lld)  %s\n", "records claimed by two operators", doubleClaims,
              doubleInTable, doubleClaims == 0 && doubleInTable == 0 ? "met" : "MISSED");
  std::printf("  %-46s %lld  %s  (claims %lld/%lld, edits %lld/%lld/%lld rows, stamps %lld/%lld)\n",
              "events lost or extra", eventsOff, eventsOff == 0 ? "met" : "MISSED", claims,
              claimEvents, edits, editEvents, edited, stamps, stampEvents);
  std::printf(
      "  %-46s %.1f  (claims lost to another operator and tried again: %lld; "
      "saves or stamps refused: %lld)\n",
      "claims per second", static_cast<double>(claims) / seconds, lost, failed);
  return doubleClaims == 0 && doubleInTable == 0 && eventsOff == 0 ? 0 : 1;
}
