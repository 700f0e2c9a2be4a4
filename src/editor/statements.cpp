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

Text restoreStatementFor(const StoredRecord& record) {
  // The columns named, so that the INSERT does not depend on the order of the table's columns.
  Text statement = "insert into book (";
  for (int c = 0; c < kRecordColumnCount; ++c) statement += Text(c ? "," : "") + kRowLayout[c].sql;
  statement += ") values (";
  for (int c = 0; c < kRecordColumnCount; ++c) {
    if (c) statement += ",";
    const auto& v = record[c];
    statement += v ? "'" + *v + "'" : Text("NULL");
  }
  return statement + ")";
}
