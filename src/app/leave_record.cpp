/*
 * Guards leaving an edited record: the operator saves, drops or cancels, and a cancel or a failed
 * save keeps the grid on the shown record.
 */
#include "app/leave_record.h"

#include "browser/controls.h"
#include "core/text/gbk.h"
#include "editor/baseline.h"
#include "editor/detail.h"
#include "editor/update_record.h"
#include "toolkit/toolkit.h"

bool leaveRecord() {
  if (!recordEdited()) return true;
  switch (messageBox(gbk("当前记录已修改，是否保存？"), MbYesNoCancel)) {
    case IdYes:
      return saveEdits();
    case IdNo:
      dropEdits();
      return true;
    // Cancel, or any other answer from the box, stays on the record with its edits.
    default:
      return false;
  }
}

void showFocusedRow() {
  if (!leaveRecord()) {
    gridSelectRowQuietly(kGrid, shownBaseline().row);
    return;
  }
  showRecordDetails();
}
