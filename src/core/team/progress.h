#pragma once
// The team's progress (Ctrl+P): the figures, read in one statement over any connection (the
// desk's second one, in the background), and the order and names of the states.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/db/db.h"
#include "core/text/text.h"

// How many records are in one audit state; nullopt is NULL.
struct StateCount {
  std::optional<Text> state;
  std::uint64_t count = 0;
};

// What one operator did today (on the server's calendar).
struct OperatorDay {
  Text account;  // as the server names it: user@host
  std::uint64_t claims = 0, saves = 0, deletes = 0;
  std::vector<StateCount> stamps;  // by the state stamped, in the order of stateOrder
  // The median time from a claim to the stamp that ended it, in seconds; nullopt when none.
  std::optional<double> medianClaimToStamp;
};

struct ProgressFigures {
  bool read = false;  // false: a statement failed or was cancelled; nothing below is whole
  int error = 0;      // the failed statement's error number
  Text why;           // and why, for the operator (dbReasonText)
  std::vector<StateCount> states;
  bool team = false;  // whether the operators' day was read (the history table is there)
  std::vector<OperatorDay> operators;  // by account
};

// Reads the figures in one statement; the operators' day only when `team` (the history table is
// usable). A statement that fails (a cancel ends it on the server) reads nothing.
ProgressFigures readProgress(Database& db, int connection, bool team);

// The median of the values (the mean of the middle two for an even count); nullopt for none.
std::optional<double> medianOf(std::vector<double> values);

// The order states are shown in: the operator's six in their list's order, then any other
// state by its bytes, then '', then NULL.
void stateOrder(std::vector<StateCount>& states);

// The name a state is shown by: itself, "（空）" for '', "（NULL）" for NULL.
Text stateLabel(const std::optional<Text>& state);
