#pragma once
// What the operator is told of a change (a save, an audit stamp, a delete), shared by the
// change actions.
#include <cstddef>

#include "core/db/db.h"
#include "core/text/text.h"
#include "desk/desk.h"

// The texts of one change action: on success (nullptr: nothing), when the server did not run
// it, and when it found no record (another operator deleted it, or the key belongs to a record
// no longer listed). A change whose reply never came (`unknown`, followed by the record's Did
// and `unknownEnd`) may have happened: it is never told as a failure.
struct ChangeTexts {
  const char* matched;
  const char* refused;
  const char* noRecord;
  const char* unknown;
  const char* unknownEnd;
};

// How much of a value a change's question shows: enough to recognise it, and a box that is
// laid out at once and fits on the screen whatever the value's size.
constexpr std::size_t kExcerptChars = 60;

// An empty key would go out as Did= '', which the server compares as 0 and so could hit a
// record whose Did is 0: false, having said "未选择记录", while no record is shown.
bool recordShown(Desk& d);
// The shown record's key as the body of a quoted statement value.
Text shownDidEscaped(Desk& d);

// Tells that the server did not run the change, with why when the operator can do something
// about it (the record was held by another session for longer than the server waits).
void tellRefused(Desk& d, const ChangeTexts& texts, unsigned error);
// "：已取消，未作任何修改" when the operator cancelled the action's call (its transaction was
// rolled back); empty otherwise.
Text cancelledNote(const Desk& d);
// Shows the text, if any.
void tell(Desk& d, const char* text);
void tellUnknown(Desk& d, const ChangeTexts& texts, const Text& did);
// Tells that the change was undone because its event could not be written to the history
// table (a right taken away, the table gone): the error number for the site's administrator.
void tellEventRefused(Desk& d, const ChangeTexts& texts, unsigned error);
// Tells that the server refused an approval under four eyes: the operator's own user name made
// the record's last content change, at `when`, as `who` (user@host).
void tellFourEyes(Desk& d, const ChangeTexts& texts, const Text& who, const Text& when);
