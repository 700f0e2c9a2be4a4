#pragma once
#include <cstdint>

#include "core/text/text.h"
#include "desk/desk.h"

// The page statement for the current ISBN filter and page.
Text pageStatement(Desk& d);
// The actions of the buttons 首页, 上一页 and 下一页.
void showFirstPage(Desk& d);
void showPreviousPage(Desk& d);
void showNextPage(Desk& d);
