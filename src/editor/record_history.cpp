/*
 * Shows the record in the Did box with up to kHistoryLimit events from the team's history table,
 * one line each, in a report box. showRecordHistory checks the key and the team's features, then
 * reads with sync reads turned on around the single statement. historyLine formats each row,
 * turning action codes and column names into the operator's words.
 */
#include "editor/record_history.h"

#include <algorithm>
#include <string>

#include "browser/grid.h"
#include "core/db/db.h"
#include "core/statements/record_layout.h"
#include "core/team/team_statements.h"
#include "core/text/gbk.h"
#include "editor/change_texts.h"
#include "editor/controls.h"
#include "toolkit/toolkit.h"

namespace {

// The order of the columns the history statement returns; kHistoryFields is their count, used to
// pad short rows.
enum HistoryField {
  AtField,
  OperatorField,
  NodeField,
  ActionField,
  FieldField,
  OldField,
  NewField,
  ReasonField,
  kHistoryFields
};

// The Did box holds what the server sent for an INT key; anything else never goes into a
// statement unquoted.
bool isKey(const Text& did) {
  // An optional minus followed by at least one digit: an empty text, a lone minus or 12a is
  // refused.
  const std::string& b = did.bytes();
  std::size_t i = !b.empty() && b[0] == '-' ? 1 : 0;
  if (i == b.size()) return false;
  for (; i < b.size(); ++i)
    if (b[i] < '0' || b[i] > '9') return false;
  return true;
}

// How the box names each action of the table.
constexpr struct {
  const char* name;
  const char* words;
} kActionWords[] = {{"edit", "修改"},    {"stamp", "审核"}, {"delete", "删除"},
                    {"restore", "恢复"}, {"claim", "领取"}, {"release", "归还"}};

const char* actionWords(const Text& action) {
  for (const auto& w : kActionWords)
    if (action.bytes() == w.name) return w.words;
  return nullptr;
}

// The operator's name of a column: the grid's title, without the blanks that space it out.
Text fieldTitle(const Text& field) {
  for (const RecordColumnName& c : kRowLayout) {
    if (field.bytes() != c.sql) continue;
    const char* title = nullptr;
    int width = 0;
    if (!headerEntry(searchHeaders, c.column, &title, &width)) break;
    std::string words;
    for (const char* p = title; *p; ++p)
      if (*p != ' ') words += *p;
    return gbk(words.c_str());
  }
  return field;
}

// NULL gets its own wording, so it is not mistaken for an empty value, which shows as empty
// brackets.
Text shown(const std::optional<Text>& value) {
  return value ? gbk("「") + gbkExcerpt(*value, kExcerptChars) + gbk("」") : gbk("（空值 NULL）");
}

Text value(const HistoryRow& row, int field) {
  return row.size() > static_cast<std::size_t>(field) && row[field] ? *row[field] : Text();
}

}  // namespace

Text historyLine(const HistoryRow& row) {
  // The time to the second: the order is the table's, newest first.
  const std::string at = value(row, AtField).bytes();
  // Keeps at most the first 19 bytes of the time; a shorter value stays whole.
  Text line = Text::fromGbk(at.substr(0, std::min<std::size_t>(at.size(), 19)));
  line += gbk("  ") + value(row, OperatorField) + gbk("  ") + value(row, NodeField) + gbk("  ");
  const Text action = value(row, ActionField);
  const char* words = actionWords(action);
  line += words ? gbk(words) : action;
  const bool hasField = row.size() > FieldField && row[FieldField];
  // Checking NewField also covers OldField, which comes before it; the arrow is shown when either
  // a field or a value is present.
  const bool hasValues =
      row.size() > NewField && (row[OldField].has_value() || row[NewField].has_value());
  if (hasField || hasValues) {
    line += gbk("  ");
    if (hasField) line += fieldTitle(*row[FieldField]) + gbk("：");
    line += shown(row[OldField]) + gbk(" → ") + shown(row[NewField]);
  }
  if (row.size() > ReasonField && row[ReasonField])
    line += gbk("  原因：") + gbkExcerpt(*row[ReasonField], kExcerptChars);
  return line;
}

void showRecordHistory(Desk& d) {
  const Text did = d.window.controlText(kDidBox);
  if (!isKey(did)) return;
  if (!d.team.on) {
    Text text = gbk("团队功能未开启，无法查看记录的历史");
    if (!d.team.whyOff.empty()) text += gbk("：") + d.team.whyOff;
    d.window.messageBox(text, MbOk);
    return;
  }
  // Events written on the other node of a cluster are read too.
  dbSyncReads(d.db, d.DbHandle, true);
  const DbOutcome sent = dbExecute(d.db, d.DbHandle, recordHistoryStatementFor(did, kHistoryLimit));
  const ResultHandle result = sent ? dbStoreResult(d.db, d.DbHandle) : 0;
  // Sync reads are switched off again whether or not the read worked.
  dbSyncReads(d.db, d.DbHandle, false);
  if (!result) {
    d.window.messageBox(
        gbk("读取记录的历史失败（错误 ") + Text::ascii(std::to_string(sent.error)) + gbk("）"),
        MbOk);
    return;
  }
  std::vector<DbRow> rows = dbReadRows(d.db, result);
  dbFreeResult(d.db, result);
  std::vector<Text> lines;
  if (rows.empty()) lines.push_back(gbk("该记录还没有历史。"));
  // Exactly kHistoryLimit rows may mean more exist, so the note is shown; a record with exactly
  // 200 events also gets it.
  if (rows.size() == static_cast<std::size_t>(kHistoryLimit))
    lines.push_back(gbk("只列出最近的 ") + Text::ascii(std::to_string(kHistoryLimit)) +
                    gbk(" 条："));
  for (DbRow& row : rows) {
    // Pads short rows with NULL fields and drops any extras, so historyLine always sees all eight
    // fields.
    row.resize(kHistoryFields);
    lines.push_back(historyLine(row));
  }
  d.window.reportBox(gbk("记录的历史（序号 ") + did + gbk("，最新的在前）"), lines);
}
