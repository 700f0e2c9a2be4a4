#include "team/record_watch.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "browser/controls.h"
#include "browser/grid.h"
#include "core/db/db.h"
#include "core/statements/audit_states.h"
#include "core/statements/record_layout.h"
#include "core/team/watch_statements.h"
#include "core/text/gbk.h"
#include "desk/questions.h"
#include "desk/schedule.h"
#include "editor/baseline.h"
#include "editor/controls.h"
#include "editor/cover.h"
#include "editor/holder.h"
#include "editor/record_controls.h"
#include "toolkit/toolkit.h"

namespace {

enum EventField { EventId, EventAt, EventOperator, EventAction, EventField, kEventFields };

// The first read of a record looks back over its newest events, to those written this long
// before it (a transaction of the record open for longer has met its lock wait's end).
constexpr int kStartEvents = 20;
constexpr int kSettledSeconds = 60;

// What one read of the watch found, on the questions' worker.
struct WatchRead {
  bool ok = false;
  unsigned error = 0;
  Text why;
  std::int64_t start = -1;    // the first read: the newest event's Id (0: none)
  std::vector<DbRow> events;  // the events not seen before, oldest first
  bool rowRead = false;       // the record's row was read
  std::optional<DbRow> row;   // nullopt: the record is gone
};

// An Id as the server sent it; -1 when it is none.
std::int64_t idOf(const std::optional<Text>& field) {
  if (!field || !allDigits(*field)) return -1;
  try {
    return std::stoll(field->bytes());
  } catch (...) {
    return -1;
  }
}

bool query(Database& db, int connection, const Text& statement, std::vector<DbRow>& rows,
           WatchRead& r) {
  const DbOutcome sent = dbExecute(db, connection, statement);
  if (!sent) {
    r.error = sent.error;
    r.why = Text::fromGbk(sent.errorText);
    return false;
  }
  const ResultHandle result = dbStoreResult(db, connection);
  if (!result) {
    r.error = dbErrorNumber(db, connection);
    r.why = gbk("未能读取结果");
    return false;
  }
  rows = dbReadRows(db, result);
  dbFreeResult(db, result);
  return true;
}

// On the questions' worker. Ids are given out in the order the events were written, not the
// order their transactions committed (and on a cluster each node gives out its own), so every
// event after the first read is read again, and those already seen are left out here: one that
// committed late with a smaller Id is still found. The record's events while it is shown are
// few, and reached through the (Did, Id) key.
WatchRead readWatch(Database& db, int connection, const Text& did, std::int64_t after,
                    const std::set<std::int64_t>& seen) {
  WatchRead r;
  // Changes committed on the other node of a cluster are seen too; without a connection (0)
  // the statement fails with why connecting failed, and the next read connects again.
  dbSyncReads(db, connection, true);
  std::vector<DbRow> rows;
  bool ok = false;
  if (after < 0) {
    // Where to start: after the newest event written long enough ago that no transaction of
    // the record's can still be open behind it; the events since (seen now) are read again.
    ok = query(db, connection, watchStartStatementFor(did, kStartEvents, kSettledSeconds), rows, r);
    if (ok) {
      std::int64_t start = 0;
      for (const DbRow& event : rows) {
        const std::int64_t id = idOf(event[EventId]);
        if (event.size() > kEventFields && event[kEventFields] == Text::ascii("1")) {
          start = std::max(start, id);
        } else if (rows.size() == static_cast<std::size_t>(kStartEvents) && start == 0) {
          start = id - 1;  // as far back as was read
        }
      }
      r.start = start;
      for (auto event = rows.rbegin(); event != rows.rend(); ++event)
        if (idOf((*event)[EventId]) > start) r.events.push_back(*event);
    }
  } else {
    ok = query(db, connection, watchEventsStatementFor(did, after), rows, r);
    if (ok)
      for (DbRow& event : rows)
        if (event.size() >= kEventFields && seen.count(idOf(event[EventId])) == 0)
          r.events.push_back(std::move(event));
  }
  // The record's row tells what changed, whatever the events say: read when something new is
  // there, and at first, as the listing may be older than the record.
  if (ok && (after < 0 || !r.events.empty())) {
    ok = query(db, connection, watchRecordStatementFor(did), rows, r);
    r.rowRead = ok;
    if (ok && !rows.empty()) {
      r.row = std::move(rows[0]);
      r.row->resize(kRecordColumnCount);
    }
  }
  dbSyncReads(db, connection, false);
  r.ok = ok;
  return r;
}

Text joined(const std::vector<Text>& parts) {
  Text all;
  for (const Text& part : parts) all += (all.empty() ? Text() : gbk("、")) + part;
  return all;
}

// A conflict taken with F6 that the operator has not settled: the box still holds an edit, and
// the baseline still holds the value from before the other's change.
bool unsettled(Desk& d, const std::pair<RecordColumn, std::optional<Text>>& conflict) {
  const std::vector<RecordColumn> edited = editedColumns(d);
  return std::find(edited.begin(), edited.end(), conflict.first) != edited.end() &&
         d.shown.stored[conflict.first] != conflict.second;
}

// The fields where the record there differs from the baseline, but for a conflict already
// taken with the value there now.
std::vector<RecordColumn> changedThere(Desk& d, const StoredRecord& now) {
  std::vector<RecordColumn> changed;
  for (int k = 0; k < kRecordColumnCount; ++k) {
    const auto column = static_cast<RecordColumn>(k);
    if (column == DidColumn || now[k] == d.shown.stored[k]) continue;
    const auto& taken = d.watch.conflicts;
    if (std::find(taken.begin(), taken.end(), std::make_pair(column, now[k])) != taken.end())
      continue;
    changed.push_back(column);
  }
  return changed;
}

// The grid row of the shown record shows the record as it is there.
void followInGrid(Desk& d, const StoredRecord& now) {
  const int row = d.shown.row;
  if (row < 0 || d.window.gridCell(kGrid, row, DidColumn) != d.watch.did) return;
  for (int k = 0; k < kRecordColumnCount; ++k)
    if (k != DidColumn && d.window.gridCell(kGrid, row, k) != now[k].value_or(Text()))
      d.window.gridSetCell(kGrid, row, k, now[k]);
}

// The bar says what the watch knows, or goes away when there is nothing to say.
void showBar(Desk& d) {
  RecordWatch& w = d.watch;
  Text text;
  if (w.failures >= kWatchFailuresTold) {
    text = gbk("无法检查本记录是否被他人修改（") + w.failedWhy + gbk("），正在重试……");
  } else if (w.gone || w.now) {
    // Short enough for the strip left of the introduction; the tooltip holds it whole.
    if (w.who.empty()) {
      text = gbk("本记录已在别处");
    } else {
      text = joined(w.who);
      if (!w.when.empty()) text += gbk(" 于 ") + w.when;
      text += gbk(" ");
    }
    if (w.gone) {
      text += gbk(w.who.empty() ? "删除。" : "删除了本记录。");
    } else {
      std::vector<Text> fields, bothSides;
      const std::vector<RecordColumn> edited = editedColumns(d);
      for (RecordColumn column : changedThere(d, *w.now)) {
        fields.push_back(columnWords(column));
        if (std::find(edited.begin(), edited.end(), column) != edited.end())
          bothSides.push_back(columnWords(column));
      }
      text += gbk(w.who.empty() ? "修改：" : "改了本记录：") + joined(fields) +
              gbk("（F6 或点此显示最新）");
      if (!bothSides.empty())
        text += gbk("；您也改过：") + joined(bothSides) + gbk("，保留您的修改");
      text += gbk("。");
    }
  } else {
    std::vector<Text> fields;
    for (const auto& conflict : w.conflicts)
      if (unsettled(d, conflict)) fields.push_back(columnWords(conflict.first));
    if (!fields.empty())
      text = gbk("冲突：") + joined(fields) + gbk(" 您与他人都改过，保存时将询问是否覆盖。");
  }
  if (!text.empty()) {
    d.window.setControlText(kChangeBar, text);
    d.window.setControlTooltip(kChangeBar, text);
  }
  d.window.setControlVisible(kChangeBar, !text.empty());
}

// The time of an event to the second, as the server's clock wrote it.
Text timeOf(const std::optional<Text>& at) {
  const std::string bytes = at ? at->bytes() : std::string();
  return bytes.size() >= 19 ? Text::fromGbk(bytes.substr(11, 8)) : Text::fromGbk(bytes);
}

void watchRead(Desk& d, const Text& did, std::uint64_t version, const WatchRead& r) {
  RecordWatch& w = d.watch;
  // Read before this window's own change of the record, or of another record: the next read
  // tells.
  if (did != w.did || version != d.shown.version || d.calls.depth > 0 || callOut(d)) return;
  if (!r.ok) {
    w.failedWhy = r.why;
    if (r.error != 0) w.failedWhy += gbk("，错误 ") + Text::ascii(std::to_string(r.error));
    if (++w.failures >= kWatchFailuresTold) showBar(d);
    return;
  }
  w.failures = 0;
  if (r.start >= 0) w.after = r.start;
  for (const DbRow& event : r.events) w.seen.insert(idOf(event[EventId]));
  if (r.rowRead) {
    w.gone = !r.row;
    w.now.reset();
    std::vector<RecordColumn> changed;
    if (r.row) {
      StoredRecord now;
      std::copy(r.row->begin(), r.row->end(), now.begin());
      followInGrid(d, now);
      changed = changedThere(d, now);
      if (!changed.empty()) w.now = now;
    }
    // Who: the events that changed what this window does not show (not its own save's).
    for (const DbRow& event : r.events) {
      const bool told =
          w.gone || std::any_of(changed.begin(), changed.end(), [&event](RecordColumn c) {
            return event[EventField] == Text::ascii(sqlColumnName(c));
          });
      if (!told) continue;
      const Text who = event[EventOperator].value_or(Text());
      if (std::find(w.who.begin(), w.who.end(), who) == w.who.end()) w.who.push_back(who);
      w.when = timeOf(event[EventAt]);
    }
    if (!w.now && !w.gone) {
      // Nothing there that this window does not show (its own change, or one undone).
      w.who.clear();
      w.when = Text();
    }
  }
  showBar(d);
}

}  // namespace

void startRecordWatch(Desk& d) {
  if (!d.team.on) return d.window.setTicker(0, nullptr);
  d.window.setTicker(kWatchPeriodMs, [&d] { watchShownRecord(d); });
}

void watchShownRecord(Desk& d) {
  RecordWatch& w = d.watch;
  // A read given up (the close asked, and was declined) has no answer coming.
  if (w.asking && d.questions.wanted.count(*w.asking) == 0) w.asking.reset();
  if (!d.team.on || w.asking || d.listingRun.running || callOut(d) || d.calls.depth > 0) return;
  const Text did = baselineDid(d);
  if (!allDigits(did) || d.window.controlText(kDidBox) != did) return;
  w.did = did;
  const std::uint64_t version = d.shown.version;
  w.asking = askInBackground(
      d,
      [did, after = w.after, seen = w.seen](Database& db, int connection) {
        return readWatch(db, connection, did, after, seen);
      },
      [&d, did, version](const WatchRead& r) {
        d.watch.asking.reset();
        watchRead(d, did, version, r);
      });
}

void showRecordAsNow(Desk& d) {
  RecordWatch& w = d.watch;
  const Text did = baselineDid(d);
  if (!w.now || w.did != did || d.window.controlText(kDidBox) != did) return;
  const StoredRecord now = *w.now;
  Baseline& b = d.shown;
  const std::vector<RecordColumn> edited = editedColumns(d);
  const auto isEdited = [&edited](RecordColumn column) {
    return std::find(edited.begin(), edited.end(), column) != edited.end();
  };
  // In the detail view's order: the ISBN before the cover address derived from it.
  for (const RecordControl& shown : kRecordControls) {
    const RecordColumn column = shown.column;
    const bool derived =
        shown.control == kCoverAddressBox && now[IsbnColumn] != b.stored[IsbnColumn];
    if (column == DidColumn || isEdited(column) || (now[column] == b.stored[column] && !derived))
      continue;
    d.window.setControlText(shown.control, now[column].value_or(Text()));
  }
  const std::optional<Text> coverBefore = b.stored[CoverColumn];
  for (int k = 0; k < kRecordColumnCount; ++k) {
    const auto column = static_cast<RecordColumn>(k);
    if (isEdited(column) && now[k] != b.stored[k]) {
      // Edited on both sides: the operator's text stays, and the baseline from before the
      // other's change, so that the save's guard finds the change and asks.
      auto& taken = w.conflicts;
      taken.erase(std::remove_if(taken.begin(), taken.end(),
                                 [column](const auto& c) { return c.first == column; }),
                  taken.end());
      taken.emplace_back(column, now[k]);
      continue;
    }
    b.stored[k] = now[k];
    if (const char* box = recordBox(column); box && !isEdited(column))
      b.shown[k] = d.window.controlText(box);
  }
  ++b.version;
  markEditedFields(d);
  followInGrid(d, now);
  if (now[CoverColumn] != coverBefore) fetchCoverPicture(d, now[CoverColumn].value_or(Text()));
  w.now.reset();
  w.who.clear();
  w.when = Text();
  showBar(d);
  showClaimHolder(d);
}
