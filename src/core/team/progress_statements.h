#pragma once
// The statement of the team's progress (Ctrl+P). One statement, so that a cancel (KILL QUERY)
// ends the whole question: nothing of it runs on afterwards. No value of the operator goes
// into it; the day is the server's, so every desk counts the same events whatever its clock.
#include "core/text/text.h"

// What a row of the progress statement is, by its first column.
enum ProgressRowKind : char {
  kStateRow = 's',  // the records in one audit state: State (Auditing; NULL and '' apart), A
  kDayRow = 'd',    // an operator's day (today on the server): Operator, A claims, B saves,
                    // C deletes. A change's events share its statement's time (one INSERT of
                    // the program's, or the server's triggers of one UPDATE): a save, or a
                    // delete, is one (Did, At) of the operator's events of its kind.
  kStampRow = 't',  // the day's stamps of an operator in one state: Operator, Value, A
  kClaimRow = 'c',  // a stamp of the day that ended its stamper's own claim (the record's
                    // newest claim, stamp or release before it is that operator's claim):
                    // Operator, A microseconds from the claim to the stamp
};

// The columns of every row.
enum ProgressColumn {
  KindColumn,
  StateColumn,
  OperatorColumn,
  ValueColumn,
  AColumn,
  BColumn,
  CColumn,
  kProgressColumns
};

// The state rows, and with the history table (`team`) the operators' rows too.
Text progressStatementFor(bool team);
