#include "browser/paging.h"

#include <limits>

#include "browser/controls.h"
#include "browser/grid.h"
#include "core/db/db.h"
#include "core/statements/listing_statements.h"
#include "toolkit/toolkit.h"

namespace {

// Runs the page statement for the current page and lists its rows under the given titles.
void listPage(Desk& d, HeaderSet headers) {
  dbExecute(d.db, d.DbHandle, pageStatement(d));
  listResult(d, dbStoreResult(d.db, d.DbHandle), headers);
}

}  // namespace

Text pageStatement(Desk& d) {
  return pageStatementFor(dbEscape(d.db, d.DbHandle, d.window.controlText(kIsbnFilter), true),
                          d.listing.currentPage);
}

void showFirstPage(Desk& d) {
  d.window.setControlEnabled(kFirstPageButton, false);
  d.window.setControlEnabled(kPreviousPageButton, false);
  d.window.setControlEnabled(kLastPageButton, true);
  d.window.setControlEnabled(kNextPageButton, true);
  d.listing.currentPage = 0;
  listPage(d, firstPageHeaders);
}

void showPreviousPage(Desk& d) {
  d.window.setControlEnabled(kLastPageButton, true);
  d.window.setControlEnabled(kNextPageButton, true);
  // 上一页 stays enabled on page 0; a negative offset would only make the listing fail, so
  // there it lists page 0 again.
  if (d.listing.currentPage > 0) --d.listing.currentPage;
  listPage(d, pageHeaders);
}

void showNextPage(Desk& d) {
  d.window.setControlEnabled(kFirstPageButton, true);
  d.window.setControlEnabled(kPreviousPageButton, true);
  // No upper bound but the counter's own: the listing is simply empty that far out.
  if (d.listing.currentPage < std::numeric_limits<int32_t>::max()) ++d.listing.currentPage;
  listPage(d, pageHeaders);
}
