/*
 * Sets up the main window over the desk, with the standard bindings plus one that records each
 * focused-row-changed as a RowEvent. It also provides helpers that read the grid back cell by cell
 * and read the same rows straight from the server, so tests can compare the two. serverListing
 * rebuilds a listing on the server side, and the two insert helpers fill the book table with
 * generated rows or a small fixed set. SetUp must run first, since every helper reads desk.window
 * or the server.
 */
#include "browser/browser_fixture.h"

#include <QTest>
#include <QWidget>

#include "app/window_definition.h"
#include "browser/grid.h"
#include "browser/paging.h"
#include "desk/schedule.h"

void BrowserTest::SetUp() {
  AppTest::SetUp();
  // A failed base setup leaves no server or desk to bind to, so the window is not created.
  if (HasFatalFailure()) return;
  bindings_ = bindToDesk(desk, mainWindowBindings());
  bindings_.push_back({kGrid, Event::FocusedRowChanged, [this] {
                         // The grid is read at the moment the event is raised, so each RowEvent
                         // holds the row, row count and Did the detail view was told about then.
                         const int row = desk.window.gridCurrentRow(kGrid);
                         rowEvents.push_back({row, desk.window.gridRowCount(kGrid),
                                              desk.window.gridCell(kGrid, row, 1)});
                       }});
  desk.window.createWindow(mainWindowControls(), bindings_);
  // As start-up leaves it.
  desk.listed.currentPage = 0;
  // Events raised while the window was created are dropped, so each test counts only the events it
  // causes.
  rowEvents.clear();
}

Grid BrowserTest::gridContent() {
  Grid out;
  // An empty grid gives an empty Grid; every row takes the grid's current column count.
  for (int r = 0; r < desk.window.gridRowCount(kGrid); ++r) {
    out.emplace_back();
    for (int k = 0; k < desk.window.gridColumnCount(kGrid); ++k)
      out.back().push_back(desk.window.gridCell(kGrid, r, k));
  }
  return out;
}

std::vector<int> BrowserTest::gridDids() {
  std::vector<int> out;
  for (int r = 0; r < desk.window.gridRowCount(kGrid); ++r)
    out.push_back(std::stoi(desk.window.gridCell(kGrid, r, 1).bytes()));
  return out;
}

Grid BrowserTest::serverRows(const std::string& sql) {
  Grid out;
  for (const auto& row : server().rows(sql)) {
    out.emplace_back();
    // value_or turns NULL into empty Text, so a NULL cell and an empty string compare equal.
    for (const auto& value : row) out.back().push_back(Text::fromGbk(value.value_or("")));
  }
  return out;
}

Grid BrowserTest::serverListing(const Text& isbn, const Text* auditState, const Text* did,
                                long offset) {
  // LOCATE matches the text as a plain substring, without LIKE wildcards. In MySQL an empty needle
  // matches every non-NULL ISBN, so the 250 generated records list as 245.
  std::string sql = "SELECT * FROM book WHERE LOCATE(" + hexLiteral(isbn) + ", ISBN) > 0";
  if (auditState) sql += " AND LOCATE(" + hexLiteral(*auditState) + ", Auditing) > 0";
  // Did is compared as text, so a filter of 12 also matches 112 and 120.
  if (did) sql += " AND LOCATE(" + hexLiteral(*did) + ", CAST(Did AS CHAR)) > 0";
  // MySQL's LIMIT offset, count form: offset 200 over 245 matching rows returns 45.
  return serverRows(sql + " ORDER BY Did DESC LIMIT " + std::to_string(offset) + ", 100");
}

void BrowserTest::insertRecords() {
  // Each of seq 1 to 250 becomes one row. For example, seq 7 gives (7 DIV 2) % 5 = 3, so ELT picks
  // the fourth state. Seq 50 gets NULL Auditing, seq 48 a NULL ISBN, and seq 10 the ISBN
  // 978-8-00010.
  const std::string sql =
      "INSERT INTO book (Auditing, Did, QQ, BookName, Author, Translation, PublishTime, "
      "Publishing, ISBN, Introduction, Download, PassWord, Cover, BigClass, SmallClass, Date) "
      "SELECT CASE WHEN seq % 50 = 0 THEN NULL WHEN seq % 2 = 0 THEN " +
      hexLiteral(g("未审核")) + " ELSE ELT(1 + (seq DIV 2) % 5, " + hexLiteral(g("审核中")) + ", " +
      hexLiteral(g("未通过")) + ", " + hexLiteral(g("已审核")) + ", " + hexLiteral(g("已失效")) +
      ", " + hexLiteral(g("已修改")) + ") END, seq, 100000 + seq, CONCAT(" + hexLiteral(g("书名")) +
      ", seq), CONCAT('author', seq), IF(seq % 3 = 0, NULL, CONCAT('translator', seq)), "
      "CONCAT('2012-', LPAD(seq % 12 + 1, 2, '0'), '/', seq), CONCAT(" +
      hexLiteral(g("出版社")) +
      ", seq), IF(seq % 50 = 48, NULL, CONCAT(IF(seq % 5 = 0, '978-8-', '978-7-'), "
      "LPAD(seq, 5, '0'))), CONCAT('intro ', seq), CONCAT('http://pan.example.com/s/', seq), "
      "CONCAT('pw', seq), CONCAT('http://127.0.0.1:8089/Cover/', seq, '.jpg'), CONCAT(" +
      hexLiteral(g("大类")) + ", seq), CONCAT(" + hexLiteral(g("小类")) +
      ", seq), CONCAT('2013-03-', LPAD(seq % 28 + 1, 2, '0'), ' 10:', seq) "
      "FROM seq_1_to_250";
  ASSERT_TRUE(server().exec(sql));
  // A count of exactly 250 also proves the table held nothing before the insert.
  ASSERT_EQ(server().value("SELECT COUNT(*) FROM book"), "250");
}

void BrowserTest::insertFilterRecords() {
  struct Record {
    int did;
    const char* auditState;  // nullptr: NULL
    Text isbn;
    bool nullIsbn;
  };
  const Record records[] = {
      {12, "未审核", "978-7-111"_gbk, false},    {112, "审核中", "978-7-222"_gbk, false},
      {120, "已审核", "978-7-333"_gbk, false},   {21, "未通过", "978-7-444"_gbk, false},
      {1, "已失效", "978-7-555"_gbk, false},     {2, "已修改", "978-7-666"_gbk, false},
      {3, nullptr, "978-7-777"_gbk, false},      {4, "未审核", Text(), true},
      {301, "已审核", "7'5"_gbk, false},         {302, "已审核", "7\\5"_gbk, false},
      {303, "已审核", g("誠5"), false},          {304, "已审核", "75"_gbk, false},
      {305, "已审核", "' or '1'='1"_gbk, false},
  };
  for (const Record& r : records) {
    // A null state is written as an unquoted NULL; any text goes in as a hex literal, so quotes
    // and backslashes in it need no escaping.
    const std::string audit = r.auditState ? hexLiteral(g(r.auditState)) : "NULL";
    const std::string isbn = r.nullIsbn ? "NULL" : hexLiteral(r.isbn);
    ASSERT_TRUE(server().exec("INSERT INTO book (Did, Auditing, ISBN, BookName) VALUES (" +
                              std::to_string(r.did) + ", " + audit + ", " + isbn + ", 'b" +
                              std::to_string(r.did) + "')"));
  }
}
