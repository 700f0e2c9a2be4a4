#include "editor/baseline.h"

#include <iterator>

#include "browser/grid.h"
#include "core/statements/change_statements.h"
#include "editor/controls.h"
#include "editor/record_controls.h"
#include "toolkit/toolkit.h"

void takeBaseline(Desk& d) {
  Baseline& b = d.shown;
  ++b.version;
  // A record newly shown is watched afresh: what the bar told was of the one before.
  const std::optional<QuestionId> asking = d.watch.asking;
  d.watch = RecordWatch{};
  d.watch.asking = asking;
  d.window.setControlVisible(kChangeBar, false);
  b.row = d.window.gridCurrentRow(kGrid);
  const std::optional<StoredRecord> listed = listedRecord(d, b.row);
  for (int k = 0; k < kRecordColumnCount; ++k) {
    const auto column = static_cast<RecordColumn>(k);
    const char* box = recordBox(column);
    b.shown[k] = box ? d.window.controlText(box) : Text();
    // A row not listed from the server (no stored copy) is taken as its cells show it.
    if (listed)
      b.stored[k] = (*listed)[k];
    else
      b.stored[k] = d.window.gridCell(kGrid, b.row, k);
  }
  markEditedFields(d);
}

const Baseline& shownBaseline(Desk& d) {
  return d.shown;
}

Text baselineDid(Desk& d) {
  return d.shown.shown[DidColumn];
}

std::vector<RecordColumn> editedColumns(Desk& d) {
  std::vector<RecordColumn> edited;
  // Boxes that no longer show the record of the baseline (a new window) hold no edits of it.
  if (baselineDid(d).empty() || !d.window.controlShows(kDidBox, baselineDid(d))) return edited;
  for (RecordColumn column : kUpdatedColumns)
    if (!d.window.controlShows(recordBox(column), d.shown.shown[column])) edited.push_back(column);
  return edited;
}

bool recordEdited(Desk& d) {
  return !editedColumns(d).empty();
}

void baselineWritten(Desk& d, RecordColumn column, const Text& value) {
  Baseline& b = d.shown;
  ++b.version;
  b.stored[column] = value;
  b.shown[column] = value;
  // The row is the record's only while it still shows its key.
  if (d.window.gridCell(kGrid, b.row, DidColumn) == b.shown[DidColumn])
    setListedValue(d, b.row, column, value);
  if (const char* box = recordBox(column))
    d.window.setControlMarked(box, !d.window.controlShows(box, value));
}

void baselineSeen(Desk& d, RecordColumn column, const std::optional<Text>& value) {
  ++d.shown.version;
  d.shown.stored[column] = value;
}

void markEditedFields(Desk& d) {
  const bool shown = !baselineDid(d).empty() && d.window.controlShows(kDidBox, baselineDid(d));
  for (RecordColumn column : kUpdatedColumns) {
    const char* box = recordBox(column);
    d.window.setControlMarked(box, shown && !d.window.controlShows(box, d.shown.shown[column]));
  }
}

void dropEdits(Desk& d) {
  for (RecordColumn column : editedColumns(d))
    d.window.setControlText(recordBox(column), d.shown.shown[column]);
  markEditedFields(d);
}
