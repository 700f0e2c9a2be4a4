#pragma once
// The other records of the shown record's book (Ctrl+D): every record whose ISBN is the same
// book's in either form (10 or 13 digits, hyphens and blanks as written), found in the
// background into a panel with a progress bar and a cancel, while the window keeps working.
// It warns; it never blocks a save or a stamp.
#include <cstdint>

#include "core/text/text.h"
#include "desk/desk.h"

// At most this many records are listed: a book stored more often is a matter for the table's
// keeper, not a list to read.
inline constexpr int kSameBookLimit = 200;
// Dids a question reads: small enough that the bar moves and a cancel is quick, large enough
// that a table of ten million records takes some fifty questions.
inline constexpr std::int64_t kSameBookSlice = 200000;

// Looks for the other records of the shown record's book. A click on one found shows it, in
// turn after a listing or a change that is out, once the operator may leave the shown record:
// its page is listed and the record shown. Nothing when no record is shown; a message when its
// ISBN is not the shape of one. Another search replaces a running one.
void findSameBook(Desk& d);
