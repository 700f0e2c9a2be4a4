#include "editor/detail.h"

#include "browser/grid.h"
#include "browser/record_layout.h"
#include "editor/baseline.h"
#include "editor/changes.h"
#include "editor/controls.h"
#include "editor/cover.h"
#include "editor/record_controls.h"
#include "platform/http.h"
#include "platform/toolkit.h"

namespace {

// The host of the cover-image server (an ASCII host name, optionally :port), given at start-up.
Text CoverHost;

}  // namespace

const char* recordBox(RecordColumn column) {
  // The first control of a column is its box; the link shows the download address only.
  for (const RecordControl& shown : kRecordControls)
    if (shown.column == column) return shown.control;
  return nullptr;
}

void setCoverHost(const Text& host) {
  CoverHost = host;
  setCoverFetchHost(host);
}

Text coverAddress(const Text& isbn) {
  return Text::ascii("http://") + CoverHost + Text::ascii("/Cover/") + isbn + Text::ascii(".jpg");
}

void showRecordDetails() {
  // The grid has moved on already; when the operator stays with the edits, it moves back.
  if (!leaveRecord()) {
    gridSelectRowQuietly(kGrid, shownBaseline().row);
    return;
  }
  for (const RecordControl& shown : kRecordControls)
    setControlText(shown.control, gridCell(kGrid, gridCurrentRow(kGrid), shown.column));
  takeBaseline();
  // The picture comes from the stored cover address, not from the derived one on show.
  fetchCoverPicture(gridCell(kGrid, gridCurrentRow(kGrid), CoverColumn));
}

// Runs on every change of 编辑框11, its own write included; the toolkit raises nothing for a
// write made inside the box's own handler, so one change means one run.
void deriveCoverAddress() {
  setControlText(kCoverAddressBox, coverAddress(controlText(kIsbnBox)));
}
