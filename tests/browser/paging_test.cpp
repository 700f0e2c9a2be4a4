// The page actions: the page statement, the page counter and the page buttons.
#include <cstdint>

#include "browser/browser_fixture.h"
#include "browser/grid.h"
#include "browser/paging.h"
#include "browser/search.h"
#include "core/db/db.h"
#include "support/gbk_bytes.h"
#include "support/operator_driver.h"

namespace {

// The page statement as built, ending in a blank.
Text pageStatement(const Text& isbn, const std::string& offset) {
  // The expected text byte for byte, including the two blanks after ORDER BY and the trailing
  // blank after 100. The ISBN goes in raw between the % signs.
  return "select * from book where ISBN like '%"_gbk + isbn + "%' ORDER BY  Did DESC LIMIT "_gbk +
         Text::ascii(offset) + " , 100 "_gbk;
}

// The page statement as the server's log shows it: the server drops trailing blanks before it
// logs a statement, so the final blank is checked on the built statement instead.
std::string loggedPageStatement(const Text& isbn, const std::string& offset) {
  const std::string s = pageStatement(isbn, offset).bytes();
  // Removes exactly one character, which is only right because pageStatement always ends in one
  // blank.
  return s.substr(0, s.size() - 1);
}

struct Buttons {
  bool first, previous, next, last;
  // All four flags are compared so EXPECT_EQ can check the whole button state at once.
  bool operator==(const Buttons& o) const {
    return first == o.first && previous == o.previous && next == o.next && last == o.last;
  }
};

std::ostream& operator<<(std::ostream& os, const Buttons& b) {
  // Gives gtest a readable form of both sides when a button comparison fails.
  return os << "首页 " << b.first << ", 上一页 " << b.previous << ", 下一页 " << b.next << ", 尾页 "
            << b.last;
}

Buttons buttons(Desk& desk) {
  return {desk.window.controlEnabled("首页"), desk.window.controlEnabled("上一页"),
          desk.window.controlEnabled("下一页"), desk.window.controlEnabled("尾页")};
}

// Puts all four buttons in one known state before an action runs.
void setButtons(Desk& desk, bool enabled) {
  for (const char* b : {"首页", "上一页", "下一页", "尾页"})
    desk.window.setControlEnabled(b, enabled);
}

}  // namespace

// Clicks from start-up (page 0, every page button enabled) on the 250 records.
struct ClickCase {
  const char* name;
  std::vector<const char*> clicks;
  // One entry per page statement expected in the log, in order; a click on a disabled button adds
  // none.
  std::vector<const char*> offsets;  // of the page statements the server received
  int page;
  Buttons after;
};

class PageClicks : public BrowserTest, public testing::WithParamInterface<ClickCase> {};

TEST_P(PageClicks, ListThePageAskedFor) {
  const ClickCase& c = GetParam();
  insertRecords();
  // The mark is taken after insertRecords, so only the clicks' statements are compared.
  const std::size_t mark = server().logMark();
  for (const char* button : c.clicks) op::click(button);
  std::vector<std::string> expected;
  for (const char* offset : c.offsets) expected.push_back(loggedPageStatement(""_gbk, offset));
  EXPECT_EQ(server().queriesSince(mark), expected);
  EXPECT_EQ(desk.listed.currentPage, c.page);
  EXPECT_EQ(buttons(desk), c.after);
  // The offset is the page times 100. With 245 ISBN records, pages 0 to 2 hold 100, 100 and 45
  // rows, so every case here ends on a full page.
  EXPECT_EQ(gridContent(), serverListing(""_gbk, nullptr, nullptr, c.page * 100));
  EXPECT_EQ(desk.window.gridRowCount(kGrid), 100);
}

INSTANTIATE_TEST_SUITE_P(
    Browser, PageClicks,
    testing::Values(
        ClickCase{"next", {"下一页"}, {"100"}, 1, {true, true, true, true}},
        ClickCase{"first", {"首页"}, {"0"}, 0, {false, false, true, true}},
        ClickCase{"first_next_previous",
                  {"首页", "下一页", "上一页"},
                  {"0", "100", "0"},
                  0,
                  {true, true, true, true}},
        // Page 0 has no page before it: the previous page lists page 0 again.
        ClickCase{"previous_at_page_0", {"上一页"}, {"0"}, 0, {true, true, true, true}},
        ClickCase{"previous_twice_at_page_0",
                  {"上一页", "上一页"},
                  {"0", "0"},
                  0,
                  {true, true, true, true}},
        ClickCase{"next_next_previous",
                  {"下一页", "下一页", "上一页"},
                  {"100", "200", "100"},
                  1,
                  {true, true, true, true}},
        // The first page disables 上一页, so its click runs nothing.
        ClickCase{
            "previous_after_first", {"首页", "上一页"}, {"0"}, 0, {false, false, true, true}}),
    [](const testing::TestParamInfo<ClickCase>& info) { return std::string(info.param.name); });

// Each action is called directly from page 1, once with all buttons on and once with all off. The
// expected states show which buttons each action sets: the next page turns on the first and
// previous buttons and leaves next and last as they were. The previous page turns on next and
// last, and the first page always sets all four.
TEST_F(BrowserTest, EachPageActionSetsOnlyItsButtons) {
  struct Case {
    const char* name;
    DeskAction action;
    Buttons fromEnabled, fromDisabled;
  } cases[] = {
      {"first page", showFirstPage, {false, false, true, true}, {false, false, true, true}},
      {"previous page", showPreviousPage, {true, true, true, true}, {false, false, true, true}},
      {"next page", showNextPage, {true, true, true, true}, {true, true, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool enabled : {true, false}) {
      setButtons(desk, enabled);
      desk.listed.currentPage = 1;
      c.action(desk);
      EXPECT_EQ(buttons(desk), enabled ? c.fromEnabled : c.fromDisabled);
    }
  }
}

TEST_F(BrowserTest, APagePastTheLastRecordIsEmptyAndKeepsTheDetails) {
  // Dids 48, 98, 148, 198 and 248 have no ISBN. Page 1 therefore ends at offset 200, leaving 45
  // rows for page 2.
  insertRecords();  // 245 records have an ISBN
  op::click("下一页");
  EXPECT_EQ(desk.window.gridRowCount(kGrid), 100);
  op::click("下一页");
  EXPECT_EQ(desk.window.gridRowCount(kGrid), 45);
  // Rows are listed by Did descending, so the last row of the final page is Did 1.
  EXPECT_EQ(desk.window.gridCell(kGrid, 44, 1), "1"_gbk);
  ASSERT_EQ(rowEvents.size(), 2u);
  desk.window.setControlText("编辑框12", g("旧记录"));

  // Offset 300 is past the 245 records. The grid keeps its titled columns, no row becomes current,
  // no event is raised, and the detail edit keeps its text.
  op::click("下一页");
  EXPECT_EQ(desk.listed.currentPage, 3);
  EXPECT_EQ(desk.window.gridRowCount(kGrid), 0);
  EXPECT_EQ(desk.window.gridColumnCount(kGrid), 16);
  EXPECT_EQ(desk.window.gridColumnTitle(kGrid, 0), g("审核状态"));
  EXPECT_EQ(rowEvents.size(), 2u);
  EXPECT_EQ(desk.window.gridCurrentRow(kGrid), -1);
  EXPECT_EQ(desk.window.controlText("编辑框12"), g("旧记录"));
  // The next button stays enabled on an empty page, and a further click still advances the
  // counter.
  EXPECT_TRUE(desk.window.controlEnabled("下一页"));
  op::click("下一页");
  EXPECT_EQ(desk.listed.currentPage, 4);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(BrowserTest, PagesIgnoreTheStateAndDidFilters) {
  insertRecords();
  desk.window.setControlText("组合框4", g("未审核"));
  desk.window.setControlText("编辑框18", "12"_gbk);
  op::click("下一页");
  EXPECT_EQ(gridContent(), serverListing(""_gbk, nullptr, nullptr, 100));
  // Page 0 covers Dids 250 to 149 minus 248 and 198, which is 100 rows. Page 1 would start at 148,
  // which has no ISBN, so it starts at 147.
  EXPECT_EQ(desk.window.gridCell(kGrid, 0, 1),
            "147"_gbk);  // 148 has no ISBN; the states are all there
  EXPECT_NE(desk.window.gridCell(kGrid, 0, 0), g("未审核"));
}

TEST_F(BrowserTest, TheIsbnFilterIsReadAtEachClick) {
  insertRecords();
  // Only multiples of 5 get 978-8 ISBNs, and none of them has a NULL ISBN, so 50 rows match and
  // offset 100 is empty.
  desk.window.setControlText("编辑框1", "978-8"_gbk);  // 50 records: page 1 is empty
  const std::size_t mark = server().logMark();
  op::click("下一页");
  EXPECT_EQ(desk.window.gridRowCount(kGrid), 0);
  desk.window.setControlText("编辑框1", ""_gbk);
  op::click("下一页");
  // The page advances past the empty page to offset 200, and each statement carries the filter as
  // it was at that click.
  EXPECT_EQ(server().queriesSince(mark),
            (std::vector<std::string>{loggedPageStatement("978-8"_gbk, "100"),
                                      loggedPageStatement(""_gbk, "200")}));
  EXPECT_EQ(gridContent(), serverListing(""_gbk, nullptr, nullptr, 200));
}

TEST_F(BrowserTest, ASearchKeepsThePage) {
  insertRecords();
  op::click("下一页");
  op::click("下一页");
  const std::size_t mark = server().logMark();
  op::click("按钮1");
  EXPECT_EQ(desk.listed.currentPage, 2);
  EXPECT_EQ(buttons(desk), (Buttons{true, true, true, true}));
  EXPECT_EQ(desk.window.gridRowCount(kGrid), 100);
  op::click("下一页");
  EXPECT_EQ(desk.listed.currentPage, 3);
  const std::vector<std::string> received = server().queriesSince(mark);
  // The first received statement is the search's own; only the second is a page statement.
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[1], loggedPageStatement(""_gbk, "300"));
}

TEST_F(BrowserTest, ThePageOffsetIsThePageTimesAHundred) {
  struct Case {
    int32_t page;
    const char* offset;
  } cases[] = {{0, "0"}, {1, "100"}, {25, "2500"}, {21474837, "2147483700"}};
  desk.window.setControlText("编辑框1", "7-1"_gbk);
  for (const Case& c : cases) {
    desk.listed.currentPage = c.page;
    // The qualified name calls the program's builder; the unqualified one is this file's expected
    // text.
    EXPECT_EQ(::pageStatement(desk), pageStatement("7-1"_gbk, c.offset)) << c.page;
  }
}

TEST_F(BrowserTest, PagesTakeHostileIsbnFiltersLiterally) {
  insertFilterRecords();
  struct Case {
    Text isbn;
    std::vector<int> dids;
  } cases[] = {
      {"'"_gbk, {305, 301}},
      {"\\"_gbk, {302}},
      {g("誠"), {303}},
      {"7_5"_gbk, {302, 301, 1}},
      {"' or '1'='1"_gbk, {305}},
      {"\xBF' or '1'='1"_gbk, {}},
      {"5\\"_gbk, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.isbn);
    desk.window.setControlText("编辑框1", c.isbn);
    // From page 0 the previous page is page 0 again, so each case lists the same page under a new
    // filter.
    op::click("上一页");  // page 0 again, with this filter
    EXPECT_EQ(desk.window.gridColumnCount(kGrid), 16);
    EXPECT_EQ(gridDids(), c.dids);
  }
}
