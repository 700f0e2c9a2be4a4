#include "editor/team_events.h"

#include <string>

TeamEvent teamEvent(Desk& d, const Text& did, TeamAction action, std::optional<RecordColumn> field,
                    const std::optional<Text>& oldValue, const std::optional<Text>& newValue,
                    const std::optional<Text>& reason) {
  const auto escaped = [&d](const std::optional<Text>& v) -> std::optional<Text> {
    if (!v) return std::nullopt;
    return dbEscape(d.db, d.DbHandle, *v);
  };
  return {did, action, field, escaped(oldValue), escaped(newValue), escaped(reason)};
}

DbOutcome writeTeamEvents(Desk& d, const std::vector<TeamEvent>& events) {
  DbOutcome sent;
  sent.ran = true;
  if (!d.team.on) return sent;
  for (const TeamEvent& event : events) {
    // The Did goes into the statement unquoted: only digits may.
    const std::string& did = event.did.bytes();
    if (did.empty() || did.find_first_not_of("0123456789") != std::string::npos) {
      return {false, 0, "the record's key is no number", false};
    }
    if (!(sent = dbExecute(d.db, d.DbHandle, historyInsertFor(event)))) return sent;
    if (dbWarningCount(d.db, d.DbHandle) > 0) {
      return {false, 0, "the event was stored otherwise than sent", false};
    }
  }
  return sent;
}
