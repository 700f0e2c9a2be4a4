#include "core/team/progress_statements.h"

#include "core/team/team_statements.h"

namespace {

Text sql(const char* fragment) {
  return Text::ascii(fragment);
}

// The day's events: At is the server's NOW(6), so the server's CURDATE() is the same day.
Text today(const char* alias) {
  return sql(alias) + sql(".At >= CURDATE()");
}

Text history(const char* alias) {
  return sql(kHistoryTable) + sql(" ") + sql(alias);
}

}  // namespace

Text progressStatementFor(bool team) {
  // Each part fills its own columns and leaves the others NULL, so that every column keeps its
  // type (the state's character set, the operator's, the stamp's bytes).
  Text statement =
      sql("SELECT 's', Auditing, NULL, NULL, COUNT(*), NULL, NULL FROM book GROUP BY Auditing");
  if (!team) return statement;
  // A change is one (Did, At): its events share the statement's time, one per changed column
  // (a delete's, one per column of the record, when the server writes them). A claim and a
  // stamp always have their Auditing event.
  statement += sql(" UNION ALL SELECT 'd', NULL, h.Operator, NULL, "
                   "SUM(h.Action = 'claim' AND h.Field = 'Auditing'), "
                   "COUNT(DISTINCT IF(h.Action = 'edit', h.Did, NULL), h.At), "
                   "COUNT(DISTINCT IF(h.Action = 'delete', h.Did, NULL), h.At) FROM ") +
               history("h") + sql(" WHERE ") + today("h") + sql(" GROUP BY h.Operator");
  statement += sql(" UNION ALL SELECT 't', NULL, h.Operator, h.NewValue, COUNT(*), NULL, NULL "
                   "FROM ") +
               history("h") + sql(" WHERE h.Action = 'stamp' AND h.Field = 'Auditing' AND ") +
               today("h") + sql(" GROUP BY h.Operator, h.NewValue");
  // The claim a stamp ended, found through the (Did, Id) key.
  statement += sql(" UNION ALL SELECT 'c', NULL, s.Operator, NULL, "
                   "TIMESTAMPDIFF(MICROSECOND, c.At, s.At), NULL, NULL FROM ") +
               history("s") + sql(" JOIN ") + history("c") + sql(" ON c.Id = (SELECT p.Id FROM ") +
               history("p") +
               sql(" WHERE p.Did = s.Did AND p.Action IN ('claim', 'stamp', 'release') AND "
                   "p.Field = 'Auditing' AND (p.At < s.At OR (p.At = s.At AND p.Id < s.Id)) "
                   "ORDER BY p.At DESC, p.Id DESC LIMIT 1) "
                   "WHERE s.Action = 'stamp' AND s.Field = 'Auditing' AND ") +
               today("s") + sql(" AND c.Action = 'claim' AND c.Operator = s.Operator");
  return statement;
}
