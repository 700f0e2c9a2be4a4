#pragma once
// The guarded write under a save and an audit stamp: the columns of the shown record are read
// `FOR UPDATE` and compared, byte for byte, with what the operator was shown (the baseline);
// they are written only when none changed meanwhile, and a conflict is shown, with no
// transaction open, before anything is written over another operator's change.
#include <functional>
#include <optional>
#include <vector>

#include "core/statements/record_layout.h"
#include "core/text/text.h"
#include "desk/desk.h"
#include "editor/change_texts.h"

// Shown a conflict (what the other operator stored): true to write over it.
using Overwrite = std::function<bool(const StoredRecord& found)>;

// Each writes its columns guarded by the baseline; a deadlock is tried once more, a conflict is
// shown by `overwrite` and written only when it says so, guarded afresh by what it showed.
// True when written; the baseline, the marks and the grid row then show it. Any failure is
// told with `texts`. `claim`, when not empty, is the claims table's step sent in the same
// transaction after the writes (a take refused by another's live claim is told, and nothing is
// written).
//
// The edited fields: the UPDATE of those columns alone, in the order the update writes them.
bool saveEditedFields(Desk& d, const std::vector<RecordColumn>& columns, const RecordFields& typed,
                      const ChangeTexts& texts, const Overwrite& overwrite,
                      const Text& claim = Text());
// The audit stamp: the audit statement of the state and the date; `reason` goes into its event.
bool saveAuditStamp(Desk& d, const RecordFields& typed, const ChangeTexts& texts,
                    const Overwrite& overwrite, const std::optional<Text>& reason = std::nullopt,
                    const Text& claim = Text());
// Both in one transaction (a save that changes the audit state too): the edited columns and the
// state and date are read and locked together, the UPDATE of the edited columns is sent first
// and the audit statement after it, and their events (the edits, then the stamp) go in one
// INSERT; all or nothing is kept. `columns` holds no audit column.
bool saveEditsAndStamp(Desk& d, const std::vector<RecordColumn>& columns, const RecordFields& typed,
                       const ChangeTexts& texts, const Overwrite& overwrite,
                       const std::optional<Text>& reason = std::nullopt,
                       const Text& claim = Text());

// Per field: what this operator saw, what the other operator stored, what this one typed.
Text conflictText(Desk& d, const std::vector<RecordColumn>& columns, const RecordFields& typed,
                  const StoredRecord& found);
