#pragma once
// The listing statements, built from values that are already escaped as the bodies of quoted
// LIKE patterns. No window and no server: the bytes returned are the bytes sent.
#include <cstdint>
#include <vector>

#include "core/text/text.h"

// The first 100 records whose ISBN, audit state and Did contain the three filter texts,
// highest Did first.
Text searchStatementFor(const Text& isbn, const Text& auditState, const Text& did);

// The records of a page (100 to a page, counted from 0) whose ISBN contains the filter text,
// highest Did first.
Text pageStatementFor(const Text& isbn, int32_t page);

// How many records list above the record `did` (digits) in the page listing under the ISBN
// filter `isbn` (escaped), highest Did first: its place, from which its page and row follow.
Text placeStatementFor(const Text& isbn, const Text& did);

// The lowest and the highest Did of the table (NULL, NULL when it is empty), read from its key.
Text didBoundsStatement();

// The other records of the same book as the record `did` (digits) among the Dids from `lowest`
// to `highest`: those whose ISBN, without hyphens and blanks and in upper case, is one of
// `spellings` (compact ISBNs, escaped), highest Did first, at most `limit`. Reads Did, ISBN,
// BookName, Auditing. `spellings` holds one at least. A slice of the table at a time, read
// through the key, so that a search of the whole table can tell how far it is.
Text sameBookStatementFor(const std::vector<Text>& spellings, const Text& did, int64_t lowest,
                          int64_t highest, int limit);
