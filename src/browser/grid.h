#pragma once
#include <memory>
#include <optional>

#include "browser/controls.h"
#include "core/db/db.h"
#include "core/statements/record_layout.h"
#include "desk/desk.h"

// The three header sets, each a title and a width in pixels for a run of columns from 0:
// searchHeaders (the search), pageHeaders (previous and next page) and firstPageHeaders (the
// first page). Their titles follow the row layout; they differ in widths, and pageHeaders has
// no entry for the audit date, which stays untitled at the width 50 every new column gets.
enum HeaderSet : int { searchHeaders, pageHeaders, firstPageHeaders };

// The entry of a header set for a column: its title (UTF-8) and width; false when the set has
// none for that column.
bool headerEntry(HeaderSet headers, int column, const char** title, int* width);

// The operator's name of a column, for the team's boxes and bars: the search grid's title
// without the blanks that space it out; its SQL name when the grid titles it not.
Text columnWords(RecordColumn column);

// Replaces the listing's rows (the desk's, which the grid draws) by the rows of the result,
// titled and sized by the header set.
// The result stays its caller's, and no row is current afterwards.
void fillGrid(Desk& d, ResultHandle result, HeaderSet headers);

// The result's rows, every value read once (NULL apart from ''), as the grid will draw them.
// Reads only the result: the listing's worker reads it right where it stored it.
std::shared_ptr<GridRows> readListedRows(Database& db, ResultHandle result);

// What a listing action does with the result it stored: the grid shows its rows (fillGrid),
// the result is released, then row 0, when there is one, becomes current, which raises
// focused-row-changed (the detail view shows it once the question before leaving agrees).
void listResult(Desk& d, ResultHandle result, HeaderSet headers);
// listResult of rows already read (readListedRows), their result released.
void listRows(Desk& d, std::shared_ptr<GridRows> rows, HeaderSet headers);

// A listed row exactly as the server sent it (every byte, NULL apart from ''): nullopt when
// the row was not listed by the last fill, or its cells no longer show that record.
std::optional<StoredRecord> listedRecord(Desk& d, int row);
// After a write: the row's cell and its stored value both show what was written.
void setListedValue(Desk& d, int row, RecordColumn column, const Text& value);
