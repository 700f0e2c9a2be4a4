#pragma once
// Taking a change back from the shown record's history (Ctrl+Z in the Ctrl+H box): the values a
// change wrote are put back to what they were before it, guarded as every save is, as a change
// of its own whose events name the event taken back.
#include "core/text/text.h"
#include "desk/desk.h"

// Takes back the change that event `id` (digits) of the shown record `did` belongs to, with all
// its events (the fields of one save go back together): an edit's fields, a stamp's state
// and date (four eyes and the reason as for any stamp), or a delete made while the record was
// shown (the whole record back under its Did, never over a record there again). Only a change of
// the last day, by the server's clock: an older one may have been built on since. Tells the
// operator how it went, or why it cannot be done; the shown record then shows what the server
// holds. True when the record was changed.
bool takeBackChange(Desk& d, const Text& did, const Text& id);
