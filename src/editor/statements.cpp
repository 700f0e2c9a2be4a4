/*
 * Builds the SQL text of the record statements. Every value comes in already escaped and is pasted
 * between quotes. Every keyed statement ends with keyedBy on the Did. The update writes only the
 * chosen columns, in the fixed kUpdatedColumns order. The guarded save sends begin, then the
 * locked read, then the update, then commit or rollback, in that order. The journal insert avoids
 * escaping altogether by writing texts as hex literals.
 */
#include "editor/statements.h"

#include <algorithm>
#include <iterator>
#include <string>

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

}  // namespace

Text updateStatementFor(const RecordFields& record, const std::vector<RecordColumn>& columns) {
  Text statement = sql("update book set ");
  const char* separator = "";
  // Walking kUpdatedColumns rather than `columns` fixes the order, drops any column outside that
  // list and writes a column listed twice only once.
  for (RecordColumn column : kUpdatedColumns) {
    if (std::find(columns.begin(), columns.end(), column) == columns.end()) continue;
    statement += sql(separator);
    statement += columnName(column);
    statement += sql(" = '") + record[column] + sql("'");
    separator = ",";
  }
  // The record's Did must already be escaped, like every other value.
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

// "for update" keeps the read rows locked until the commit or rollback of the transaction that is
// open.
Text lockedReadStatementFor(const std::vector<RecordColumn>& columns, const Text& did) {
  Text statement = sql("select ");
  const char* separator = "";
  for (RecordColumn column : columns) {
    statement += sql(separator);
    statement += columnName(column);
    separator = ",";
  }
  return statement + sql(" from book ") + keyedBy(did) + sql(" for update");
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
  static const char digits[] = "0123456789ABCDEF";
  Text names, values;
  for (int c = 0; c < kRecordColumnCount; ++c) {
    // Leaving Did out lets the server choose the new record's key.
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
      values += sql("''");
    } else {
      values += sql("0x");
      // Each byte becomes two uppercase hex digits, high half first: byte 0xB1 gives "B1".
      for (unsigned char b : *v) {
        values += digits[b >> 4];
        values += digits[b & 15];
      }
    }
  }
  return sql("INSERT INTO book (") + names + sql(") VALUES (") + values + sql(")");
}
