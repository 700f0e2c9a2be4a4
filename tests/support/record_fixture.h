#pragma once
// Records of `book` for the editor's tests: put into the table through the test server's root
// connection (raw bytes), and shown in the grid cell by cell, so the detail view can be driven
// without the search.
#include <array>
#include <string>
#include <vector>

#include "core/statements/record_layout.h"
#include "core/text/text.h"
#include "support/app_fixture.h"

// One row of `book` as the GBK bytes of its 16 fields, by RecordColumn; Did in decimal.
using Record = RecordFields;

// A record whose fields all differ from each other, so a field that lands in the wrong place
// shows up.
Record sampleRecord(int did);

// Inserts the record with its exact bytes.
void insertRecord(const Record& r);
// The stored row, NULL read as empty; all empty when there is no such row.
Record storedRecord(const std::string& did);
inline Record storedRecord(const Text& did) {
  return storedRecord(did.bytes());
}
bool recordExists(const std::string& did);
inline bool recordExists(const Text& did) {
  return recordExists(did.bytes());
}

// A control of the detail view that shows its column as stored (every one but the cover
// address box, whose text is derived from the ISBN), and whether the update writes it back.
// Read from the program's own control-to-column map.
struct ShownControl {
  const char* control;
  RecordColumn column;
  bool updated;
};
const std::vector<ShownControl>& shownControls();

// Replaces the grid's content by the records, then makes `current` the current row, which
// runs the detail view.
void showInGrid(Desk& desk, const std::vector<Record>& records, int current = 0);
