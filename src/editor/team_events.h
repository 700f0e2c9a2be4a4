#pragma once
// The events of the history table, kept with each change in its own transaction, so that a
// change and its events are both kept or both gone. With sql/team.sql the server's triggers
// write them, and the program tells only the change's kind and reason (`announceChange`);
// with sql/history.sql alone the program writes them (`writeTeamEvents`).
#include <optional>
#include <vector>

#include "core/db/db.h"
#include "core/team/team_statements.h"
#include "core/text/text.h"
#include "desk/desk.h"

// An event of the shown record (or of `did`, digits as typed or stored): the values raw, nullopt
// for NULL; escaped on their way into the statement.
TeamEvent teamEvent(Desk& d, const Text& did, TeamAction action,
                    std::optional<RecordColumn> field = std::nullopt,
                    const std::optional<Text>& oldValue = std::nullopt,
                    const std::optional<Text>& newValue = std::nullopt,
                    const std::optional<Text>& reason = std::nullopt);

// Tells the server's triggers the kind of the change about to be sent, and its reason (raw;
// escaped on its way), in the transaction that is open; nothing is sent unless the server
// writes the history. `endChange` clears them once the change was sent, whatever its outcome:
// a later statement of the session is not taken for this change.
// A take-back names the event it takes back (`takesBack`, its Id: digits).
DbOutcome announceChange(Database& db, int connection, HistoryWriter writer, TeamAction action,
                         const std::optional<Text>& reason = std::nullopt,
                         const std::optional<Text>& takesBack = std::nullopt);
// Nothing is sent on a connection the change lost (`changeError` a client library's error: its
// session, and so its values, are gone). Its outcome matters after a change that ran: on a
// cluster node the transaction may have been given up under it (1213, the other node's write
// won), and every statement after that would run outside any transaction, so the change's
// caller gives up as it would for the change itself.
DbOutcome endChange(Database& db, int connection, HistoryWriter writer, unsigned changeError = 0);

// Whether a change the server refused failed for its events: the triggers could not write the
// history (the table gone, a right of their definer taken away, the definer gone).
bool historyRefused(HistoryWriter writer, const DbOutcome& change);

// Writes the events in the transaction that is open, in one statement (so at one time), when
// the program writes the history (nothing is sent when the team's features are off, or when
// the server writes the events itself). An event the server stored
// otherwise than sent (a reason cut to fit), or a Did that is no number, fails as a refused
// statement would: the caller rolls back.
DbOutcome writeTeamEvents(Desk& d, const std::vector<TeamEvent>& events);
