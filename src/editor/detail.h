#pragma once
#include "core/text/text.h"
#include "desk/desk.h"

// The cover address of an ISBN: "http://" + the cover host + "/Cover/" + isbn + ".jpg".
Text coverAddress(Desk& d, const Text& isbn);
// Copies the current grid row into the detail controls and takes the baseline of what it
// shows, then fetches its cover picture. The question before leaving the shown record is
// asked first by the binding of the grid's focused-row-changed (editor/leave_record.h).
void showRecordDetails(Desk& d);
// Replaces the text of 编辑框11 by the cover address of the ISBN in 编辑框6.
void deriveCoverAddress(Desk& d);
