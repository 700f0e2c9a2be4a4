/*
 * Builds the watch's statements as text, each one narrowed by the record's Did: the newest events
 * with a flag for whether each is settled, then the events after a given Id, and the record's
 * whole row.
 */
#include "core/team/watch_statements.h"

#include <string>

#include "core/team/team_statements.h"

namespace {

Text sql(const char* fragment) {
  return Text::ascii(fragment);
}

}  // namespace

Text watchStartStatementFor(const Text& did, int limit, int settledSeconds) {
  // The flag is 1 for an event written more than `settledSeconds` before the server's NOW(6); with
  // 5, an event written 3 seconds ago gives 0.
  return sql("SELECT Id, At, Operator, Action, Field, At < NOW(6) - INTERVAL ") +
         Text::ascii(std::to_string(settledSeconds)) + sql(" SECOND FROM ") + sql(kHistoryTable) +
         sql(" WHERE Did = ") + did + sql(" ORDER BY Id DESC LIMIT ") +
         Text::ascii(std::to_string(limit));
}

Text watchEventsStatementFor(const Text& did, std::int64_t afterId) {
  // `>` is strict, so the event numbered `afterId` is not read again.
  return sql("SELECT Id, At, Operator, Action, Field FROM ") + sql(kHistoryTable) +
         sql(" WHERE Did = ") + did + sql(" AND Id > ") + Text::ascii(std::to_string(afterId)) +
         sql(" ORDER BY Id");
}

Text watchRecordStatementFor(const Text& did) {
  return sql("SELECT * FROM book WHERE Did = ") + did;
}
