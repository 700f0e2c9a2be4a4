#pragma once
// The history of the shown record (Ctrl+H): its events from the team's history table, newest
// first, in a read-only box; excerpts of the values, and one event's whole values on demand.
#include <cstddef>
#include <optional>
#include <vector>

#include "core/text/text.h"
#include "desk/desk.h"

// At most this many events are read and shown: the newest, found through the table's
// (Did, Id) key, so the box opens at once however many events the table holds.
inline constexpr int kHistoryLimit = 200;
// Of each value the list reads only its first bytes, enough for its excerpt of 60 characters (a
// GBK character is at most two bytes), and its length; the operator asks for one event's whole
// values, of which at most kWholeValueBytes each are read and shown.
inline constexpr std::size_t kHistoryExcerptBytes = 120;
inline constexpr std::size_t kWholeValueBytes = std::size_t{1} << 20;

// One event as the history statement reads it: Id, At, Operator, Node, Action, Field, then
// OldValue, NewValue and Reason each as its first bytes and its length; nullopt is NULL.
using HistoryRow = std::vector<std::optional<Text>>;

// The line an event shows as: when, who, where, what (field: old → new, as excerpts with the
// length of a value cut) and why.
Text historyLine(const HistoryRow& row);

// Shows the history of the shown record, read in the background into a box that says so and
// offers 取消 meanwhile; a line picked shows that event's whole values, read the same way.
// Nothing when no record is shown, and why when the team's features are off.
void showRecordHistory(Desk& d);
