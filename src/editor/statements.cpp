#include "editor/statements.h"

namespace {

// The fields an update writes, in the order it writes them.
constexpr RecordColumn kUpdatedColumns[] = {
    BookNameColumn,     AuthorColumn,   PublishTimeColumn, PublisherColumn,  IsbnColumn,
    IntroductionColumn, DownloadColumn, PasswordColumn,    TranslatorColumn, QqColumn,
    MainClassColumn,    SubclassColumn, AuditStateColumn,
};

// The key condition. It follows the closing quote of the last value with no blank before
// "where", as the server has always received it.
Text keyedBy(const Text& did) {
  return Text("where ") + sqlColumnName(DidColumn) + "= '" + did + "'";
}

}  // namespace

Text updateStatementFor(const RecordFields& record) {
  Text statement = "update book set ";
  const char* separator = "";
  for (RecordColumn column : kUpdatedColumns) {
    statement += separator;
    statement += sqlColumnName(column);
    statement += " = '" + record[column] + "'";
    separator = ",";
  }
  return statement + keyedBy(record[DidColumn]);
}

Text auditStatementFor(const Text& auditState, const Text& auditDate, const Text& did) {
  return Text("update book set ") + sqlColumnName(AuditStateColumn) + " = '" + auditState + "'," +
         sqlColumnName(AuditDateColumn) + " = '" + auditDate + "'" + keyedBy(did);
}

Text deleteStatementFor(const Text& did) {
  return "DELETE FROM book " + keyedBy(did);
}
