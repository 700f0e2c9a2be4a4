/*
 * Asks before unsaved edits of the shown record are left (save, drop or stay), and for a grid row
 * change it puts the grid back when the operator stays.
 */
#include "editor/leave_record.h"

#include "browser/controls.h"
#include "core/text/gbk.h"
#include "editor/baseline.h"
#include "editor/detail.h"
#include "editor/update_record.h"
#include "toolkit/toolkit.h"

bool leaveRecord(Desk& d) {
  if (!recordEdited(d)) return true;
  switch (d.window.messageBox(gbk("当前记录已修改，是否保存？"), MbYesNoCancel)) {
    case IdYes:
      return saveEdits(d);
    case IdNo:
      dropEdits(d);
      return true;
    default:
      return false;
  }
}

void showFocusedRow(Desk& d) {
  if (!leaveRecord(d)) {
    // Returns the grid to the row still shown, quietly, so that this handler does not run again.
    d.window.gridSelectRowQuietly(kGrid, shownBaseline(d).row);
    return;
  }
  showRecordDetails(d);
}
