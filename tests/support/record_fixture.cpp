/*
 * Builds book records for tests, writes them into the test server's table and reads them back, and
 * loads them into the window's grid. It also keeps a cached list of detail-view controls derived
 * from the program's control-to-column map. Records are inserted in kRowLayout column order and
 * read back by position from SELECT *, so the two agree only while the table's column order
 * matches that layout.
 */
#include "support/record_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <iterator>

#include "browser/grid.h"
#include "core/statements/change_statements.h"
#include "editor/detail.h"
#include "editor/record_controls.h"
#include "toolkit/toolkit.h"

// Each field gets a value of its own, and the introduction holds a CR LF pair between its two
// lines.
Record sampleRecord(int did) {
  Record r;
  r[AuditStateColumn] = g("未审核");
  r[DidColumn] = Text::ascii(std::to_string(did));
  r[QqColumn] = "287364510"_gbk;
  r[BookNameColumn] = g("围城");
  r[AuthorColumn] = g("钱钟书");
  r[TranslatorColumn] = g("无译者");
  r[PublishTimeColumn] = "1991-02"_gbk;
  r[PublisherColumn] = g("人民文学出版社");
  r[IsbnColumn] = "978-7-02-000945-9"_gbk;
  r[IntroductionColumn] = g("第一行\r\n第二行");
  r[DownloadColumn] = "http://pan.example.com/s/1c0Wq7Ie"_gbk;
  r[PasswordColumn] = "k3m9"_gbk;
  // Not the address the detail view derives; the cover fetch finds nothing listening on this
  // loopback port, so it fails at once and nothing leaves the machine.
  r[CoverColumn] = Text::ascii("http://127.0.0.1:1/Cover/stored-" + std::to_string(did) + ".jpg");
  r[MainClassColumn] = g("I 文学");
  r[SubclassColumn] = g("I2 中国文学");
  r[AuditDateColumn] = "2012-11-03 10:21:45"_gbk;
  return r;
}

// Column names come from kRowLayout in order. Did is written as its bare decimal bytes, and every
// other field as a hex literal.
void insertRecord(const Record& r) {
  std::string sql = "INSERT INTO book (";
  for (int i = 0; i < kRecordColumnCount; ++i) sql += std::string(i ? "," : "") + kRowLayout[i].sql;
  sql += ") VALUES (";
  for (int i = 0; i < kRecordColumnCount; ++i) {
    if (i) sql += ",";
    // Hex literals carry the bytes as they are, whatever they are.
    sql += i == DidColumn ? r[i].bytes() : hexLiteral(r[i]);
  }
  // Inside a void function, ASSERT_TRUE returns on failure; the message shows the first 300
  // characters of the statement.
  ASSERT_TRUE(testServer().exec(sql + ")")) << sql.substr(0, 300);
}

// Did is pasted into the query as given. Each field is read with Text::fromGbk, and NULL becomes
// empty.
Record storedRecord(const std::string& did) {
  Record r;
  auto rows = testServer().rows("SELECT * FROM book WHERE Did = " + did);
  if (rows.empty()) return r;
  for (int i = 0; i < kRecordColumnCount; ++i) r[i] = Text::fromGbk(rows[0][i].value_or(""));
  return r;
}

bool recordExists(const std::string& did) {
  return !testServer().rows("SELECT Did FROM book WHERE Did = " + did).empty();
}

// Clearing the columns too, then adding one 60-wide column per kRowLayout entry, puts cell c of
// every row under layout column c.
void showInGrid(Desk& desk, const std::vector<Record>& records, int current) {
  desk.window.gridRemoveAllRows(kGrid);
  desk.window.gridRemoveAllColumns(kGrid);
  for (const RecordColumnName& c : kRowLayout)
    desk.window.gridAddColumn(kGrid, Text::ascii(c.sql), 60);
  for (const Record& r : records) {
    int row = desk.window.gridAppendRow(kGrid);
    for (int c = 0; c < kRecordColumnCount; ++c) desk.window.gridSetCell(kGrid, row, c, r[c]);
  }
  // The current row is set last, after all cells are filled, so the detail view it triggers reads
  // a complete row.
  desk.window.gridSetCurrentRow(kGrid, current);
}

// The list is built once, on the first call. A control is marked updated only if its column is in
// kUpdatedColumns and recordBox names that same control for the column.
const std::vector<ShownControl>& shownControls() {
  static const std::vector<ShownControl> shown = [] {
    std::vector<ShownControl> all;
    for (const RecordControl& c : kRecordControls) {
      if (c.column == CoverColumn) continue;
      const bool written = std::find(std::begin(kUpdatedColumns), std::end(kUpdatedColumns),
                                     c.column) != std::end(kUpdatedColumns);
      all.push_back(
          {c.control, c.column, written && std::string(recordBox(c.column)) == c.control});
    }
    return all;
  }();
  return shown;
}
