#include "editor/statements.h"

#include <algorithm>
#include <iterator>

namespace {

// The key condition. It follows the closing quote of the last value with no blank before
// "where", as the server has always received it.
Text keyedBy(const Text& did) {
  return Text("where ") + sqlColumnName(DidColumn) + "= '" + did + "'";
}

}  // namespace

Text updateStatementFor(const RecordFields& record, const std::vector<RecordColumn>& columns) {
  Text statement = "update book set ";
  const char* separator = "";
  for (RecordColumn column : kUpdatedColumns) {
    if (std::find(columns.begin(), columns.end(), column) == columns.end()) continue;
    statement += separator;
    statement += sqlColumnName(column);
    statement += " = '" + record[column] + "'";
    separator = ",";
  }
  return statement + keyedBy(record[DidColumn]);
}

Text updateStatementFor(const RecordFields& record) {
  return updateStatementFor(record, {std::begin(kUpdatedColumns), std::end(kUpdatedColumns)});
}

Text lockedReadStatementFor(const std::vector<RecordColumn>& columns, const Text& did) {
  Text statement = "select ";
  const char* separator = "";
  for (RecordColumn column : columns) {
    statement += separator;
    statement += sqlColumnName(column);
    separator = ",";
  }
  return statement + " from book " + keyedBy(did) + " for update";
}

Text auditStatementFor(const Text& auditState, const Text& auditDate, const Text& did) {
  return Text("update book set ") + sqlColumnName(AuditStateColumn) + " = '" + auditState + "'," +
         sqlColumnName(AuditDateColumn) + " = '" + auditDate + "'" + keyedBy(did);
}

Text deleteStatementFor(const Text& did) {
  return "DELETE FROM book " + keyedBy(did);
}

Text snapshotStatementFor(const Text& did) {
  return "select * from book " + keyedBy(did);
}

Text didTakenStatementFor(const Text& did) {
  return Text("select ") + sqlColumnName(DidColumn) + " from book " + keyedBy(did);
}

Text journalInsertFor(const StoredRecord& record, bool withDid) {
  static const char digits[] = "0123456789ABCDEF";
  Text names, values;
  for (int c = 0; c < kRecordColumnCount; ++c) {
    if (c == DidColumn && !withDid) continue;
    const char* separator = names.empty() ? "" : ",";
    names += separator;
    names += kRowLayout[c].sql;
    values += separator;
    const auto& v = record[c];
    if (!v) {
      values += "NULL";
    } else if (c == DidColumn) {
      // An INT column: a hex literal there would be read as a number.
      const std::size_t sign = !v->empty() && (*v)[0] == '-' ? 1 : 0;
      const bool number =
          v->size() > sign && v->find_first_not_of("0123456789", sign) == Text::npos;
      values += number ? *v : Text("NULL");
    } else if (v->empty()) {
      values += "''";
    } else {
      values += "0x";
      for (unsigned char b : *v) {
        values += digits[b >> 4];
        values += digits[b & 15];
      }
    }
  }
  return "INSERT INTO book (" + names + ") VALUES (" + values + ")";
}
