#pragma once
// What the operator was shown of the current record: every field as the server stored it when
// the record was shown (NULL apart from '', zero bytes kept), and the text each box held right
// after. A box whose text differs from what it was shown is an edit; only edits are written,
// and each save is guarded by the stored values, so another operator's change is never
// overwritten unseen.
#include <vector>

#include "core/statements/record_layout.h"
#include "core/text/text.h"

struct Baseline {
  int row = -1;         // the grid row it was shown from
  StoredRecord stored;  // as the server held it when shown
  RecordFields shown;   // the box texts right after showing
};

// Takes the baseline of the record the detail view has just shown.
void takeBaseline();
const Baseline& shownBaseline();
// The key of the shown record; empty when none is shown.
Text baselineDid();

// The columns the operator edited, in the order the update writes them.
std::vector<RecordColumn> editedColumns();
bool recordEdited();

// After a write of the column: the baseline, the box's mark and the grid row show the value.
void baselineWritten(RecordColumn column, const Text& value);
// What another operator stored, once this operator has seen it (the conflict box): the next
// guard compares with it.
void baselineSeen(RecordColumn column, const std::optional<Text>& value);

// Tints each box whose text differs from its baseline, and clears the tint of the others.
void markEditedFields();
// Puts the shown texts back into the edited boxes (the edits are dropped).
void dropEdits();
