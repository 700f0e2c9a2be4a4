#pragma once
// The take-back's write, for the team's room: the guarded write (guarded_write.h, the editor's
// own) with what the change wrote as its guard. Written in guarded_write.cpp.
#include <functional>
#include <optional>
#include <vector>

#include "core/statements/record_layout.h"
#include "core/text/text.h"
#include "desk/desk.h"

struct ChangeTexts;

// A take-back of a change of the shown record, written as a save is:
// `columns` put back to `typed` (what they held before the change), guarded by `expected`
// (what the change wrote) instead of the baseline; a conflict is shown by `overwrite` (given
// what is stored now: true to write all the same) and guarded afresh by what it showed.
// `stamp`: the columns are the audit state and its date, written by the audit statement as a
// stamp, with `reason`. The new events name event `takesBack` (its Id, digits). No claim is
// taken, renewed or ended. True once written; the baseline and the grid row then show it.
bool saveTakeBack(Desk& d, const std::vector<RecordColumn>& columns, bool stamp,
                  const RecordFields& typed, const StoredRecord& expected, const Text& takesBack,
                  const ChangeTexts& texts,
                  const std::function<bool(const StoredRecord& found)>& overwrite,
                  const std::optional<Text>& reason = std::nullopt);
