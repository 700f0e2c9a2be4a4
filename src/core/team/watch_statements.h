#pragma once
// The statements of the watch on the shown record: each reads through a key (the history's
// (Did, Id), the record's primary key), so a watch costs the same however large the tables
// grow. `did` is the record's key as digits, checked by the caller.
#include <cstdint>

#include "core/text/text.h"

// The record's newest `limit` events, newest first, as the events below, and whether each was
// written more than `settledSeconds` ago by the server's clock (1 or 0): where the watch starts.
Text watchStartStatementFor(const Text& did, int limit, int settledSeconds);
// The record's events after `afterId`, oldest first: Id, At, Operator, Action, Field.
Text watchEventsStatementFor(const Text& did, std::int64_t afterId);
// The record's row, whole, in the table's column order; no row when it is gone.
Text watchRecordStatementFor(const Text& did);
