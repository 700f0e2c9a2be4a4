#pragma once
#include "browser/record_layout.h"
#include "platform/text.h"

// The control that shows a column of the record, and from which the change actions read it
// back: an edit box, or the edit part of a combo box.
const char* recordBox(RecordColumn column);

// The host of the cover-image server ("host" or "host:port"): the derived cover addresses
// name it, and covers come only from it or from public addresses.
void setCoverHost(const Text& host);
// The cover address of an ISBN: "http://" + CoverHost + "/Cover/" + isbn + ".jpg".
Text coverAddress(const Text& isbn);
// Copies the current grid row into the detail controls, then fetches its cover picture.
void showRecordDetails();
// Replaces the text of 编辑框11 by the cover address of the ISBN in 编辑框6.
void deriveCoverAddress();
