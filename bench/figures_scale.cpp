// The statements whose work grows with the table, at whatever size the run's table has (the
// million of every run, or ten million with `--scale 10m`): the deepest page, the claim, the
// progress counts and the same-book search, each beside the raw client sending the same
// statement text; and how soon the window answers a key while the deepest page runs.
#include <unistd.h>
#include <QApplication>
#include <QInputDevice>
#include <QKeyEvent>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/test_server.h"

#include "browser/controls.h"
#include "browser/paging.h"
#include "claim_raw.h"
#include "core/db/db.h"
#include "core/isbn/isbn.h"
#include "core/statements/listing_statements.h"
#include "core/team/team_statements.h"
#include "core/text/gbk.h"
#include "editor/audit_stamp.h"
#include "editor/holder.h"
#include "figures.h"
#include "key_latency.h"
#include "team/claims.h"
#include "team/same_book.h"
#include "toolkit/toolkit.h"

namespace {

// The progress counts as the program will ask for them.
constexpr const char* kProgressCounts = "SELECT Auditing, COUNT(*) FROM book GROUP BY Auditing";
// As many records as the same-book list shows.
constexpr int kSameBookLimit = 200;
// A key posted this often while the deepest page runs: well under a frame.
constexpr int kKeyEveryMs = 4;
constexpr char kHex[] = "0123456789ABCDEF";

std::string sqlValue(const std::optional<Text>& value) {
  if (!value) return "NULL";
  std::string out = "X'";
  for (unsigned char c : value->bytes()) out += kHex[c >> 4], out += kHex[c & 15];
  return out + "'";
}

// The program's side of a statement that the raw client runs as text: sent, stored, every
// value read through the program's layer, released. The number of rows, -1 when it failed.
long long programRows(Desk& d, const Text& statement) {
  if (!dbExecute(d.db, d.DbHandle, statement)) return -1;
  const ResultHandle r = dbStoreResult(d.db, d.DbHandle);
  if (!r) return -1;
  const long long rows = static_cast<long long>(dbRowCount(d.db, r));
  const int32_t fields = dbFieldCount(d.db, r);
  std::optional<Text> value;
  for (long long row = 0; row < rows; ++row) {
    for (int32_t k = 0; k < fields; ++k) dbReadValue(d.db, r, k, value);
    dbNextRow(d.db, r);
  }
  dbFreeResult(d.db, r);
  return rows;
}

double timedRaw(RawClient& raw, const std::string& statement, long long rows, const char* what) {
  const auto t0 = std::chrono::steady_clock::now();
  const long long got = raw.run(statement);
  const double ms = msSince(t0);
  if (got != rows) fail(std::string("the raw ") + what + " read " + std::to_string(got) + " rows");
  return ms;
}

std::string sizeName(long long records) {
  return records >= 10000000 ? "10,000,000" : "1,000,000";
}

// The deepest page: 下一页 from the page before the last.
void deepestPageFigure(Bench& b, int32_t lastPage) {
  Desk& desk = b.desk;
  desk.listed.currentPage = lastPage;
  const std::string statement = pageStatement(desk).bytes();
  const long long rows = b.records - int64_t{lastPage} * 100;
  reportPairs(
      "deepest page (" + std::to_string(lastPage + 1) + " of " + sizeName(b.records) + ")",
      kScaleRuns, 1, 1.2, b,
      [&] {
        desk.listed.currentPage = lastPage - 1;
        const auto t0 = std::chrono::steady_clock::now();
        showNextPage(desk);
        const double ms = msSince(t0);
        if (desk.listed.currentPage != lastPage || desk.window.gridRowCount(kGrid) != rows)
          fail("the deepest page is not listed");
        return ms;
      },
      [&] { return timedRaw(b.raw, statement, rows, "deepest page"); });
}

// claimNext against the raw client's same statements, from the top and from the middle of the
// table, each side taking records of its own down the table; every claimed record is put back
// as it was at the end, so a kept table stays as filled.
void scaleClaimFigure(Bench& b) {
  Desk& desk = b.desk;
  // Each side a window of its own in the server's claims table (sql/team.sql, which the bench's
  // server holds: its triggers write the events).
  const Text appToken = newClaimToken(), rawToken = newClaimToken();
  std::vector<Claim> taken;
  std::string appBelow, rawBelow;
  const auto stamps = [&desk] {
    const LocalTime now = desk.window.localNow();
    return std::make_pair(auditStamp(now),
                          auditStamp(minutesBefore(now, desk.team.settings.claimMinutes)));
  };
  auto appRun = [&] {
    const auto [stamp, stale] = stamps();
    const auto t0 = std::chrono::steady_clock::now();
    const ClaimOutcome out = claimNext(desk.db, desk.DbHandle, HistoryWriter::Server, appToken,
                                       Text::ascii(appBelow), stamp, stale);
    const double ms = msSince(t0);
    if (out.kind != ClaimOutcome::Claimed) fail("the program claimed no record");
    taken.push_back(out.claim);
    appBelow = out.claim.did.bytes();
    return ms;
  };
  auto rawRun = [&] {
    const auto [stamp, stale] = stamps();
    const auto t0 = std::chrono::steady_clock::now();
    const std::optional<Claim> c = rawClaimBelow(b.raw, rawBelow, stamp, stale, rawToken);
    const double ms = msSince(t0);
    if (!c) fail("the raw client claimed no record");
    taken.push_back(*c);
    rawBelow = c->did.bytes();
    return ms;
  };
  reportPairs("claim from the top, " + sizeName(b.records), kClaimRuns, 3, 2.0, b, appRun, rawRun);
  appBelow = rawBelow = std::to_string(b.records / 2);
  reportPairs("claim below the middle record", kClaimRuns, 3, 2.0, b, appRun, rawRun);
  for (const Claim& c : taken)
    b.db->exec("UPDATE book SET Auditing = " + sqlValue(c.stateBefore) +
               ", Date = " + sqlValue(c.stampBefore) + " WHERE Did = " + c.did.bytes());
  b.db->exec("DELETE FROM book_claims WHERE Token IN ('" + appToken.bytes() + "', '" +
             rawToken.bytes() + "')");
}

// The number of records of each audit state.
void progressCountsFigure(Bench& b) {
  const long long states = b.raw.run(kProgressCounts);
  if (states <= 0) fail("the progress counts failed");
  reportPairs(
      "progress counts (GROUP BY Auditing), " + sizeName(b.records), kScaleRuns, 1, 1.2, b,
      [&] {
        const auto t0 = std::chrono::steady_clock::now();
        const long long rows = programRows(b.desk, Text::ascii(kProgressCounts));
        const double ms = msSince(t0);
        if (rows != states) fail("the program's progress counts failed");
        return ms;
      },
      [&] { return timedRaw(b.raw, kProgressCounts, states, "progress counts"); });
}

// The same book as the middle record: its ISBN in every spelling, the whole table compared, as
// Ctrl+D asks it: the table's Dids first, then a slice of them at a time from the highest down.
void sameBookFigure(Bench& b) {
  Desk& desk = b.desk;
  const std::string did = std::to_string(b.records / 2);
  const Text isbn = Text::fromGbk(b.db->value("SELECT ISBN FROM book WHERE Did = " + did));
  const long long lowest = std::stoll(b.db->value("SELECT MIN(Did) FROM book"));
  const long long highest = std::stoll(b.db->value("SELECT MAX(Did) FROM book"));
  auto build = [&] {
    std::vector<Text> escaped;
    for (const std::string& s : isbnSpellings(isbn))
      escaped.push_back(dbEscape(desk.db, desk.DbHandle, Text::ascii(s)));
    if (escaped.empty()) fail("the middle record has no ISBN");
    std::vector<Text> statements = {didBoundsStatement()};
    for (long long top = highest; top >= lowest; top -= kSameBookSlice)
      statements.push_back(
          sameBookStatementFor(escaped, dbEscape(desk.db, desk.DbHandle, Text::ascii(did)),
                               std::max(lowest, top - kSameBookSlice + 1), top, kSameBookLimit));
    return statements;
  };
  std::vector<std::string> statements;
  long long rows = 0;
  for (const Text& t : build()) {
    statements.push_back(t.bytes());
    const long long got = b.raw.run(statements.back());
    if (got < 0) fail("the same-book statement failed");
    rows += got;
  }
  reportPairs(
      "same-book search (" + std::to_string(statements.size()) + " statements), " +
          sizeName(b.records),
      kScaleRuns, 1, 1.2, b,
      [&] {
        const auto t0 = std::chrono::steady_clock::now();
        long long got = 0;
        for (const Text& statement : build()) got += programRows(desk, statement);
        const double ms = msSince(t0);
        if (got != rows) fail("the program's same-book search failed");
        return ms;
      },
      [&] {
        const auto t0 = std::chrono::steady_clock::now();
        long long got = 0;
        for (const std::string& statement : statements) got += b.raw.run(statement);
        const double ms = msSince(t0);
        if (got != rows) fail("the raw same-book search failed");
        return ms;
      });
}

// While the deepest page runs on the listing worker, a thread posts an arrow key to the ISBN
// filter box every few milliseconds (left and right in turn: the text stays as it is); the
// window's thread meanwhile runs its message loop, shows the working line after 200 ms, and
// lists the page when it comes. Each key's wait is from its posting to its handling.
void inputWhileListingFigure(Bench& b, int32_t lastPage) {
  Desk& desk = b.desk;
  auto* box = static_cast<QWidget*>(desk.window.controlWidget(kIsbnFilter));
  const int listings = b.count({1, 3});
  std::vector<double> waits;
  double listingMs = 0;
  desk.listingRun.settleBeforeReturning = false;
  for (int turn = 0; turn < listings; ++turn) {
    KeyLatency latency(200000);
    qApp->installEventFilter(&latency);
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> sent{0};
    rest();
    desk.listed.currentPage = lastPage - 1;
    const auto t0 = std::chrono::steady_clock::now();
    // Found here: without a keyboard of the platform's, the first asking makes one, a child
    // of the application, which only the window's thread may do.
    const QInputDevice* keyboard = QInputDevice::primaryKeyboard();
    std::thread poster([&] {
      while (!stop && sent < latency.posted_.size()) {
        const std::size_t i = sent;
        auto* key = new QKeyEvent(QEvent::KeyPress, i % 2 ? Qt::Key_Right : Qt::Key_Left,
                                  Qt::NoModifier, 0, 0, 0, QString(), false, 1, keyboard);
        key->setTimestamp(KeyLatency::kFirst + i);
        latency.posted_[i] = monotonicNs();
        QCoreApplication::postEvent(box, key);
        sent = i + 1;
        usleep(kKeyEveryMs * 1000);
      }
    });
    showNextPage(desk);
    const bool listed =
        waitUntil([&] { return !desk.listingRun.running; }, std::chrono::minutes(5));
    listingMs += msSince(t0);
    stop = true;
    poster.join();
    settle();
    qApp->removeEventFilter(&latency);
    if (!listed || desk.listed.currentPage != lastPage) fail("the deepest page was not listed");
    for (std::size_t i = 0; i < sent; ++i)
      if (latency.handled_[i] > 0)
        waits.push_back(double(latency.handled_[i] - latency.posted_[i]) / 1e6);
      else
        fail("a posted key was never handled");
  }
  desk.listingRun.settleBeforeReturning = true;
  std::sort(waits.begin(), waits.end());
  const double p99 = waits[std::min(waits.size() - 1, waits.size() * 99 / 100)];
  std::printf(
      "    %zu keys over %d listings of %.0f ms: median %.3f ms, 99th %.3f ms, worst %.3f ms\n",
      waits.size(), listings, listingMs / listings, median(waits), p99, waits.back());
  report({"key answered while the deepest page runs, median", median(waits), 0, "ms", 16,
          static_cast<int>(waits.size())});
  report({"key answered while the deepest page runs, worst", waits.back(), 0, "ms", 16,
          static_cast<int>(waits.size())});
}

}  // namespace

void scaleFigures(Bench& b) {
  const auto lastPage = static_cast<int32_t>((b.records - 1) / 100);
  std::printf("  (at %s records: the deepest page is page %d)\n", sizeName(b.records).c_str(),
              lastPage + 1);
  deepestPageFigure(b, lastPage);
  scaleClaimFigure(b);
  progressCountsFigure(b);
  sameBookFigure(b);
  inputWhileListingFigure(b, lastPage);
  b.desk.listed.currentPage = 0;
}

void scaleKeyFigure(Bench& b) {
  inputWhileListingFigure(b, static_cast<int32_t>((b.records - 1) / 100));
  b.desk.listed.currentPage = 0;
}
