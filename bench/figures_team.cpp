// A save and a stamp with the team's rules on the server (sql/team.sql: the history's triggers
// and four eyes) against the same without them (the schema alone), each beside the raw client
// sending the same statements with Connector/C alone.
#include <mysql.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "support/test_server.h"

#include "browser/controls.h"
#include "browser/listing_run.h"
#include "browser/paging.h"
#include "browser/search.h"
#include "core/stamp/stamp_text.h"
#include "core/statements/change_statements.h"
#include "core/team/team_statements.h"
#include "core/text/gbk.h"
#include "editor/controls.h"
#include "editor/guarded_write.h"
#include "figures.h"
#include "toolkit/toolkit.h"

namespace {

// A record's columns as last written by one side: what its guard compares with.
using Seen = std::vector<std::optional<std::string>>;

// Where the raw client's time goes: START TRANSACTION and the locked read, the two statements
// that tell and clear the kind, the write (the triggers run inside it), COMMIT.
struct Parts {
  std::vector<double> read, kind, write, commit;
};

// The raw client's guarded write, as writeGuarded sends it on a single server: in one
// transaction the columns read and locked, compared with what it wrote last, then (with the
// triggers) the change's kind told, the write, its warnings looked at, the kind cleared, COMMIT.
double rawGuarded(RawClient& raw, const std::vector<RecordColumn>& columns, const Text& did,
                  Seen& seen, const Text& write, const Seen& written, bool triggers,
                  TeamAction kind, Parts* parts) {
  MYSQL* m = raw.handle();
  const auto exec = [m](const Text& sql) {
    if (mysql_real_query(m, sql.bytes().data(), sql.bytes().size()) != 0)
      fail(std::string("the raw write failed: ") + mysql_error(m));
  };
  const auto t0 = std::chrono::steady_clock::now();
  double kindMs = 0;
  auto mark = t0;
  const auto lap = [&mark] {
    const double ms = msSince(mark);
    mark = std::chrono::steady_clock::now();
    return ms;
  };
  exec(beginStatement());
  exec(lockedReadStatementFor(columns, did));
  MYSQL_RES* r = mysql_store_result(m);
  MYSQL_ROW row = r ? mysql_fetch_row(r) : nullptr;
  if (!row) fail("the raw write found no record " + did.bytes());
  const unsigned long* lengths = mysql_fetch_lengths(r);
  Seen found;
  for (std::size_t k = 0; k < columns.size(); ++k)
    found.push_back(row[k] ? std::optional<std::string>(std::string(row[k], lengths[k]))
                           : std::nullopt);
  mysql_free_result(r);
  if (!seen.empty() && found != seen) fail("the raw write found " + did.bytes() + " changed");
  const double readMs = lap();
  if (triggers) exec(changeKindStatementFor(kind, std::nullopt));
  kindMs += lap();
  exec(write);
  if (mysql_warning_count(m) != 0) fail("the raw write was stored otherwise than sent");
  const double writeMs = lap();
  if (triggers) exec(changeKindEndStatement());
  kindMs += lap();
  exec(commitStatement());
  const double commitMs = lap();
  const double ms = msSince(t0);
  seen = written;
  if (parts) {
    parts->read.push_back(readMs);
    parts->kind.push_back(kindMs);
    parts->write.push_back(writeMs);
    parts->commit.push_back(commitMs);
  }
  return ms;
}

Text title(int i) {
  return gbk(i % 2 ? "基准书名（乙）" : "基准书名（甲）");
}

std::string didAt(Bench& b, int offset) {
  return b.db->value("SELECT Did FROM book WHERE ISBN LIKE '%%' ORDER BY Did DESC LIMIT " +
                     std::to_string(offset) + ", 1");
}

long long eventsOf(Bench& b, const std::string& did) {
  return std::atoll(b.db->value("SELECT COUNT(*) FROM book_history WHERE Did = " + did).c_str());
}

struct Medians {
  std::vector<double> app, raw;              // every run, for the medians
  std::vector<double> appRounds, rawRounds;  // each round's median, for the spread
};

void add(Medians& m, const Pairs& p) {
  m.app.insert(m.app.end(), p.app.begin(), p.app.end());
  m.raw.insert(m.raw.end(), p.raw.begin(), p.raw.end());
  m.appRounds.push_back(median(p.app));
  m.rawRounds.push_back(median(p.raw));
}

std::string spread(const std::vector<double>& rounds) {
  std::string out;
  char buf[32];
  for (double v : rounds) {
    std::snprintf(buf, sizeof buf, "%s%.2f", out.empty() ? "" : " / ", v);
    out += buf;
  }
  return out;
}

void reportWrite(const std::string& what, const Medians& with, const Medians& without, int n,
                 const Parts (&parts)[2]) {
  report({what + ", sql/team.sql", median(with.app), median(with.raw), "ms", 2.0, n});
  report({what + ", schema only", median(without.app), median(without.raw), "ms", 2.0, n});
  report({"  bookaudit: with the triggers / without", median(with.app), median(without.app), "ms",
          0, n});
  report({"  raw client: with the triggers / without", median(with.raw), median(without.raw), "ms",
          0, n});
  std::printf("    rounds' medians, bookaudit with: %s; raw with: %s\n",
              spread(with.appRounds).c_str(), spread(with.rawRounds).c_str());
  std::printf("    rounds' medians, bookaudit without: %s; raw without: %s\n",
              spread(without.appRounds).c_str(), spread(without.rawRounds).c_str());
  for (int k = 0; k < 2; ++k)
    std::printf(
        "    raw client %s, medians: begin and locked read %.3f ms, kind told and cleared %.3f "
        "ms, write %.3f ms, commit %.3f ms\n",
        k == 0 ? "with the triggers" : "without", median(parts[k].read), median(parts[k].kind),
        median(parts[k].write), median(parts[k].commit));
}

}  // namespace

// Ctrl+S's write of one edited field (saveEditedFields: the guard, the UPDATE, the kind told
// and cleared, in one transaction) and an approval (saveAuditStamp of 已审核 and its date, four
// eyes on), on records of their own at the top of the table, put back at the end. The triggers are
// dropped and brought back by sql/team.sql between rounds; each round times both sides, taking
// turns.
void teamWriteFigures(Bench& b) {
  constexpr int kRounds = 3;
  Desk& desk = b.desk;
  if (!desk.team.on || desk.team.writer != HistoryWriter::Server)
    fail("the window found no team.sql on the server");
  const bool serverClaims = desk.team.serverClaims;
  // The first four records of the page listing (Did descending): the window's save and stamp,
  // then the raw client's.
  std::vector<std::string> dids;
  for (int k = 0; k < 4; ++k) dids.push_back(didAt(b, k));
  const Text saveDid = Text::ascii(dids[0]), stampDid = Text::ascii(dids[1]),
             rawSaveDid = Text::ascii(dids[2]), rawStampDid = Text::ascii(dids[3]);
  // Each record's statement that puts it back at the end, so that a kept table stays as filled.
  const auto literal = [](const std::string& name) {
    return "IFNULL(CONCAT('X''', HEX(" + name + "), ''''), 'NULL')";
  };
  std::vector<std::string> restore;
  for (const std::string& did : dids)
    restore.push_back(b.db->value("SELECT CONCAT('UPDATE book SET BookName = ', " +
                                  literal("BookName") + ", ', Auditing = ', " +
                                  literal("Auditing") + ", ', Date = ', " + literal("Date") +
                                  ", ' WHERE Did = " + did + "') FROM book WHERE Did = " + did));
  const std::string fourEyes = b.db->value("SELECT FourEyes FROM book_settings");
  // A title neither side writes, and a decided state with a date, so that the first write of
  // each changes what it writes (and has its events) on a kept table too; then four eyes on.
  b.db->exec("UPDATE book_settings SET FourEyes = 0");
  b.db->exec("UPDATE book SET BookName = 'bench' WHERE Did IN (" + dids[0] + ", " + dids[2] + ")");
  b.db->exec("UPDATE book SET Auditing = X'D2D1C9F3BACB', Date = '2020-1-1 8:0:0' WHERE Did IN (" +
             dids[1] + ", " + dids[3] + ")");
  b.db->exec("UPDATE book_settings SET FourEyes = 1");
  const auto rules = [&](bool on) {
    if (on) {
      if (!b.db->runSqlFile(BENCH_SOURCE_DIR "/sql/team.sql")) fail("sql/team.sql did not run");
    } else {
      b.db->exec("DROP TRIGGER IF EXISTS book_history_update");
      b.db->exec("DROP TRIGGER IF EXISTS book_four_eyes");
    }
    // The window as start-up finds the server: the events the server's, or none at all.
    desk.team.on = on;
    desk.team.writer = on ? HistoryWriter::Server : HistoryWriter::None;
    desk.team.serverClaims = on && serverClaims;
  };
  const ChangeTexts texts{nullptr, "保存失败", "记录不存在", "结果未知：", ""};
  const Overwrite never = [](const StoredRecord&) -> bool { fail("a write met a conflict"); };
  // The window's two records are rows 0 and 1 of the page that holds the first.
  bool listed = false;
  showPageHolding(desk, saveDid, [&listed](bool shown) { listed = shown; });
  waitForListings(desk);
  settle();
  if (!listed) fail("the window could not list record " + dids[0]);
  const auto show = [&](int row, const Text& did) {
    desk.window.gridSetCurrentRow(kGrid, row);
    settle();
    if (desk.window.controlText(kDidBox) != did)
      fail("the window shows record " + desk.window.controlText(kDidBox).bytes() + ", not " +
           did.bytes());
  };
  show(1, stampDid);
  show(0, saveDid);
  const int perRound = std::max(1, b.count(kClaimRuns) / kRounds);

  // The save: the title, alternately two values, so that every save changes it.
  int appSaves = 0, rawSaves = 0;
  Parts saveParts[2], stampParts[2];  // with the triggers, without
  Seen rawTitle;
  const auto appSave = [&] {
    RecordFields typed;
    typed[BookNameColumn] = title(appSaves++);
    // Typed by the operator before Ctrl+S: the window's fields and its baseline agree after.
    desk.window.setControlText(kBookNameBox, typed[BookNameColumn]);
    const auto t0 = std::chrono::steady_clock::now();
    if (!saveEditedFields(desk, {BookNameColumn}, typed, texts, never))
      fail("the program's save failed");
    return msSince(t0);
  };
  bool triggers = true;
  const auto rawSave = [&] {
    RecordFields record;
    record[DidColumn] = rawSaveDid;
    record[BookNameColumn] = title(rawSaves++);
    return rawGuarded(b.raw, {BookNameColumn}, rawSaveDid, rawTitle,
                      updateStatementFor(record, {BookNameColumn}),
                      {record[BookNameColumn].bytes()}, triggers, TeamAction::Edit,
                      triggers ? &saveParts[0] : &saveParts[1]);
  };

  // The stamp: 已审核 and now, after an untimed stamp back to 未审核 with no date (so that every
  // timed stamp changes both and the approval meets four eyes).
  int appStamps = 0, rawStamps = 0;
  Seen rawAudit;
  const auto appStampTo = [&](const char* state) {
    RecordFields typed;
    typed[AuditStateColumn] = gbk(state);
    typed[AuditDateColumn] =
        std::string(state) == "未审核" ? Text() : auditStamp(desk.window.localNow());
    // The fields show what the stamp writes, as after the window's own stamp.
    desk.window.setControlText(kAuditStateCombo, typed[AuditStateColumn]);
    desk.window.setControlText(kAuditDateBox, typed[AuditDateColumn]);
    const auto t0 = std::chrono::steady_clock::now();
    if (!saveAuditStamp(desk, typed, texts, never)) fail("the program's stamp failed");
    return msSince(t0);
  };
  const auto appStamp = [&] {
    appStampTo("未审核");
    rest();
    const double ms = appStampTo("已审核");
    ++appStamps;
    return ms;
  };
  const auto rawStampTo = [&](const char* state, Parts* parts) {
    const Text date = std::string(state) == "未审核" ? Text() : auditStamp(desk.window.localNow());
    return rawGuarded(b.raw, {AuditStateColumn, AuditDateColumn}, rawStampDid, rawAudit,
                      auditStatementFor(gbk(state), date, rawStampDid),
                      {gbk(state).bytes(), date.bytes()}, triggers, TeamAction::Stamp, parts);
  };
  const auto rawStamp = [&] {
    rawStampTo("未审核", nullptr);
    rest();
    const double ms = rawStampTo("已审核", triggers ? &stampParts[0] : &stampParts[1]);
    ++rawStamps;
    return ms;
  };

  Medians saveWith, saveWithout, stampWith, stampWithout;
  for (int round = 0; round < kRounds; ++round) {
    // Which goes first changes from round to round, as the load does.
    for (bool on : {round % 2 == 0, round % 2 != 0}) {
      rules(on);
      triggers = on;
      const long long before = eventsOf(b, saveDid.bytes()) + eventsOf(b, rawSaveDid.bytes()) +
                               eventsOf(b, stampDid.bytes()) + eventsOf(b, rawStampDid.bytes());
      const int saves0 = appSaves + rawSaves, stamps0 = appStamps + rawStamps;
      show(0, saveDid);
      add(on ? saveWith : saveWithout, measurePairs(perRound, 2, appSave, rawSave));
      show(1, stampDid);
      add(on ? stampWith : stampWithout, measurePairs(perRound, 2, appStamp, rawStamp));
      // With the triggers every save has its one event and every stamp its two (the state, the
      // date), as has each stamp back; without them none.
      const long long events = eventsOf(b, saveDid.bytes()) + eventsOf(b, rawSaveDid.bytes()) +
                               eventsOf(b, stampDid.bytes()) + eventsOf(b, rawStampDid.bytes()) -
                               before;
      const long long expected =
          on ? (appSaves + rawSaves - saves0) + 4LL * (appStamps + rawStamps - stamps0) : 0;
      if (events != expected)
        fail("the writes left " + std::to_string(events) + " events, not " +
             std::to_string(expected));
    }
  }
  rules(true);
  b.db->exec("UPDATE book_settings SET FourEyes = 0");
  for (const std::string& statement : restore) b.db->exec(statement);
  b.db->exec("UPDATE book_settings SET FourEyes = " + (fourEyes.empty() ? "0" : fourEyes));
  reportWrite("save (Ctrl+S's guarded UPDATE of one field)", saveWith, saveWithout,
              perRound * kRounds, saveParts);
  reportWrite("stamp 已审核 with four eyes (guarded)", stampWith, stampWithout, perRound * kRounds,
              stampParts);
}
