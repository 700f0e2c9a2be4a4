#pragma once
#include <cstdint>
#include <functional>

#include "core/text/text.h"
#include "desk/desk.h"

// The page statement for the current ISBN filter and page.
Text pageStatement(Desk& d);
// The actions of the buttons 首页, 上一页 and 下一页.
void showFirstPage(Desk& d);
void showPreviousPage(Desk& d);
void showNextPage(Desk& d);
// Lists the unfiltered page that holds the record `did` (digits; the ISBN filter is cleared),
// with the page buttons as paging there leaves them, and makes its row current (the detail
// view shows it once the question before leaving agrees). Both statements (its place, then
// its page) run in the background as a listing does, cancelled as one; `done` runs after,
// with false when the record was not listed there (deleted meanwhile, or moved by records
// added above it), and not at all when the operator cancelled.
void showPageHolding(Desk& d, const Text& did, std::function<void(bool)> done);
