// The search: the statement the server receives, what it lists, and how it is started.
#include "browser/search.h"
#include "app/startup.h"
#include "browser/browser_fixture.h"
#include "browser/grid.h"
#include "browser/paging.h"
#include "core/db/db.h"
#include "support/gbk_bytes.h"
#include "support/operator_driver.h"

namespace {

// Puts the three filter texts into the controls the search reads; the parameter order matches the
// ISBN, Auditing and Did fragments of the expected statements below.
void setFilters(Desk& desk, const Text& isbn, const Text& auditState, const Text& did) {
  desk.window.setControlText("编辑框1", isbn);
  desk.window.setControlText("组合框4", auditState);
  desk.window.setControlText("编辑框18", did);
}

}  // namespace

// Each case sets the filters, runs the search by Enter or by the button, and expects exactly one
// statement on the server, byte for byte. The missing space before "and Did" is part of the
// expected text. The third case shows the wrapping: ISBN 9_8% becomes '%9_8%%', with no escaping
// of LIKE wildcards.
TEST_F(BrowserTest, TheSearchStatementReachesTheServerAsWritten) {
  struct Case {
    const char *isbn, *auditState, *did;
    bool byEnter;  // Enter in 编辑框1, else a click on 按钮1
    const char* statement;
  };
  const Case cases[] = {
      {"", "未审核", "", false,
       "select * from book where ISBN like '%%' and Auditing like '%未审核%'and Did like '%%' "
       "ORDER BY  Did DESC LIMIT 0 , 100"},
      {"978-7", "审核", "12", true,
       "select * from book where ISBN like '%978-7%' and Auditing like '%审核%'and Did like "
       "'%12%' ORDER BY  Did DESC LIMIT 0 , 100"},
      // The wildcards of LIKE go in as they are.
      {"9_8%", "%", "_", false,
       "select * from book where ISBN like '%9_8%%' and Auditing like '%%%'and Did like '%_%' "
       "ORDER BY  Did DESC LIMIT 0 , 100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    setFilters(desk, g(c.isbn), g(c.auditState), g(c.did));
    // Only statements logged after this mark are compared, so those of earlier cases or of
    // start-up do not count.
    const std::size_t mark = server().logMark();
    if (c.byEnter)
      op::pressIn("编辑框1", Qt::Key_Return);
    else
      op::click("按钮1");
    // A one-element vector: a search sends its statement once and nothing besides it.
    EXPECT_EQ(server().queriesSince(mark), std::vector<std::string>{g(c.statement).bytes()});
    // Sixteen columns show the server ran the statement and its result reached the grid.
    EXPECT_EQ(desk.window.gridColumnCount(kGrid), 16);
  }
}

// Return and Enter search only in 编辑框1. Other keys there, and Return in the other boxes, send
// nothing.
TEST_F(BrowserTest, OnlyEnterInTheIsbnBoxSearches) {
  struct Case {
    const char* control;
    Qt::Key key;
    bool searches;
  } cases[] = {
      {"编辑框1", Qt::Key_Return, true},   {"编辑框1", Qt::Key_Enter, true},
      {"编辑框1", Qt::Key_A, false},       {"编辑框1", Qt::Key_Space, false},
      {"编辑框18", Qt::Key_Return, false}, {"编辑框7", Qt::Key_Return, false},
      {"编辑框6", Qt::Key_Return, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.control) + " " + std::to_string(c.key));
    const std::size_t mark = server().logMark();
    op::pressIn(c.control, c.key);
    // Only the number of statements is checked here; their text is covered by the test above.
    EXPECT_EQ(server().queriesSince(mark).size(), c.searches ? 1u : 0u);
  }
  // A key that does not search still reaches the box.
  EXPECT_EQ(desk.window.controlText("编辑框1"), "a "_gbk);
}

// Runs searches over the records from insertFilterRecords. Each case lists the Dids the grid
// should show, highest first, as ORDER BY Did DESC gives them.
TEST_F(BrowserTest, FiltersMatchSubstringsAndHostileTextsStayLiteral) {
  insertFilterRecords();
  struct Case {
    const char* name;
    Text isbn, auditState, did;
    std::vector<int> dids;
  };
  // Eleven Dids, in the order the grid lists them when no filter excludes anything.
  const std::vector<int> everyListable = {305, 304, 303, 302, 301, 120, 112, 21, 12, 2, 1};
  // Matching is LIKE '%text%' on each column. For example, Did "12" matches 120, 112 and 12. A
  // hostile text, once escaped, only matches rows that hold it literally, or none.
  const Case cases[] = {
      // A NULL ISBN or audit state is never listed (Dids 3 and 4).
      {"empty filters", ""_gbk, ""_gbk, ""_gbk, everyListable},
      {"审核 is in three states",
       ""_gbk,
       g("审核"),
       ""_gbk,
       {305, 304, 303, 302, 301, 120, 112, 12}},
      {"a Did is matched as text", ""_gbk, ""_gbk, "12"_gbk, {120, 112, 12}},
      {"ISBN part", "978-7-"_gbk, ""_gbk, ""_gbk, {120, 112, 21, 12, 2, 1}},
      {"one state", ""_gbk, g("未审核"), ""_gbk, {12}},
      {"% matches anything", "%"_gbk, ""_gbk, ""_gbk, everyListable},
      {"_ is any one character", ""_gbk, ""_gbk, "1_"_gbk, {120, 112, 12}},
      {"_ inside a filter", "7_5"_gbk, ""_gbk, ""_gbk, {302, 301, 1}},
      {"a quote", "'"_gbk, ""_gbk, ""_gbk, {305, 301}},
      {"a backslash, not the second byte of 誠", "\\"_gbk, ""_gbk, ""_gbk, {302}},
      {"誠, whose second byte is a backslash", g("誠"), ""_gbk, ""_gbk, {303}},
      {"誠 before a quote", g("誠") + "'"_gbk, ""_gbk, ""_gbk, {}},
      {"a lead byte before a quote", "\xBF' or '1'='1"_gbk, ""_gbk, ""_gbk, {}},
      {"injection in the ISBN matches only itself", "' or '1'='1"_gbk, ""_gbk, ""_gbk, {305}},
      {"injection in the state", ""_gbk, g("已审核") + "' or '1'='1"_gbk, ""_gbk, {}},
      {"injection in the Did", ""_gbk, ""_gbk, "1' or '1'='1"_gbk, {}},
      {"a backslash before the closing quote", ""_gbk, ""_gbk, "1\\"_gbk, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setFilters(desk, c.isbn, c.auditState, c.did);
    op::click("按钮1");
    // A broken statement would leave the grid without columns.
    EXPECT_EQ(desk.window.gridColumnCount(kGrid), 16);
    EXPECT_EQ(gridDids(), c.dids);
  }
}

// insertRecords holds 115 waiting records with an ISBN. The listing stops at the LIMIT of 100, so
// the cap is exercised.
TEST_F(BrowserTest, ASearchListsTheHundredHighestMatchingDids) {
  insertRecords();
  const Text waiting = g("未审核"), any;
  // This precondition makes sure more records match than one listing shows. Without it, a result
  // of 100 rows would prove nothing.
  ASSERT_EQ(server().value("SELECT COUNT(*) FROM book WHERE ISBN IS NOT NULL AND Auditing = " +
                           hexLiteral(waiting)),
            "115");
  op::click("按钮1");  // the filters as the window starts: "", "未审核", ""
  // The whole grid must equal the server's own listing for the start-up filters, page 0.
  EXPECT_EQ(gridContent(), serverListing(any, &waiting, &any, 0));
  ASSERT_EQ(desk.window.gridRowCount(kGrid), 100);
  // 250 has no audit state and 248 no ISBN.
  EXPECT_EQ(desk.window.gridCell(kGrid, 0, 1), "246"_gbk);
  // One row event per search, for row 0, carrying that row's Did.
  ASSERT_EQ(rowEvents.size(), 1u);
  EXPECT_EQ(rowEvents[0].currentRow, 0);
  EXPECT_EQ(rowEvents[0].did, "246"_gbk);

  // A second search replaces the first: columns are not added up.
  setFilters(desk, "978-8"_gbk, any, "5"_gbk);
  op::click("按钮1");
  EXPECT_EQ(desk.window.gridColumnCount(kGrid), 16);
  const Text isbn = "978-8"_gbk, did = "5"_gbk;
  EXPECT_EQ(gridContent(), serverListing(isbn, &any, &did, 0));
  EXPECT_EQ(desk.window.gridCell(kGrid, 0, 1), "245"_gbk);
  // The second search adds one event to the first; the list is not cleared between searches.
  EXPECT_EQ(rowEvents.size(), 2u);
}

// Raising the window's creation runs the same listing as a search with the start-up filters, and
// leaves the page at 0.
TEST_F(BrowserTest, StartUpListsTheWaitingRecords) {
  insertRecords();
  desk.window.raiseCreated();
  const Text waiting = g("未审核"), any;
  EXPECT_EQ(gridContent(), serverListing(any, &waiting, &any, 0));
  EXPECT_EQ(rowEvents.size(), 1u);
  EXPECT_EQ(desk.listed.currentPage, 0);
}

// No connection: every listing leaves the grid empty, says nothing and keeps the detail
// fields; the page actions still count.
TEST_F(BrowserTest, ListingsWithoutAConnectionLeaveTheGridEmpty) {
  insertRecords();
  struct Case {
    const char* name;
    DeskAction action;
    int page;
  } cases[] = {
      {"search", runSearch, 1},
      {"next page", showNextPage, 2},
      {"previous page", showPreviousPage, 0},
      {"first page", showFirstPage, 0},
  };
  // The working handle is kept so each case can start connected again before the handle is
  // dropped.
  const int connection = desk.DbHandle;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desk.DbHandle = connection;
    desk.listed.currentPage = 1;
    // This search leaves currentPage at 1. The expected 2 for next page shows that the page
    // actions still move the counter when their listing fails.
    runSearch(desk);
    desk.window.setControlText("编辑框12", g("旧记录"));
    rowEvents.clear();
    // A handle of 0 stands for no connection.
    desk.DbHandle = 0;
    c.action(desk);
    EXPECT_EQ(desk.window.gridColumnCount(kGrid), 0);
    EXPECT_EQ(desk.window.gridRowCount(kGrid), 0);
    EXPECT_TRUE(rowEvents.empty());
    EXPECT_EQ(desk.window.controlText("编辑框12"), g("旧记录"));
    EXPECT_EQ(desk.listed.currentPage, c.page);
  }
  EXPECT_TRUE(boxes.empty());
}
