#include "editor/detail.h"

#include "browser/grid.h"
#include "core/http/http.h"
#include "core/statements/record_layout.h"
#include "editor/baseline.h"
#include "editor/controls.h"
#include "editor/cover.h"
#include "editor/holder.h"
#include "editor/record_controls.h"
#include "toolkit/toolkit.h"

Text coverAddress(Desk& d, const Text& isbn) {
  return Text::ascii("http://") + coverHost(d) + Text::ascii("/Cover/") + isbn +
         Text::ascii(".jpg");
}

void showRecordDetails(Desk& d) {
  // Nothing the boxes' text-changed events run moves the grid's row.
  const int row = d.window.gridCurrentRow(kGrid);
  for (const RecordControl& shown : kRecordControls) {
    // The cover address box shows the address derived from the ISBN (deriveCoverAddress, its
    // text-changed event, replaces what it is given at once): given it already, the box is
    // laid out once, not twice.
    const Text text = shown.control == kCoverAddressBox
                          ? coverAddress(d, d.window.controlText(kIsbnBox))
                          : d.window.gridCell(kGrid, row, shown.column);
    d.window.setControlText(shown.control, text);
  }
  takeBaseline(d);
  showClaimHolder(d);
  // The picture comes from the stored cover address, not from the derived one on show.
  fetchCoverPicture(d, d.window.gridCell(kGrid, d.window.gridCurrentRow(kGrid), CoverColumn));
}

// Runs on every change of 编辑框11, its own write included; the toolkit raises nothing for a
// write made inside the box's own handler, so one change means one run.
void deriveCoverAddress(Desk& d) {
  d.window.setControlText(kCoverAddressBox, coverAddress(d, d.window.controlText(kIsbnBox)));
}
