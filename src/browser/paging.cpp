#include "browser/paging.h"

#include <limits>

#include "browser/controls.h"
#include "browser/grid.h"
#include "core/db/db.h"
#include "core/statements/listing_statements.h"
#include "toolkit/toolkit.h"

int32_t currentPage = 0;

namespace {

// Runs the page statement for currentPage and lists its rows under the given titles.
void listPage(HeaderSet headers) {
  dbExecute(DbHandle, pageStatement());
  listResult(dbStoreResult(DbHandle), headers);
}

}  // namespace

Text pageStatement() {
  return pageStatementFor(dbEscape(DbHandle, controlText(kIsbnFilter), true), currentPage);
}

void showFirstPage() {
  setControlEnabled(kFirstPageButton, false);
  setControlEnabled(kPreviousPageButton, false);
  setControlEnabled(kLastPageButton, true);
  setControlEnabled(kNextPageButton, true);
  currentPage = 0;
  listPage(firstPageHeaders);
}

void showPreviousPage() {
  setControlEnabled(kLastPageButton, true);
  setControlEnabled(kNextPageButton, true);
  // 上一页 stays enabled on page 0; a negative offset would only make the listing fail, so
  // there it lists page 0 again.
  if (currentPage > 0) --currentPage;
  listPage(pageHeaders);
}

void showNextPage() {
  setControlEnabled(kFirstPageButton, true);
  setControlEnabled(kPreviousPageButton, true);
  // No upper bound but the counter's own: the listing is simply empty that far out.
  if (currentPage < std::numeric_limits<int32_t>::max()) ++currentPage;
  listPage(pageHeaders);
}
