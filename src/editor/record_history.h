#pragma once
// The history of the shown record (Ctrl+H): its events from the team's history table, newest
// first, in a read-only box.
#include <optional>
#include <vector>

#include "core/text/text.h"
#include "desk/desk.h"

// At most this many events are read and shown: the newest, found through the table's
// (Did, Id) key, so the box opens at once however many events the table holds.
inline constexpr int kHistoryLimit = 200;

// One event as the history statement reads it: At, Operator, Node, Action, Field, OldValue,
// NewValue, Reason; nullopt is NULL.
using HistoryRow = std::vector<std::optional<Text>>;

// The line an event shows as: when, who, where, what (field: old → new, as excerpts) and why.
Text historyLine(const HistoryRow& row);

// Shows the history of the shown record; nothing when no record is shown, and why when the
// team's features are off.
void showRecordHistory(Desk& d);
