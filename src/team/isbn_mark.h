#pragma once
// The ISBN box says when its ISBN is wrong: drawn red, the reason in its tooltip. It only
// warns; no save or stamp asks it.
#include "core/isbn/isbn.h"
#include "core/text/text.h"
#include "desk/desk.h"

// Why an ISBN is not valid, as the tooltip says it; empty for a valid ISBN and an empty box.
Text isbnFaultText(const IsbnCheck& check);

// Marks the ISBN box by what it holds now. Runs on every change of its text: typed, pasted,
// or written when a record is shown.
void markIsbn(Desk& d);
