/*
 * Finds the other records of the shown record's book. The ISBN box's spellings are searched in
 * background questions: first for the lowest and highest Did, then slice by slice from the highest
 * Did down, with each answer's rows appended to the found panel. Control passes from question to
 * answer and back (findSameBook → boundsAnswered → askSlice ⇄ sliceAnswered) through d.sameBook,
 * which holds the bounds, the next Did to read and the Dids found so far. Either finish or
 * cancelSearch ends the run. A row picked in the panel is shown through its Did in found.
 */
#include "team/same_book.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "browser/paging.h"
#include "core/db/db.h"
#include "core/isbn/isbn.h"
#include "core/statements/listing_statements.h"
#include "core/text/gbk.h"
#include "desk/questions.h"
#include "desk/schedule.h"
#include "editor/baseline.h"
#include "editor/controls.h"
#include "editor/leave_record.h"
#include "toolkit/toolkit.h"

namespace {

// What a question read: its rows (NULL as nullopt), or why it failed.
struct Answer {
  bool ok = false;
  Text why;
  std::vector<DbRow> rows;
};

Answer readRows(Database& db, int connection, const Text& statement) {
  Answer a;
  const DbOutcome sent = dbExecute(db, connection, statement);
  if (!sent) {
    a.why = dbReasonText(sent);
    return a;
  }
  const ResultHandle result = dbStoreResult(db, connection);
  if (result == 0) {
    a.why = gbk("未能读取结果");
    return a;
  }
  a.ok = true;
  a.rows = dbReadRows(db, result);
  dbFreeResult(db, result);
  return a;
}

Text number(std::size_t n) {
  return Text::ascii(std::to_string(n));
}

std::optional<std::int64_t> digitsValue(const std::optional<Text>& value) {
  // NULL, empty text, text stoll cannot read and a value that overflows all give no value, so the
  // bounds answer ends the run as nothing found.
  if (!value || value->empty()) return std::nullopt;
  try {
    return std::stoll(value->bytes());
  } catch (...) {
    return std::nullopt;
  }
}

void finish(Desk& d, const Text& state) {
  d.sameBook.running = false;
  d.window.setFoundProgress(100, state, true);
}

Text foundSoFar(const SameBookSearch& s) {
  return s.found.empty() ? gbk("尚未找到") : gbk("已找到 ") + number(s.found.size()) + gbk(" 条");
}

// Declared ahead because askSlice and sliceAnswered call each other, one slice after another.
void askSlice(Desk& d);

void sliceAnswered(Desk& d, const Answer& a, std::int64_t lowest) {
  SameBookSearch& s = d.sameBook;
  if (!a.ok) {
    finish(d, gbk("查找失败：") + a.why + gbk("。") + foundSoFar(s));
    return;
  }
  std::vector<std::vector<Text>> rows;
  for (const auto& row : a.rows) {
    std::vector<Text> shown;
    for (const std::optional<Text>& v : row) shown.push_back(v.value_or(Text()));
    // found keeps each row's first column, the Did, at the index of its panel row, which
    // showPicked relies on; a row with no columns keeps empty text.
    s.found.push_back(shown.empty() ? Text() : shown[0]);
    rows.push_back(std::move(shown));
  }
  d.window.addFoundRows(rows);
  const bool full = s.found.size() >= static_cast<std::size_t>(kSameBookLimit);
  // The run ends once this slice reached the lowest Did or the limit is met; otherwise the next
  // slice starts just below this one.
  if (lowest <= s.lowest || full) {
    if (s.found.empty())
      finish(d, gbk("没有找到同一本书的其他记录"));
    else
      finish(d, gbk("找到 ") + number(s.found.size()) + gbk(" 条同一本书的其他记录") +
                    (full ? gbk("（只列出前 ") + number(kSameBookLimit) + gbk(" 条）") : Text()));
    return;
  }
  s.next = lowest - 1;
  askSlice(d);
}

void askSlice(Desk& d) {
  SameBookSearch& s = d.sameBook;
  const std::int64_t highest = s.next;
  // The slice runs from next down, never below the lowest Did: with next 10000, lowest 1 and a
  // slice of 1000, it covers 9001 to 10000.
  const std::int64_t lowest = std::max(s.lowest, highest - kSameBookSlice + 1);
  const double span = static_cast<double>(s.highest - s.lowest + 1);
  // The share of the Did range already passed: in the same example, the slice starting at 9000
  // shows 100 × (10000 − 9000) / 10000 = 10 percent.
  const int percent = static_cast<int>(100.0 * static_cast<double>(s.highest - highest) / span);
  d.window.setFoundProgress(percent, gbk("正在查找……") + foundSoFar(s), false);
  // Each slice asks only for as many rows as still fit under kSameBookLimit.
  const int limit = kSameBookLimit - static_cast<int>(s.found.size());
  s.question = askInBackground(
      d,
      [spellings = s.spellings, did = s.did, lowest, highest, limit](Database& db, int connection) {
        std::vector<Text> escaped;
        for (const std::string& spelling : spellings)
          escaped.push_back(dbEscape(db, connection, Text::ascii(spelling)));
        return readRows(
            db, connection,
            sameBookStatementFor(escaped, dbEscape(db, connection, did), lowest, highest, limit));
      },
      [&d, lowest](const Answer& a) { sliceAnswered(d, a, lowest); });
}

void boundsAnswered(Desk& d, const Answer& a) {
  SameBookSearch& s = d.sameBook;
  if (!a.ok) {
    finish(d, gbk("查找失败：") + a.why);
    return;
  }
  // Both bounds come from the first row's two columns; an empty answer or a NULL bound ends the
  // run as nothing found.
  const auto low = a.rows.empty() ? std::nullopt : digitsValue(a.rows[0][0]);
  const auto high = a.rows.empty() ? std::nullopt : digitsValue(a.rows[0][1]);
  if (!low || !high) {
    finish(d, gbk("没有找到同一本书的其他记录"));
    return;
  }
  s.lowest = *low;
  s.highest = s.next = *high;
  askSlice(d);
}

void cancelSearch(Desk& d) {
  SameBookSearch& s = d.sameBook;
  if (!s.running) return;
  s.running = false;
  cancelQuestion(d, s.question, true);
  // The bar keeps the progress it had reached and says how many were found before the cancel.
  d.window.setFoundProgress(d.window.foundProgress(), gbk("已取消。") + foundSoFar(s), true);
}

// A record picked in the panel: shown once the operator may leave the shown one.
void showPicked(Desk& d, int row) {
  const SameBookSearch& s = d.sameBook;
  if (row < 0 || static_cast<std::size_t>(row) >= s.found.size()) return;
  // The Did is copied, as found may be replaced by a new search before the action runs.
  runOrWait(d, [&d, did = s.found[static_cast<std::size_t>(row)]] {
    if (did == baselineDid(d)) return;  // shown already: a double click picks twice
    if (!leaveRecord(d)) return;
    showPageHolding(d, did, [&d, did](bool shown) {
      if (!shown)
        d.window.messageBox(gbk("未能在列表中显示记录 ") + did + gbk("（它可能已被删除）。"));
    });
  });
}

}  // namespace

void findSameBook(Desk& d) {
  const Text did = baselineDid(d);
  if (did.empty()) return;
  const Text isbn = d.window.controlText(kIsbnBox);
  std::vector<std::string> spellings = isbnSpellings(isbn);
  if (spellings.empty()) {
    d.window.messageBox(gbk("ISBN“") + isbn + gbk("”不是 ISBN 的格式，无法查找同一本书的记录。"));
    return;
  }
  // Any search still running is cancelled before its state is replaced.
  cancelSearch(d);
  SameBookSearch& s = d.sameBook;
  s = SameBookSearch();
  s.running = true;
  s.did = did;
  s.spellings = std::move(spellings);
  d.window.openFoundPanel(
      gbk("同一本书的其他记录（记录 ") + did + gbk("，ISBN ") + isbn + gbk("）"),
      {gbk("编号"), gbk("ISBN"), gbk("书名"), gbk("审核状态")},
      [&d](int row) { showPicked(d, row); }, [&d] { cancelSearch(d); });
  d.window.setFoundProgress(0, gbk("正在查找……"), false);
  s.question = askInBackground(
      d,
      [](Database& db, int connection) { return readRows(db, connection, didBoundsStatement()); },
      [&d](const Answer& a) { boundsAnswered(d, a); });
}
