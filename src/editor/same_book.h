#pragma once
// The other records of the same book (Ctrl+D): the ISBN of the box, in any of its spellings,
// looked for in the whole table and listed in a read-only box.
#include "desk/desk.h"

// At most this many records are listed, highest Did first.
inline constexpr int kSameBookLimit = 200;

// Lists the records other than the shown one whose ISBN is the box's, whatever its spelling.
// Asks the server on the window's thread: the question reads every record.
void showSameBook(Desk& d);
