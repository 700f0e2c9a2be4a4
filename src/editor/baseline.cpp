#include "editor/baseline.h"

#include <iterator>

#include "browser/grid.h"
#include "core/statements/change_statements.h"
#include "editor/controls.h"
#include "editor/record_controls.h"
#include "toolkit/toolkit.h"

namespace {

Baseline& current() {
  static auto* baseline = new Baseline;
  return *baseline;
}

}  // namespace

void takeBaseline() {
  Baseline& b = current();
  b.row = gridCurrentRow(kGrid);
  const std::optional<StoredRecord> listed = listedRecord(b.row);
  for (int k = 0; k < kRecordColumnCount; ++k) {
    const auto column = static_cast<RecordColumn>(k);
    const char* box = recordBox(column);
    b.shown[k] = box ? controlText(box) : Text();
    // A row not listed from the server (no stored copy) is taken as its cells show it.
    if (listed)
      b.stored[k] = (*listed)[k];
    else
      b.stored[k] = gridCell(kGrid, b.row, k);
  }
  markEditedFields();
}

const Baseline& shownBaseline() {
  return current();
}

Text baselineDid() {
  return current().shown[DidColumn];
}

std::vector<RecordColumn> editedColumns() {
  std::vector<RecordColumn> edited;
  // Boxes that no longer show the record of the baseline (a new window) hold no edits of it.
  if (baselineDid().empty() || controlText(kDidBox) != baselineDid()) return edited;
  for (RecordColumn column : kUpdatedColumns)
    if (controlText(recordBox(column)) != current().shown[column]) edited.push_back(column);
  return edited;
}

bool recordEdited() {
  return !editedColumns().empty();
}

void baselineWritten(RecordColumn column, const Text& value) {
  Baseline& b = current();
  b.stored[column] = value;
  b.shown[column] = value;
  // The row is the record's only while it still shows its key.
  if (gridCell(kGrid, b.row, DidColumn) == b.shown[DidColumn]) setListedValue(b.row, column, value);
  if (const char* box = recordBox(column)) setControlMarked(box, controlText(box) != value);
}

void baselineSeen(RecordColumn column, const std::optional<Text>& value) {
  current().stored[column] = value;
}

void markEditedFields() {
  const bool shown = !baselineDid().empty() && controlText(kDidBox) == baselineDid();
  for (RecordColumn column : kUpdatedColumns) {
    const char* box = recordBox(column);
    setControlMarked(box, shown && controlText(box) != current().shown[column]);
  }
}

void dropEdits() {
  for (RecordColumn column : editedColumns())
    setControlText(recordBox(column), current().shown[column]);
  markEditedFields();
}
