#pragma once
// The events of the history table, written by each change inside its own transaction, so that
// a change and its events are both kept or both gone.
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

// Writes the events in the transaction that is open, in one statement (so at one time), when
// the team's features are on (nothing is sent when they are off). An event the server stored
// otherwise than sent (a reason cut to fit), or a Did that is no number, fails as a refused
// statement would: the caller rolls back.
DbOutcome writeTeamEvents(Desk& d, const std::vector<TeamEvent>& events);
