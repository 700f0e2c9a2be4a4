/*
 * Builds the text of the statements that read, change, delete and journal a `book` record by
 * joining fixed fragments, column names from kRowLayout and the values as given. The Did-keyed
 * statements end in keyedBy. The journal's INSERT comes from insertFor, whose head function says
 * how much of each text it carries: all of it for journalInsertFor, up to the first piece end for
 * journalHeadInsertFor, whose rest journalAppendsFor appends from the same journalPieceEnds.
 */
#include "core/statements/change_statements.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "core/text/gbk.h"

namespace {

Text sql(const char* fragment) {
  return Text::ascii(fragment);
}

Text columnName(RecordColumn column) {
  return sql(sqlColumnName(column));
}

// The key condition. It follows the closing quote of the last value with no blank before
// "where", as the server has always received it.
Text keyedBy(const Text& did) {
  return sql("where ") + columnName(DidColumn) + sql("= '") + did + sql("'");
}

// Writes the bytes from `from` up to `to` as 0x and two upper-case hex digits per byte: the bytes
// "AB" give 0x4142.
void appendHex(Text& out, const Text& bytes, std::size_t from, std::size_t to) {
  static const char digits[] = "0123456789ABCDEF";
  out += sql("0x");
  for (std::size_t i = from; i < to; ++i) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    out += digits[b >> 4];
    out += digits[b & 15];
  }
}

// The INSERT; `headOf` says how many bytes of a text it carries.
template <typename Head>
Text insertFor(const StoredRecord& record, bool withDid, Head headOf) {
  Text names, values;
  for (int c = 0; c < kRecordColumnCount; ++c) {
    if (c == DidColumn && !withDid) continue;
    const char* separator = names.empty() ? "" : ",";
    names += sql(separator);
    names += sql(kRowLayout[c].sql);
    values += sql(separator);
    const auto& v = record[c];
    if (!v) {
      values += sql("NULL");
    } else if (c == DidColumn) {
      // An INT column: a hex literal there would be read as a number.
      const std::size_t sign = !v->empty() && (*v)[0] == '-' ? 1 : 0;
      const bool number =
          v->size() > sign && v->bytes().find_first_not_of("0123456789", sign) == std::string::npos;
      values += number ? *v : sql("NULL");
    } else if (v->empty()) {
      // An empty text is written '' because appendHex would give a bare 0x with no digits.
      values += sql("''");
    } else {
      // headOf gives the number of bytes to carry; in the split form that is the text's first
      // piece end.
      appendHex(values, *v, 0, headOf(*v));
    }
  }
  return sql("INSERT INTO book (") + names + sql(") VALUES (") + values + sql(")");
}

}  // namespace

Text updateStatementFor(const RecordFields& record, const std::vector<RecordColumn>& columns) {
  Text statement = sql("update book set ");
  const char* separator = "";
  // Fields go in kUpdatedColumns order whatever the order of `columns`; a column not in
  // kUpdatedColumns is never written.
  for (RecordColumn column : kUpdatedColumns) {
    if (std::find(columns.begin(), columns.end(), column) == columns.end()) continue;
    statement += sql(separator);
    statement += columnName(column);
    statement += sql(" = '") + record[column] + sql("'");
    separator = ",";
  }
  // The last value's closing quote meets "where" with no blank between.
  return statement + keyedBy(record[DidColumn]);
}

Text updateStatementFor(const RecordFields& record) {
  return updateStatementFor(record, {std::begin(kUpdatedColumns), std::end(kUpdatedColumns)});
}

Text beginStatement() {
  return sql("START TRANSACTION");
}

Text commitStatement() {
  return sql("COMMIT");
}

Text rollbackStatement() {
  return sql("ROLLBACK");
}

Text readStatementFor(const std::vector<RecordColumn>& columns, const Text& did) {
  Text statement = sql("select ");
  const char* separator = "";
  for (RecordColumn column : columns) {
    statement += sql(separator);
    statement += columnName(column);
    separator = ",";
  }
  return statement + sql(" from book ") + keyedBy(did);
}

Text lockedReadStatementFor(const std::vector<RecordColumn>& columns, const Text& did) {
  return readStatementFor(columns, did) + sql(" for update");
}

Text auditStatementFor(const Text& auditState, const Text& auditDate, const Text& did) {
  return sql("update book set ") + columnName(AuditStateColumn) + sql(" = '") + auditState +
         sql("',") + columnName(AuditDateColumn) + sql(" = '") + auditDate + sql("'") +
         keyedBy(did);
}

Text deleteStatementFor(const Text& did) {
  return sql("DELETE FROM book ") + keyedBy(did);
}

Text snapshotStatementFor(const Text& did) {
  return sql("select * from book ") + keyedBy(did);
}

Text didTakenStatementFor(const Text& did) {
  return sql("select ") + columnName(DidColumn) + sql(" from book ") + keyedBy(did);
}

Text journalInsertFor(const StoredRecord& record, bool withDid) {
  return insertFor(record, withDid, [](const Text& v) { return v.size(); });
}

bool journalNeedsSplit(const StoredRecord& record) {
  // The INSERT's fixed text and column names are well under 1 KiB.
  std::size_t size = 1024;
  // Each text costs two hex digits a byte plus 0x and a comma, a NULL its four letters: one 2 MiB
  // text gives 1024 + 4194307, past the 4 MiB limit, so the record splits.
  for (const auto& v : record) size += v ? 2 * v->size() + 3 : 4;
  return size > kJournalStatementLimit;
}

std::vector<std::size_t> journalPieceEnds(const Text& value) {
  std::vector<std::size_t> ends;
  std::size_t start = 0, boundary = 0;
  // The piece grows a character at a time and is closed at the last boundary before the character
  // that would take it past its limit, kJournalHeadBytes for the first piece and
  // kJournalChunkBytes after: 102400 ASCII bytes give ends {65536, 102400}, while a two-byte
  // character starting at 65535 would end the head at 65535.
  for (std::size_t i = 0; i < value.size();) {
    const std::size_t next = i + gbkCharLength(value, i);
    const std::size_t limit = ends.empty() ? kJournalHeadBytes : kJournalChunkBytes;
    // boundary > start keeps every piece from being empty.
    if (next - start > limit && boundary > start) {
      ends.push_back(boundary);
      start = boundary;
    }
    boundary = i = next;
  }
  // The last end is always the text's size: an empty text gives {0}, and a text within its head
  // gives one end and no appends.
  ends.push_back(value.size());
  return ends;
}

Text journalHeadInsertFor(const StoredRecord& record, bool withDid) {
  return insertFor(record, withDid, [](const Text& v) { return journalPieceEnds(v).front(); });
}

std::vector<Text> journalAppendsFor(const StoredRecord& record, const Text& did) {
  std::vector<Text> appends;
  for (int c = 0; c < kRecordColumnCount; ++c) {
    // Did is never appended to, and a NULL field has nothing to append to.
    if (c == DidColumn || !record[c]) continue;
    const Text& v = *record[c];
    const std::vector<std::size_t> ends = journalPieceEnds(v);
    const Text name = sql(kRowLayout[c].sql);
    // Piece 0 is carried by the INSERT; later pieces are appended in order, so the CONCATs rebuild
    // the text byte for byte.
    for (std::size_t piece = 1; piece < ends.size(); ++piece) {
      Text update = sql("UPDATE book SET ") + name + sql(" = CONCAT(") + name + sql(", ");
      appendHex(update, v, ends[piece - 1], ends[piece]);
      appends.push_back(update + sql(") WHERE Did = ") + did);
    }
  }
  return appends;
}
