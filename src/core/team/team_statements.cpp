#include "core/team/team_statements.h"

#include <string>

#include "core/stamp/stamp_text.h"
#include "core/text/gbk.h"

namespace {

Text sql(const char* fragment) {
  return Text::ascii(fragment);
}

// A value as a _binary literal, or NULL: its bytes are stored as they are.
Text binaryOrNull(const std::optional<Text>& escaped) {
  return escaped ? sql("_binary'") + *escaped + sql("'") : sql("NULL");
}

// A quoted value of the session's character set, or NULL, for a comparison with <=>.
Text quotedOrNull(const std::optional<Text>& escaped) {
  return escaped ? sql("'") + *escaped + sql("'") : sql("NULL");
}

Text historyOf(const Text& did) {
  return sql("FROM ") + sql(kHistoryTable) + sql(" WHERE Did = ") + did;
}

}  // namespace

const char* teamActionName(TeamAction action) {
  switch (action) {
    case TeamAction::Edit:
      return "edit";
    case TeamAction::Stamp:
      return "stamp";
    case TeamAction::Delete:
      return "delete";
    case TeamAction::Restore:
      return "restore";
    case TeamAction::Claim:
      return "claim";
    case TeamAction::Release:
      return "release";
  }
  return "edit";
}

Text historyInsertFor(const TeamEvent& e) {
  return historyInsertFor(std::vector<TeamEvent>{e});
}

Text historyInsertFor(const std::vector<TeamEvent>& events) {
  Text statement =
      sql("INSERT INTO ") + sql(kHistoryTable) +
      sql(" (Did, At, Operator, Node, Action, Field, OldValue, NewValue, Reason) VALUES ");
  for (std::size_t i = 0; i < events.size(); ++i) {
    const TeamEvent& e = events[i];
    if (i > 0) statement += sql(", ");
    statement += sql("(") + e.did + sql(", NOW(6), CURRENT_USER(), @@hostname, '") +
                 sql(teamActionName(e.action)) + sql("', ") +
                 (e.field ? sql("'") + sql(sqlColumnName(*e.field)) + sql("'") : sql("NULL")) +
                 sql(", ") + binaryOrNull(e.oldValue) + sql(", ") + binaryOrNull(e.newValue) +
                 sql(", ") + binaryOrNull(e.reason) + sql(")");
  }
  return statement;
}

Text historyProbeStatement() {
  return sql("SELECT Id FROM ") + sql(kHistoryTable) + sql(" LIMIT 0");
}

Text settingsStatement() {
  return sql("SELECT FourEyes, ClaimMinutes, RejectReasons FROM ") + sql(kSettingsTable) +
         sql(" WHERE Id = 1");
}

Text changeKindStatementFor(TeamAction action, const std::optional<Text>& reason,
                            const std::optional<Text>& takesBack) {
  Text statement = sql("SET @bookaudit_action = '") + sql(teamActionName(action)) +
                   sql("', @bookaudit_reason = ") + binaryOrNull(reason);
  if (takesBack) statement += sql(", @bookaudit_takes_back = ") + *takesBack;
  return statement;
}

Text changeKindEndStatement() {
  return sql(
      "SET @bookaudit_action = NULL, @bookaudit_reason = NULL, @bookaudit_takes_back = "
      "NULL");
}

std::optional<FourEyesRefusal> fourEyesRefusal(unsigned error, const std::string& message) {
  constexpr unsigned kSignalled = 1644;
  const std::string head = "four eyes: last content change at ", by = " by ";
  // YYYY-MM-DD HH:MM:SS.ffffff
  constexpr std::size_t kWhen = 26;
  if (error != kSignalled || message.rfind(head, 0) != 0 ||
      message.size() < head.size() + kWhen + by.size() ||
      message.compare(head.size() + kWhen, by.size(), by) != 0)
    return std::nullopt;
  return FourEyesRefusal{Text::fromGbk(message.substr(head.size() + kWhen + by.size())),
                         Text::fromGbk(message.substr(head.size(), kWhen))};
}

Text claimCandidateStatementFor(const Text& belowDid, const Text& staleStamp) {
  // A record without an ISBN is never listed (the listings' filter is ISBN like '%...%'), so its
  // holder could not see it: it is not offered.
  Text statement = sql("SELECT Did, Auditing, Date FROM book WHERE ISBN IS NOT NULL AND ");
  if (!belowDid.empty()) statement += sql("Did < ") + belowDid + sql(" AND ");
  statement += sql("(Auditing = '") + gbk("未审核") + sql("' OR (Auditing = '") + gbk("审核中") +
               sql("' AND ") + stampTimeSql(sql("Date")) + sql(" < ") +
               stampTimeSql(sql("'") + staleStamp + sql("'")) + sql(")) ORDER BY Did DESC LIMIT 1");
  return statement;
}

Text claimStatementFor(const Text& did, const std::optional<Text>& readState,
                       const std::optional<Text>& readStamp, const Text& stamp) {
  return sql("UPDATE book SET Auditing = '") + gbk("审核中") + sql("', Date = '") + stamp +
         sql("' WHERE Did = ") + did + sql(" AND Auditing <=> ") + quotedOrNull(readState) +
         sql(" AND Date <=> ") + quotedOrNull(readStamp);
}

Text releaseStatementFor(const Text& did, const Text& claimStamp,
                         const std::optional<Text>& stateBefore,
                         const std::optional<Text>& stampBefore) {
  return sql("UPDATE book SET Auditing = ") + quotedOrNull(stateBefore) + sql(", Date = ") +
         quotedOrNull(stampBefore) + sql(" WHERE Did = ") + did + sql(" AND Auditing = '") +
         gbk("审核中") + sql("' AND Date = '") + claimStamp + sql("'");
}

Text claimsProbeStatement() {
  return sql("SELECT Did FROM ") + sql(kClaimsTable) + sql(" LIMIT 0");
}

Text liveClaimCandidateStatementFor(const Text& belowDid) {
  Text statement = sql("SELECT Did, Auditing, Date FROM book WHERE ISBN IS NOT NULL AND ");
  if (!belowDid.empty()) statement += sql("Did < ") + belowDid + sql(" AND ");
  statement += sql("(Auditing = '") + gbk("未审核") + sql("' OR Auditing = '") + gbk("审核中") +
               sql("') AND Did NOT IN (SELECT Did FROM ") + sql(kClaimsTable) +
               sql(" WHERE Until > NOW(6)) ORDER BY Did DESC LIMIT 1");
  return statement;
}

namespace {

Text callFor(const char* procedure, const Text& did, const Text& token) {
  return sql("CALL ") + sql(procedure) + sql("(") + did + sql(", '") + token + sql("')");
}

}  // namespace

Text takeClaimStatementFor(const Text& did, const Text& token) {
  return callFor("book_claim_take", did, token);
}

Text renewClaimStatementFor(const Text& did, const Text& token) {
  return callFor("book_claim_renew", did, token);
}

Text endClaimStatementFor(const Text& did, const Text& token) {
  return callFor("book_claim_end", did, token);
}

Text releaseOwnClaimStatementFor(const Text& did, const Text& token, const Text& claimStamp,
                                 const std::optional<Text>& stateBefore,
                                 const std::optional<Text>& stampBefore) {
  return releaseStatementFor(did, claimStamp, stateBefore, stampBefore) +
         sql(" AND Did IN (SELECT Did FROM ") + sql(kClaimsTable) + sql(" WHERE Did = ") + did +
         sql(" AND Token = '") + token + sql("')");
}

Text liveClaimHolderStatementFor(const Text& did, const Text& token) {
  // A claim outlives its record's review when another operator decided it meanwhile: only a
  // record still under review is held.
  return sql("SELECT c.Holder, c.Since, c.Token = '") + token + sql("', c.Holder = USER() FROM ") +
         sql(kClaimsTable) + sql(" c JOIN book b ON b.Did = c.Did WHERE c.Did = ") + did +
         sql(" AND c.Until > NOW(6) AND b.Auditing = '") + gbk("审核中") + sql("'");
}

Text claimHolderStatementFor(const Text& did) {
  // The newest event that put the record under review: a claim, or a stamp of 审核中 (in GBK)
  // by hand, whichever came last; a release only puts back what was there.
  return sql("SELECT Operator, At, Operator = CURRENT_USER() ") + historyOf(did) +
         sql(" AND (Action = 'claim' OR (Action = 'stamp' AND NewValue = X'C9F3BACBD6D0')) "
             "ORDER BY Id DESC LIMIT 1");
}

namespace {

// The user name of an account written user@host: what comes before the last '@'.
Text userName(const char* account) {
  const Text a = sql(account);
  return sql("LEFT(") + a + sql(", CHAR_LENGTH(") + a + sql(") - CHAR_LENGTH(SUBSTRING_INDEX(") +
         a + sql(", '@', -1)) - 1)");
}

}  // namespace

Text lastEditStatementFor(const Text& did) {
  // As the four-eyes trigger of sql/team.sql asks it; the events the program wrote itself
  // (sql/history.sql alone) are all 'edit' of a content column.
  return sql("SELECT Operator, At, BINARY ") + userName("Operator") + sql(" = BINARY ") +
         userName("USER()") + sql(" ") + historyOf(did) +
         sql(" AND Action <> 'delete' AND Field IS NOT NULL AND Field NOT IN ('Auditing', "
             "'Date') ORDER BY Id DESC LIMIT 1");
}

namespace {

// Each value as its first bytes (LEFT on a blob counts bytes) and its length.
Text valuesCut(std::size_t bytes) {
  const std::string n = std::to_string(bytes);
  std::string columns;
  for (const char* column : {"OldValue", "NewValue", "Reason"})
    columns += std::string(", LEFT(") + column + ", " + n + "), LENGTH(" + column + ")";
  return Text::ascii(columns);
}

}  // namespace

Text recordHistoryStatementFor(const Text& did, int limit, std::size_t excerptBytes,
                               bool takesBack) {
  return sql("SELECT Id, At, Operator, Node, Action, Field") + valuesCut(excerptBytes) +
         sql(takesBack ? ", TakesBack, (SELECT LEFT(t.At, 19) FROM book_history t WHERE t.Id = "
                         "book_history.TakesBack) "
                       : " ") +
         historyOf(did) + sql(" ORDER BY Id DESC LIMIT ") + Text::ascii(std::to_string(limit));
}

Text takeBackEventsStatementFor(const Text& did, const Text& id) {
  // The events of one change share its Did, its time (the statement's NOW(6)), its operator and
  // its kind; the record's key keeps the search to its own events.
  return sql("SELECT h.Id, h.Action, h.Field, h.OldValue, h.NewValue, h.At >= NOW(6) - INTERVAL "
             "1 DAY FROM ") +
         sql(kHistoryTable) + sql(" e JOIN ") + sql(kHistoryTable) +
         sql(" h ON h.Did = e.Did AND h.At = e.At AND h.Operator = e.Operator AND h.Action = "
             "e.Action WHERE e.Did = ") +
         did + sql(" AND e.Id = ") + id + sql(" ORDER BY h.Id");
}

Text historyEventStatementFor(const Text& did, const Text& id, std::size_t boundBytes) {
  const Text columns = valuesCut(boundBytes);
  // Without the comma the list begins with.
  return sql("SELECT ") + Text::fromGbk(columns.bytes().substr(2)) + sql(" ") + historyOf(did) +
         sql(" AND Id = ") + id;
}
