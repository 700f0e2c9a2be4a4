#include "team/record_history.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "browser/grid.h"
#include "core/db/db.h"
#include "core/statements/record_layout.h"
#include "core/team/team_statements.h"
#include "core/text/gbk.h"
#include "desk/questions.h"
#include "desk/schedule.h"
#include "editor/change_texts.h"
#include "editor/controls.h"
#include "team/take_back.h"
#include "toolkit/toolkit.h"

namespace {

enum HistoryField {
  IdField,
  AtField,
  OperatorField,
  NodeField,
  ActionField,
  FieldField,
  OldField,
  OldLength,
  NewField,
  NewLength,
  ReasonField,
  ReasonLength,
  TakesBackField,
  TakenAtField,
  kHistoryFields
};

static_assert(kHistoryExcerptBytes >= 2 * kExcerptChars, "an excerpt's characters are read whole");

// The Did box holds what the server sent for an INT key, and an event's Id is the server's
// BIGINT; anything else never goes into a statement unquoted.
bool isKey(const Text& did) {
  const std::string& b = did.bytes();
  std::size_t i = !b.empty() && b[0] == '-' ? 1 : 0;
  if (i == b.size()) return false;
  for (; i < b.size(); ++i)
    if (b[i] < '0' || b[i] > '9') return false;
  return true;
}

Text number(std::uint64_t n) {
  return Text::ascii(std::to_string(n));
}

// How the box names each action of the table.
constexpr struct {
  const char* name;
  const char* words;
} kActionWords[] = {{"edit", "修改"},
                    {"stamp", "审核"},
                    {"delete", "删除"},
                    {"restore", "恢复"},
                    {"claim", "领取"},
                    {"release", "归还"},
                    // Written by the triggers for a client other than this program.
                    {"insert", "新增"},
                    {"other", "其他程序修改"}};

const char* actionWords(const Text& action) {
  for (const auto& w : kActionWords)
    if (action.bytes() == w.name) return w.words;
  return nullptr;
}

// The operator's name of a column: the grid's title, without the blanks that space it out.
Text fieldTitle(const Text& field) {
  for (const RecordColumnName& c : kRowLayout)
    if (field.bytes() == c.sql) return columnWords(c.column);
  return field;
}

Text value(const HistoryRow& row, int field) {
  return row.size() > static_cast<std::size_t>(field) && row[field] ? *row[field] : Text();
}

// A value's length in bytes as the server counted it; what was read of it when that is no
// number.
std::uint64_t lengthOf(const std::optional<Text>& length, const Text& read) {
  if (length && !length->empty() &&
      length->bytes().find_first_not_of("0123456789") == std::string::npos) {
    try {
      return std::stoull(length->bytes());
    } catch (...) {
    }
  }
  return read.size();
}

// The start of a value read as its first bytes: at most kExcerptChars characters, ending at its
// first line break; when that is not all of it, "…（共 N 字节）" says how long it is in all (its
// characters were not read, its bytes were counted by the server).
Text excerptOf(const Text& start, std::uint64_t length) {
  const std::string& bytes = start.bytes();
  std::size_t end = 0, chars = 0;
  while (end < bytes.size() && chars < kExcerptChars && bytes[end] != '\n' && bytes[end] != '\r') {
    end += gbkCharLength(start, end);
    ++chars;
  }
  if (end == bytes.size() && bytes.size() == length) return start;
  return Text::fromGbk(bytes.substr(0, end)) + gbk("…（共 ") + number(length) + gbk(" 字节）");
}

Text shown(const HistoryRow& row, int field, int length) {
  if (row.size() <= static_cast<std::size_t>(length) || !row[field]) return gbk("（空值 NULL）");
  return gbk("「") + excerptOf(*row[field], lengthOf(row[length], *row[field])) + gbk("」");
}

// What a question read: its rows, or why it failed (the server's number and words).
struct Read {
  bool ok = false;
  unsigned error = 0;
  Text why;
  std::vector<DbRow> rows;
};

// On the questions' worker. Events written on the other node of a cluster are read too.
Read readRows(Database& db, int connection, const Text& statement) {
  Read r;
  // Without a connection (0) the statement fails with why connecting failed.
  dbSyncReads(db, connection, true);
  const DbOutcome sent = dbExecute(db, connection, statement);
  const ResultHandle result = sent ? dbStoreResult(db, connection) : 0;
  const unsigned storeError = sent && !result ? dbErrorNumber(db, connection) : 0;
  dbSyncReads(db, connection, false);
  if (!sent) {
    r.error = sent.error;
    r.why = Text::fromGbk(sent.errorText);
  } else if (!result) {
    r.error = storeError;
    r.why = gbk("未能读取结果");
  } else {
    r.ok = true;
    r.rows = dbReadRows(db, result);
    dbFreeResult(db, result);
  }
  return r;
}

Text failure(const char* what, const Read& r) {
  Text text = gbk(what);
  if (r.error != 0) text += gbk("（错误 ") + number(r.error) + gbk("）");
  if (!r.why.empty()) text += gbk("：") + r.why;
  return text;
}

// The history box while it is open (the box is modal: this lives on the stack of the action that
// opened it, and its questions are given up before that returns).
struct HistoryBox {
  Text did;
  bool takesBack = false;  // the server writes the history: a change can be taken back
  bool takingBack = false;
  QuestionId question = 0;
  std::vector<Text> lines;
  std::vector<Text> events;  // by line: the event's Id; empty for a line of no event
  std::optional<Text> failed;
};

void historyRead(Desk& d, HistoryBox& box, const Read& r) {
  if (!r.ok) {
    box.failed = failure("读取记录的历史失败", r);
    d.window.closeReportBox();
    return;
  }
  box.lines.clear();
  box.events.clear();
  if (r.rows.empty()) box.lines.push_back(gbk("该记录还没有历史。"));
  if (r.rows.size() == static_cast<std::size_t>(kHistoryLimit))
    box.lines.push_back(gbk("只列出最近的 ") + number(kHistoryLimit) + gbk(" 条："));
  box.events.resize(box.lines.size());
  for (HistoryRow row : r.rows) {
    row.resize(kHistoryFields);
    box.lines.push_back(historyLine(row));
    box.events.push_back(value(row, IdField));
  }
  Text state = gbk("选中一行，按 Enter 或双击，查看该事件完整的原值、新值和原因。");
  if (box.takesBack)
    state +=
        gbk("按 Ctrl+Z 撤销该行所属的修改（同一次保存的各字段一起撤销；只限最近一天内的修改和"
            "审核，领取和归还不能撤销）。");
  d.window.setReportBox(box.lines, r.rows.empty() ? Text() : state, false);
}

// Asks for the record's history; its answer fills the box.
void askHistory(Desk& d, HistoryBox& box) {
  box.question = askInBackground(
      d,
      [did = box.did, takesBack = box.takesBack](Database& db, int connection) {
        return readRows(
            db, connection,
            recordHistoryStatementFor(did, kHistoryLimit, kHistoryExcerptBytes, takesBack));
      },
      [&d, &box](const Read& r) { historyRead(d, box, r); });
}

// Takes back the change of the event on `line`; once the record changed, its history is read
// afresh into the box.
void takeBackLine(Desk& d, HistoryBox& box, int line) {
  if (box.takingBack || line < 0 || static_cast<std::size_t>(line) >= box.events.size()) return;
  const Text id = box.events[static_cast<std::size_t>(line)];
  if (!isKey(id)) {
    d.window.messageBox(gbk("请先选中一行事件，再按 Ctrl+Z 撤销。"), MbOk);
    return;
  }
  box.takingBack = true;
  const bool changed = takeBackChange(d, box.did, id);
  box.takingBack = false;
  if (!changed) return;
  d.window.setReportBox(box.lines, gbk("正在重新读取记录的历史……（Esc 取消）"), true);
  askHistory(d, box);
}

// The bytes read of a value cut at the bound, without a lead byte whose trail byte was not read.
Text wholeCharacters(const Text& read, bool cut) {
  const std::string& bytes = read.bytes();
  std::size_t end = 0;
  while (end < bytes.size()) {
    const std::size_t step = gbkCharLength(read, end);
    const auto byte = static_cast<unsigned char>(bytes[end]);
    if (cut && end + 1 == bytes.size() && byte >= 0x81 && byte <= 0xFE) break;
    end += step;
  }
  return end == bytes.size() ? read : Text::fromGbk(bytes.substr(0, end));
}

// A value's lines under its heading: its bytes split at its line breaks, the bound said when it
// cut the value.
void addValue(std::vector<Text>& lines, const char* heading, const std::optional<Text>& read,
              const std::optional<Text>& length) {
  lines.push_back(Text());
  if (!read) {
    lines.push_back(gbk(heading) + gbk("：（空值 NULL）"));
    return;
  }
  const std::uint64_t total = lengthOf(length, *read);
  const bool cut = total > read->size();
  lines.push_back(gbk(heading) + gbk("（共 ") + number(total) + gbk(" 字节") +
                  (cut ? gbk("，只显示前 ") + number(read->size()) + gbk(" 字节") : Text()) +
                  gbk("）："));
  const Text whole = wholeCharacters(*read, cut);
  const std::string& bytes = whole.bytes();
  // No GBK trail byte is a line break, so the bytes split where the characters do.
  std::size_t from = 0;
  for (std::size_t at = 0; at <= bytes.size(); ++at) {
    if (at < bytes.size() && bytes[at] != '\n' && bytes[at] != '\r') continue;
    lines.push_back(Text::fromGbk(bytes.substr(from, at - from)));
    if (at + 1 < bytes.size() && bytes[at] == '\r' && bytes[at + 1] == '\n') ++at;
    from = at + 1;
  }
}

enum WholeField { WholeOld, WholeOldLength, WholeNew, WholeNewLength, WholeReason, WholeLength };

struct EventBox {
  QuestionId question = 0;
  std::optional<Text> failed;
};

void eventRead(Desk& d, EventBox& box, const Text& head, const Read& r) {
  if (!r.ok) {
    box.failed = failure("读取该事件的完整内容失败", r);
    d.window.closeReportBox();
    return;
  }
  std::vector<Text> lines = {head};
  if (r.rows.empty()) {
    d.window.setReportBox(lines, gbk("该事件已不在历史表中。"), false);
    return;
  }
  DbRow row = r.rows[0];
  row.resize(WholeLength + 1);
  addValue(lines, "原值", row[WholeOld], row[WholeOldLength]);
  addValue(lines, "新值", row[WholeNew], row[WholeNewLength]);
  if (row[WholeReason]) addValue(lines, "原因", row[WholeReason], row[WholeLength]);
  d.window.setReportBox(lines, Text(), false);
}

// One event's whole values, each read up to kWholeValueBytes, in a box over the history's.
void showWholeEvent(Desk& d, const HistoryBox& history, int line) {
  if (line < 0 || static_cast<std::size_t>(line) >= history.events.size()) return;
  const Text id = history.events[static_cast<std::size_t>(line)];
  if (!isKey(id)) return;
  const Text head = history.lines[static_cast<std::size_t>(line)];
  EventBox box;
  box.question = askInBackground(
      d,
      [did = history.did, id](Database& db, int connection) {
        return readRows(db, connection, historyEventStatementFor(did, id, kWholeValueBytes));
      },
      [&d, &box, head](const Read& r) { eventRead(d, box, head, r); });
  ReportBoxHooks hooks;
  hooks.closed = [&d, &box] { cancelQuestion(d, box.question); };
  d.window.openReportBox(gbk("事件的完整内容（序号 ") + history.did + gbk("）"), {head},
                         gbk("正在读取该事件的完整内容……（Esc 取消）"), true, hooks);
  cancelQuestion(d, box.question);
  if (box.failed) d.window.messageBox(*box.failed, MbOk);
}

}  // namespace

Text historyLine(const HistoryRow& row) {
  // The time to the second: the order is the table's, newest first.
  const std::string at = value(row, AtField).bytes();
  Text line = Text::fromGbk(at.substr(0, std::min<std::size_t>(at.size(), 19)));
  line += gbk("  ") + value(row, OperatorField) + gbk("  ") + value(row, NodeField) + gbk("  ");
  const Text action = value(row, ActionField);
  const char* words = actionWords(action);
  line += words ? gbk(words) : action;
  const bool hasField = row.size() > FieldField && row[FieldField];
  const bool hasValues =
      row.size() > NewField && (row[OldField].has_value() || row[NewField].has_value());
  if (hasField || hasValues) {
    line += gbk("  ");
    if (hasField) line += fieldTitle(*row[FieldField]) + gbk("：");
    line += shown(row, OldField, OldLength) + gbk(" → ") + shown(row, NewField, NewLength);
  }
  if (row.size() > ReasonLength && row[ReasonField])
    line += gbk("  原因：") +
            excerptOf(*row[ReasonField], lengthOf(row[ReasonLength], *row[ReasonField]));
  if (row.size() > TakesBackField && row[TakesBackField])
    line += gbk("  （撤销 ") + value(row, TakenAtField) + gbk(" 的修改，事件 #") +
            *row[TakesBackField] + gbk("）");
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
  // Read on the second connection: the window answers meanwhile, and the box's 取消, Esc or
  // close gives the read up on the server.
  HistoryBox box;
  box.did = did;
  box.takesBack = d.team.writer == HistoryWriter::Server;
  askHistory(d, box);
  ReportBoxHooks hooks;
  hooks.pick = [&d, &box](int line) { showWholeEvent(d, box, line); };
  hooks.pickWords = gbk("完整内容（Enter）");
  if (box.takesBack) {
    hooks.second = [&d, &box](int line) { takeBackLine(d, box, line); };
    hooks.secondWords = gbk("撤销此修改（Ctrl+Z）");
    hooks.secondKey = Text::ascii("Ctrl+Z");
  }
  hooks.closed = [&d, &box] { cancelQuestion(d, box.question); };
  d.window.openReportBox(gbk("记录的历史（序号 ") + did + gbk("，最新的在前）"), {},
                         gbk("正在读取记录的历史……（Esc 取消）"), true, hooks);
  cancelQuestion(d, box.question);
  if (box.failed) d.window.messageBox(*box.failed, MbOk);
}
