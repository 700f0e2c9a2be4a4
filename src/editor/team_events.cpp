/*
 * Records the history events of a change, in one of two ways chosen by the team's HistoryWriter.
 * With Client, the program builds the events itself, with escaped values, and inserts them in one
 * statement. With Server, it only announces the change's kind to the server's triggers, and clears
 * it with endChange once the change was sent. historyRefused sorts out the server failures that
 * came from the history itself.
 */
#include "editor/team_events.h"

#include <string>

TeamEvent teamEvent(Desk& d, const Text& did, TeamAction action, std::optional<RecordColumn> field,
                    const std::optional<Text>& oldValue, const std::optional<Text>& newValue,
                    const std::optional<Text>& reason) {
  // NULL stays NULL; any other value is escaped on the desk's connection. The Did is left
  // unescaped here and is checked in writeTeamEvents.
  const auto escaped = [&d](const std::optional<Text>& v) -> std::optional<Text> {
    if (!v) return std::nullopt;
    return dbEscape(d.db, d.DbHandle, *v);
  };
  return {did, action, field, escaped(oldValue), escaped(newValue), escaped(reason)};
}

DbOutcome writeTeamEvents(Desk& d, const std::vector<TeamEvent>& events) {
  DbOutcome sent;
  sent.ran = true;
  // Nothing is sent, but a successful outcome comes back, so callers go on as if the events were
  // written.
  if (d.team.writer != HistoryWriter::Client || events.empty()) return sent;
  for (const TeamEvent& event : events) {
    // The Did goes into the statement unquoted: only digits may.
    const std::string& did = event.did.bytes();
    // Every Did is checked before anything is sent. A single empty Did, or one with a sign or a
    // letter such as "-3" or "12a", fails the whole write.
    if (did.empty() || did.find_first_not_of("0123456789") != std::string::npos) {
      return {false, 0, "the record's key is no number", false};
    }
  }
  // One statement: the change's events share its time (NOW(6)), which is how the team's
  // progress tells one save of several fields from several saves.
  if (!(sent = dbExecute(d.db, d.DbHandle, historyInsertFor(events)))) return sent;
  // Any warning, even with the insert accepted, is returned as a failure so that the caller rolls
  // back.
  if (dbWarningCount(d.db, d.DbHandle) > 0) {
    return {false, 0, "the event was stored otherwise than sent", false};
  }
  return sent;
}

DbOutcome announceChange(Database& db, int connection, HistoryWriter writer, TeamAction action,
                         const std::optional<Text>& reason, const std::optional<Text>& takesBack) {
  DbOutcome sent;
  sent.ran = true;
  // Only the Server writer announces; the reason is escaped here, while takesBack is passed as
  // given.
  if (writer != HistoryWriter::Server) return sent;
  const std::optional<Text> escaped =
      reason ? std::optional<Text>(dbEscape(db, connection, *reason)) : std::nullopt;
  return dbExecute(db, connection, changeKindStatementFor(action, escaped, takesBack));
}

DbOutcome endChange(Database& db, int connection, HistoryWriter writer, unsigned changeError) {
  DbOutcome sent;
  sent.ran = true;
  // An error at or above kDbClientErrors means the connection was lost, so nothing is sent and
  // success is returned.
  if (writer != HistoryWriter::Server || changeError >= kDbClientErrors) return sent;
  return dbExecute(db, connection, changeKindEndStatement());
}

bool historyRefused(HistoryWriter writer, const DbOutcome& change) {
  constexpr unsigned kNoDefiner = 1449;
  // Only a Server-writer change that did not run, refused by the server itself rather than the
  // client library, can count. It counts when the code equals kNoDefiner or the error text names
  // the history table.
  if (writer != HistoryWriter::Server || change.ran || change.error >= kDbClientErrors)
    return false;
  return change.error == kNoDefiner || change.errorText.find(kHistoryTable) != std::string::npos;
}
