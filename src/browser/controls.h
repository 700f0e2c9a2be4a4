#pragma once
// The controls of the record browser, by their window-definition names. The window definition
// is built from these same constants, so a name changes here and nowhere else.

// The search filters along the top of the window.
inline constexpr const char* kIsbnFilter = "编辑框1";
inline constexpr const char* kAuditStateFilter = "组合框4";
inline constexpr const char* kDidFilter = "编辑框18";
inline constexpr const char* kSearchButton = "按钮1";

// The page buttons, named by their captions.
inline constexpr const char* kFirstPageButton = "首页";
inline constexpr const char* kPreviousPageButton = "上一页";
inline constexpr const char* kNextPageButton = "下一页";
inline constexpr const char* kLastPageButton = "尾页";

// The result grid.
inline constexpr const char* kGrid = "超级列表框1";
