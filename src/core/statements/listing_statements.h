#pragma once
// The listing statements, built from values that are already escaped as the bodies of quoted
// LIKE patterns. No window and no server: the bytes returned are the bytes sent.
#include <cstdint>

#include "core/text/text.h"

// The first 100 records whose ISBN, audit state and Did contain the three filter texts,
// highest Did first.
Text searchStatementFor(const Text& isbn, const Text& auditState, const Text& did);

// The records of a page (100 to a page, counted from 0) whose ISBN contains the filter text,
// highest Did first.
Text pageStatementFor(const Text& isbn, int32_t page);

// How many records list above the record `did` (digits) in the unfiltered listing, highest Did
// first: its place, from which its page and row follow.
Text placeStatementFor(const Text& did);
