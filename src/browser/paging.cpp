#include "browser/paging.h"

#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "browser/controls.h"
#include "browser/grid.h"
#include "browser/listing_run.h"
#include "core/db/db.h"
#include "core/statements/listing_statements.h"
#include "toolkit/toolkit.h"

namespace {

constexpr const char* kPageButtons[] = {kFirstPageButton, kPreviousPageButton, kNextPageButton,
                                        kLastPageButton};

// What a page action changes before it lists, as it was: put back when the listing is
// cancelled.
std::function<void()> pagingAsItIs(Desk& d) {
  const int32_t page = d.listed.currentPage;
  bool enabled[4];
  for (int k = 0; k < 4; ++k) enabled[k] = d.window.controlEnabled(kPageButtons[k]);
  return [&d, page, e0 = enabled[0], e1 = enabled[1], e2 = enabled[2], e3 = enabled[3]] {
    d.listed.currentPage = page;
    const bool was[4] = {e0, e1, e2, e3};
    for (int k = 0; k < 4; ++k) d.window.setControlEnabled(kPageButtons[k], was[k]);
  };
}

// Runs the page statement for the current page and lists its rows under the given titles.
void listPage(Desk& d, HeaderSet headers, std::function<void()> undo) {
  listInBackground(d, pageStatement(d), headers, std::move(undo));
}

// Fills the grid with the page (without making row 0 current first: only the record is shown)
// and makes the record's row current; row 0 and false when it is not there.
bool showListedRecord(Desk& d, ResultHandle listed, HeaderSet headers, const Text& did) {
  fillGrid(d, listed, headers);
  dbFreeResult(d.db, listed);
  for (int row = 0; row < d.window.gridRowCount(kGrid); ++row)
    if (d.window.gridCell(kGrid, row, DidColumn) == did) {
      d.window.gridSetCurrentRow(kGrid, row);
      return true;
    }
  d.window.gridSetCurrentRow(kGrid, 0);
  return false;
}

// The second step of showPageHolding: with the record's place read, its page is listed; what
// the page changes before it lists (the page, its buttons, the ISBN filter) is put back when it
// is cancelled.
void listPageHolding(Desk& d, const Text& did, ResultHandle r, std::function<void(bool)> done) {
  std::optional<Text> above;
  const bool read = r && dbRowCount(d.db, r) == 1 && dbReadValue(d.db, r, 0, above) && above;
  if (r) dbFreeResult(d.db, r);
  const int64_t place = read ? std::stoll(above->bytes()) : -1;
  if (place < 0 || place / 100 > std::numeric_limits<int32_t>::max()) {
    if (done) done(false);
    return;
  }
  const int32_t page = static_cast<int32_t>(place / 100);
  std::function<void()> undo = [&d, pagingBefore = pagingAsItIs(d),
                                filter = d.window.controlText(kIsbnFilter)] {
    pagingBefore();
    d.window.setControlText(kIsbnFilter, filter);
  };
  d.window.setControlText(kIsbnFilter, Text());
  d.window.setControlEnabled(kFirstPageButton, page > 0);
  d.window.setControlEnabled(kPreviousPageButton, page > 0);
  d.window.setControlEnabled(kLastPageButton, true);
  d.window.setControlEnabled(kNextPageButton, true);
  d.listed.currentPage = page;
  const HeaderSet headers = page == 0 ? firstPageHeaders : pageHeaders;
  listInBackground(d, pageStatement(d), headers, std::move(undo),
                   [&d, did, done, headers](ResultHandle listed) {
                     const bool found = listed && showListedRecord(d, listed, headers, did);
                     if (done) done(found);
                   });
}
}  // namespace

Text pageStatement(Desk& d) {
  return pageStatementFor(dbEscape(d.db, d.DbHandle, d.window.controlText(kIsbnFilter), true),
                          d.listed.currentPage);
}

void showFirstPage(Desk& d) {
  std::function<void()> undo = pagingAsItIs(d);
  d.window.setControlEnabled(kFirstPageButton, false);
  d.window.setControlEnabled(kPreviousPageButton, false);
  d.window.setControlEnabled(kLastPageButton, true);
  d.window.setControlEnabled(kNextPageButton, true);
  d.listed.currentPage = 0;
  listPage(d, firstPageHeaders, std::move(undo));
}

void showPreviousPage(Desk& d) {
  std::function<void()> undo = pagingAsItIs(d);
  d.window.setControlEnabled(kLastPageButton, true);
  d.window.setControlEnabled(kNextPageButton, true);
  // 上一页 stays enabled on page 0; a negative offset would only make the listing fail, so
  // there it lists page 0 again.
  if (d.listed.currentPage > 0) --d.listed.currentPage;
  listPage(d, pageHeaders, std::move(undo));
}

void showNextPage(Desk& d) {
  std::function<void()> undo = pagingAsItIs(d);
  d.window.setControlEnabled(kFirstPageButton, true);
  d.window.setControlEnabled(kPreviousPageButton, true);
  // No upper bound but the counter's own: the listing is simply empty that far out.
  if (d.listed.currentPage < std::numeric_limits<int32_t>::max()) ++d.listed.currentPage;
  listPage(d, pageHeaders, std::move(undo));
}

void showPageHolding(Desk& d, const Text& did, std::function<void(bool)> done) {
  // Both statements run in the background, one after the other.
  // The page is listed with the ISBN filter emptied: the place is counted the same way.
  listInBackground(d, placeStatementFor(Text(), did), pageHeaders, nullptr,
                   [&d, did, done](ResultHandle place) { listPageHolding(d, did, place, done); });
}
