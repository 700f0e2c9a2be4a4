// The result grid: what a load leaves in it, the titles of each listing action, and when the
// detail view is told about row 0.
#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QPaintEvent>
#include <QRegion>
#include <QString>
#include <QTableView>
#include <tuple>

#include "browser/browser_fixture.h"
#include "browser/grid.h"
#include "browser/paging.h"
#include "browser/search.h"
#include "core/db/db.h"
#include "support/gbk_bytes.h"
#include "support/operator_driver.h"

namespace {

void load(Desk& desk, const std::string& sql, HeaderSet headers) {
  dbExecute(desk.db, desk.DbHandle, Text::fromGbk(sql));
  listResult(desk, dbStoreResult(desk.db, desk.DbHandle), headers);
}

// What the grid draws of a cell.
QString drawn(Desk& desk, int row, int column) {
  const QAbstractItemModel* m = static_cast<QTableView*>(desk.window.controlWidget(kGrid))->model();
  return m->data(m->index(row, column), Qt::DisplayRole).toString();
}

// What a widget has painted since this was made.
struct PaintedRegion : QObject {
  explicit PaintedRegion(QWidget* w) { w->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) region += static_cast<QPaintEvent*>(e)->region();
    return false;
  }
  QRegion region;
};

// The operator's in-place edit of a first cell.
void editFirstCell(Desk& desk, int row, const QString& text) {
  auto* view = static_cast<QTableView*>(desk.window.controlWidget(kGrid));
  view->model()->setData(view->model()->index(row, 0), text);
}

}  // namespace

TEST_F(BrowserTest, ALoadShowsEveryFieldAndTellsTheDetailViewOnceItIsComplete) {
  insertRecords();
  const std::string first = "select * from book where Did <= 30 order by Did";
  load(desk, first, searchHeaders);
  // serverRows reads NULL as empty Text: the NULL translators must show as empty cells.
  EXPECT_EQ(gridContent(), serverRows(first));
  EXPECT_EQ(desk.window.gridCell(kGrid, 2, 5), ""_gbk);  // Did 3
  EXPECT_EQ(desk.window.gridCurrentRow(kGrid), 0);
  ASSERT_EQ(rowEvents.size(), 1u);
  EXPECT_EQ(rowEvents[0].currentRow, 0);
  EXPECT_EQ(rowEvents[0].rowCount, 30);
  EXPECT_EQ(rowEvents[0].did, "1"_gbk);

  // The operator edits a first cell in place and moves to another row; the next load
  // replaces all of it and tells the detail view once, not while the grid is emptied.
  editFirstCell(desk, 0, "edited");
  EXPECT_EQ(desk.window.gridCell(kGrid, 0, 0), "edited"_gbk);
  desk.window.gridSetCurrentRow(kGrid, 4);
  rowEvents.clear();
  load(desk, first, searchHeaders);
  EXPECT_EQ(desk.window.gridColumnCount(kGrid), 16);
  EXPECT_EQ(gridContent(), serverRows(first));
  ASSERT_EQ(rowEvents.size(), 1u);
  EXPECT_EQ(rowEvents[0].currentRow, 0);
  EXPECT_EQ(rowEvents[0].rowCount, 30);
  EXPECT_EQ(server().value("SELECT Auditing FROM book WHERE Did = 1"),
            desk.window.gridCell(kGrid, 0, 0).bytes());

  // Row 0 is current when the same rows come again: the detail view is told all the same.
  rowEvents.clear();
  load(desk, first, searchHeaders);
  ASSERT_EQ(rowEvents.size(), 1u);
  EXPECT_EQ(rowEvents[0].currentRow, 0);
}

TEST_F(BrowserTest, ColumnsFollowTheResultWhateverTheHeaderSet) {
  insertRecords();
  struct Case {
    const char* name;
    std::string sql;
    HeaderSet headers;
    int columns, rows;
    std::vector<std::tuple<int, const char*, int>> titles;  // column, title, width
    int valueColumn;       // a column whose row-0 cell is checked, or -1
    std::string valueSql;  // what the server says that cell holds
  };
  const Case cases[] = {
      {"fewer fields than entries",
       "select Did, ISBN from book where Did <= 3 order by Did",
       searchHeaders,
       2,
       3,
       {{0, "审核状态", 70}, {1, "序号", 50}},
       1,
       "SELECT ISBN FROM book WHERE Did = 1"},
      {"more fields than entries",
       "select *, 'extra' from book where Did <= 3 order by Did",
       searchHeaders,
       17,
       3,
       {{15, "审核日期", 100}, {16, "", 50}},
       16,
       "SELECT 'extra'"},
      {"page titles leave the audit date untitled",
       "select * from book where Did <= 3 order by Did",
       pageHeaders,
       16,
       3,
       {{14, "图书小类", 120}, {15, "", 50}},
       15,
       "SELECT Date FROM book WHERE Did = 1"},
      {"no rows",
       "select * from book where Did = 0",
       searchHeaders,
       16,
       0,
       {{0, "审核状态", 70}, {15, "审核日期", 100}},
       -1,
       ""},
      {"a failed statement", "select * from no_such_table", searchHeaders, 0, 0, {}, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A grid showing an earlier listing, the operator on its third row.
    load(desk, "select * from book order by Did desc limit 5", searchHeaders);
    desk.window.gridSetCurrentRow(kGrid, 2);
    desk.window.setControlText("编辑框12", g("旧记录"));
    rowEvents.clear();

    load(desk, c.sql, c.headers);
    EXPECT_EQ(desk.window.gridColumnCount(kGrid), c.columns);
    EXPECT_EQ(desk.window.gridRowCount(kGrid), c.rows);
    for (const auto& [column, title, width] : c.titles) {
      EXPECT_EQ(desk.window.gridColumnTitle(kGrid, column), g(title)) << column;
      EXPECT_EQ(desk.window.gridColumnWidth(kGrid, column), width) << column;
    }
    if (c.valueColumn >= 0) {
      EXPECT_EQ(desk.window.gridCell(kGrid, 0, c.valueColumn).bytes(), server().value(c.valueSql));
    }
    if (c.rows == 0) {
      // Nothing to show: the detail view is not told, and keeps the record it had.
      EXPECT_TRUE(rowEvents.empty());
      EXPECT_EQ(desk.window.gridCurrentRow(kGrid), -1);
      EXPECT_EQ(desk.window.controlText("编辑框12"), g("旧记录"));
    } else {
      EXPECT_EQ(rowEvents.size(), 1u);
    }
  }
  EXPECT_TRUE(boxes.empty());
}

TEST_F(BrowserTest, TheResultIsReleasedOnceRead) {
  insertRecords();
  dbExecute(desk.db, desk.DbHandle, "select * from book"_gbk);
  const ResultHandle result = dbStoreResult(desk.db, desk.DbHandle);
  ASSERT_NE(result, 0);
  ASSERT_EQ(dbFieldCount(desk.db, result), 16);
  listResult(desk, result, searchHeaders);
  EXPECT_EQ(desk.window.gridRowCount(kGrid), 250);
  EXPECT_EQ(dbFieldCount(desk.db, result), 0);
  EXPECT_EQ(dbRowCount(desk.db, result), 0u);
}

// The fill alone: the result stays its caller's, and no row becomes current, so nothing is
// shown or asked until the caller selects one.
TEST_F(BrowserTest, AFillLeavesTheResultToItsCallerAndSelectsNoRow) {
  insertRecords();
  dbExecute(desk.db, desk.DbHandle, "select * from book"_gbk);
  const ResultHandle result = dbStoreResult(desk.db, desk.DbHandle);
  ASSERT_NE(result, 0);
  fillGrid(desk, result, searchHeaders);
  EXPECT_EQ(desk.window.gridRowCount(kGrid), 250);
  EXPECT_EQ(desk.window.gridCurrentRow(kGrid), -1);
  EXPECT_TRUE(rowEvents.empty());
  // Over rows of the same shape, with a row chosen, the fill leaves none chosen either.
  desk.window.gridSetCurrentRow(kGrid, 3);
  rowEvents.clear();
  dbExecute(desk.db, desk.DbHandle, "select * from book"_gbk);
  const ResultHandle again = dbStoreResult(desk.db, desk.DbHandle);
  fillGrid(desk, again, searchHeaders);
  dbFreeResult(desk.db, again);
  EXPECT_EQ(desk.window.gridRowCount(kGrid), 250);
  EXPECT_EQ(desk.window.gridCurrentRow(kGrid), -1);
  EXPECT_TRUE(rowEvents.empty());
  EXPECT_EQ(dbFieldCount(desk.db, result), 16);
  EXPECT_EQ(dbRowCount(desk.db, result), 250u);
  dbFreeResult(desk.db, result);
}

// Each listing action's titles and widths, and under every title the field it names.
TEST_F(BrowserTest, EachListingActionTitlesTheFieldsItShows) {
  insertRecords();
  desk.window.setControlText("组合框4", ""_gbk);
  using Titles = std::vector<std::pair<const char*, int>>;
  struct Case {
    const char* button;
    Titles titles;
  };
  // The previous and next pages: column 15 has no title and keeps the width every column gets.
  const Titles pageTitles = {
      {"审核状态", 60},  {"序号", 40},     {"上传者QQ", 80},  {"书    名", 200},
      {"作    者", 120}, {"译    者", 90}, {"出版时间", 90},  {"出 版 社", 150},
      {"ＩＳＢＮ", 110}, {"图书简介", 0},  {"下载地址", 0},   {"提取密码", 230},
      {"封面地址", 70},  {"图书大类", 0},  {"图书小类", 120}, {"", 50}};
  const Case cases[] = {
      {"按钮1",
       {{"审核状态", 70},
        {"序号", 50},
        {"上传者QQ", 80},
        {"书    名", 200},
        {"作    者", 100},
        {"译    者", 80},
        {"出版时间", 80},
        {"出 版 社", 120},
        {"ＩＳＢＮ", 100},
        {"图书简介", 0},
        {"下载地址", 0},
        {"提取密码", 0},
        {"封面地址", 0},
        {"图书大类", 150},
        {"图书小类", 150},
        {"审核日期", 100}}},
      {"下一页", pageTitles},
      // From page 0 the previous page is page 0 again, under the same titles as any page.
      {"上一页", pageTitles},
      // The download address is shown, under its own title, and the password under its.
      {"首页",
       {{"审核状态", 60},
        {"序号", 40},
        {"上传者QQ", 80},
        {"书    名", 200},
        {"作    者", 120},
        {"译    者", 90},
        {"出版时间", 90},
        {"出 版 社", 150},
        {"ＩＳＢＮ", 110},
        {"图书简介", 0},
        {"下载地址", 230},
        {"提取密码", 70},
        {"封面地址", 0},
        {"图书大类", 120},
        {"图书小类", 120},
        {"审核日期", 120}}},
  };
  // The field each title names, in the row layout's order.
  const char* const fields[] = {"Auditing", "Did",          "QQ",          "BookName",
                                "Author",   "Translation",  "PublishTime", "Publishing",
                                "ISBN",     "Introduction", "Download",    "PassWord",
                                "Cover",    "BigClass",     "SmallClass",  "Date"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    desk.listed.currentPage = 0;
    op::click(c.button);
    ASSERT_EQ(desk.window.gridColumnCount(kGrid), 16);
    ASSERT_GT(desk.window.gridRowCount(kGrid), 0);
    const std::string did = desk.window.gridCell(kGrid, 0, 1).bytes();
    for (int k = 0; k < 16; ++k) {
      EXPECT_EQ(desk.window.gridColumnTitle(kGrid, k), g(c.titles[k].first)) << k;
      EXPECT_EQ(desk.window.gridColumnWidth(kGrid, k), c.titles[k].second) << k;
      EXPECT_EQ(desk.window.gridCell(kGrid, 0, k),
                Text::fromGbk(server().value(std::string("SELECT ") + fields[k] +
                                             " FROM book WHERE Did = " + did)))
          << fields[k];
    }
  }
}

// The grid draws the listing's rows where they are, and each cell it has drawn once is drawn
// again as the row is now: a value as stored, a value an action wrote, a new listing of the same
// shape, a shorter one under a view scrolled to its end.
TEST_F(BrowserTest, EachCellIsDrawnFromTheListingsRowAsItIsNow) {
  insertRecords();
  struct Case {
    const char* name;
    int did;
    std::string stored;  // SQL of the title
    Text cell;           // what gridCell reads
    QString shown;       // what is drawn
  };
  const Case cases[] = {
      {"NULL", 4, "NULL", Text(), QString()},
      {"empty", 5, "''", Text(), QString()},
      {"a zero byte", 6, "X'610062'", Text::fromGbk(std::string("a\0b", 3)),
       QString::fromUtf8("a\0b", 3)},
      {"GBK", 7, hexLiteral(g("书名")), g("书名"), QString::fromUtf8("书名")},
  };
  for (const Case& c : cases)
    ASSERT_TRUE(server().exec("UPDATE book SET BookName = " + c.stored +
                              " WHERE Did = " + std::to_string(c.did)));
  auto* view = static_cast<QTableView*>(desk.window.controlWidget(kGrid));
  const std::string page = "select * from book where Did <= 100 order by Did";
  load(desk, page, searchHeaders);
  view->grab();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(desk.window.gridCell(kGrid, c.did - 1, BookNameColumn), c.cell);
    EXPECT_EQ(drawn(desk, c.did - 1, BookNameColumn), c.shown);
  }

  // An action's write: the row holds it, and the cell drawn before shows it.
  setListedValue(desk, 3, BookNameColumn, g("新书名"));
  EXPECT_EQ(listedRecord(desk, 3).value()[BookNameColumn], g("新书名"));
  // A first cell edited in place: the row no longer shows what was listed.
  editFirstCell(desk, 4, "edited");
  EXPECT_FALSE(listedRecord(desk, 4));
  EXPECT_TRUE(listedRecord(desk, 5));
  EXPECT_EQ(drawn(desk, 3, BookNameColumn), QString::fromUtf8("新书名"));

  // The next hundred records over the same hundred rows, the view at its end.
  view->scrollToBottom();
  view->grab();
  load(desk, "select * from book where Did > 100 and Did <= 200 order by Did", searchHeaders);
  view->scrollToBottom();
  view->grab();
  for (int row : {0, 3, 99}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(drawn(desk, row, DidColumn), QString::number(101 + row));
    EXPECT_EQ(drawn(desk, row, BookNameColumn),
              QString::fromUtf8("书名") + QString::number(101 + row));
  }

  // Three rows under a view that was scrolled past them.
  load(desk, "select * from book where Did <= 3 order by Did", searchHeaders);
  view->grab();
  EXPECT_EQ(desk.window.gridRowCount(kGrid), 3);
  EXPECT_EQ(drawn(desk, 2, DidColumn), QString("3"));

  // Three other rows over them, on the screen: every cell is painted anew, not only the row
  // that becomes current.
  op::showWindow();
  QCoreApplication::processEvents();
  PaintedRegion painted(view->viewport());

  load(desk, "select * from book where Did > 3 and Did <= 6 order by Did", searchHeaders);
  QCoreApplication::processEvents();
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    const QRect title = view->visualRect(view->model()->index(row, BookNameColumn));
    EXPECT_TRUE((QRegion(title) - painted.region).isEmpty());
  }
  EXPECT_EQ(drawn(desk, 2, DidColumn), QString("6"));
}
