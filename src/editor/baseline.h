#pragma once
// The baseline of the shown record (the desk's Baseline): taken when a record is shown, it
// tells the edits from what the operator was shown, and guards each save.
#include <vector>

#include "core/statements/record_layout.h"
#include "core/text/text.h"
#include "desk/desk.h"

// Takes the baseline of the record the detail view has just shown.
void takeBaseline(Desk& d);
const Baseline& shownBaseline(Desk& d);
// The key of the shown record; empty when none is shown.
Text baselineDid(Desk& d);

// The columns the operator edited, in the order the update writes them.
std::vector<RecordColumn> editedColumns(Desk& d);
bool recordEdited(Desk& d);

// After a write of the column: the baseline, the box's mark and the grid row show the value.
void baselineWritten(Desk& d, RecordColumn column, const Text& value);
// What another operator stored, once this operator has seen it (the conflict box): the next
// guard compares with it.
void baselineSeen(Desk& d, RecordColumn column, const std::optional<Text>& value);

// Tints each box whose text differs from its baseline, and clears the tint of the others.
void markEditedFields(Desk& d);
// Puts the shown texts back into the edited boxes (the edits are dropped).
void dropEdits(Desk& d);
