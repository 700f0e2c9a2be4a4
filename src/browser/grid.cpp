#include "browser/grid.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/statements/record_layout.h"
#include "core/text/gbk.h"
#include "toolkit/toolkit.h"

namespace {

// A set without an entry for the column.
constexpr int kNoEntry = -1;

struct HeaderColumn {
  RecordColumn column;
  const char* title;  // UTF-8 literal
  int width[3];       // in searchHeaders, pageHeaders, firstPageHeaders
};

// The first page was once titled from a list with an extra "图书目录" after the introduction,
// which put every title from column 10 on over the wrong field (the password under
// "下载地址", the download address hidden at width 0). Its titles now stand over the fields
// they name, each keeping the width it had.
constexpr HeaderColumn kHeaderColumns[] = {
    {AuditStateColumn, "审核状态", {70, 60, 60}},
    {DidColumn, "序号", {50, 40, 40}},
    {QqColumn, "上传者QQ", {80, 80, 80}},
    {BookNameColumn, "书    名", {200, 200, 200}},
    {AuthorColumn, "作    者", {100, 120, 120}},
    {TranslatorColumn, "译    者", {80, 90, 90}},
    {PublishTimeColumn, "出版时间", {80, 90, 90}},
    {PublisherColumn, "出 版 社", {120, 150, 150}},
    {IsbnColumn, "ＩＳＢＮ", {100, 110, 110}},
    {IntroductionColumn, "图书简介", {0, 0, 0}},
    {DownloadColumn, "下载地址", {0, 0, 230}},
    {PasswordColumn, "提取密码", {0, 230, 70}},
    {CoverColumn, "封面地址", {0, 70, 0}},
    {MainClassColumn, "图书大类", {150, 0, 120}},
    {SubclassColumn, "图书小类", {150, 120, 120}},
    {AuditDateColumn, "审核日期", {100, kNoEntry, 120}},
};

// Each header set's titles in GBK, converted once, at its first use, for every fill after.
const std::vector<GridColumn>& headerColumns(HeaderSet headers) {
  static const std::array<std::vector<GridColumn>, 3> sets = [] {
    std::array<std::vector<GridColumn>, 3> all;
    for (int set = 0; set < 3; ++set) {
      all[set].resize(kRecordColumnCount, GridColumn{Text(), kNoEntry});
      for (const HeaderColumn& h : kHeaderColumns)
        if (h.width[set] != kNoEntry) all[set][h.column] = {gbk(h.title), h.width[set]};
    }
    return all;
  }();
  return sets[headers];
}

// The grid's columns for a result of `fields` fields: a column without an entry in the set
// stays untitled, at the width every new column gets.
std::vector<GridColumn> gridColumns(HeaderSet headers, int32_t fields) {
  const std::vector<GridColumn>& set = headerColumns(headers);
  std::vector<GridColumn> columns(static_cast<std::size_t>(fields), GridColumn{Text(), 50});
  for (std::size_t k = 0; k < set.size() && k < columns.size(); ++k)
    if (set[k].width != kNoEntry) columns[k] = set[k];
  return columns;
}

}  // namespace

bool headerEntry(HeaderSet headers, int column, const char** title, int* width) {
  for (const HeaderColumn& h : kHeaderColumns)
    if (h.column == column && h.width[headers] != kNoEntry) {
      *title = h.title;
      *width = h.width[headers];
      return true;
    }
  return false;
}

Text columnWords(RecordColumn column) {
  const char* title = nullptr;
  int width = 0;
  if (!headerEntry(searchHeaders, column, &title, &width) || !title)
    return Text::ascii(sqlColumnName(column));
  std::string words;
  for (const char* p = title; *p; ++p)
    if (*p != ' ') words += *p;
  return gbk(words.c_str());
}

std::shared_ptr<GridRows> readListedRows(Database& db, ResultHandle result) {
  auto listed = std::make_shared<GridRows>();
  const int32_t fields = std::max(dbFieldCount(db, result), 0);
  // The low 32 bits, as every caller of the row count takes them (none past 2^31 - 1).
  const int32_t rows =
      std::max(static_cast<int32_t>(static_cast<uint32_t>(dbRowCount(db, result))), 0);
  listed->columns = fields;
  listed->rows = static_cast<int>(dbReadValues(db, result, rows, listed->values));
  return listed;
}

void showListedRows(Desk& d, std::shared_ptr<GridRows> rows, HeaderSet headers) {
  const int32_t fields = rows->columns;
  // The grid draws the listing's rows where they are.
  d.window.gridBeginFill(kGrid);
  // The titles first: the grid tells its view of a reset before the rows change under it,
  // and of changed cells alone when rows and titles keep their shape.
  d.window.gridSetColumns(kGrid, gridColumns(headers, fields));
  std::shared_ptr<GridRows> before = std::exchange(d.listed.rows, std::move(rows));
  d.window.gridShowRows(kGrid, d.listed.rows);
  d.window.gridEndFill(kGrid);
  // The last page's values are freed on the listing's worker, which made them, while the
  // window's thread shows the record.
  d.listingRun.worker.run([before = std::move(before)]() mutable { before.reset(); });
}

void fillGrid(Desk& d, ResultHandle result, HeaderSet headers) {
  showListedRows(d, readListedRows(d.db, result), headers);
}

void listRows(Desk& d, std::shared_ptr<GridRows> rows, HeaderSet headers) {
  showListedRows(d, std::move(rows), headers);
  // Raises focused-row-changed (the detail view) when there is a row 0; nothing otherwise.
  d.window.gridSetCurrentRow(kGrid, 0);
}

void listResult(Desk& d, ResultHandle result, HeaderSet headers) {
  std::shared_ptr<GridRows> rows = readListedRows(d.db, result);
  // Everything is in the listing's rows now; nothing reads the result again.
  dbFreeResult(d.db, result);
  listRows(d, std::move(rows), headers);
}

std::optional<StoredRecord> listedRecord(Desk& d, int row) {
  const GridRows& listed = *d.listed.rows;
  if (row < 0 || row >= listed.rows || listed.columns != kRecordColumnCount) return std::nullopt;
  StoredRecord stored;
  for (int k = 0; k < kRecordColumnCount; ++k) stored[k] = listed.text(row, k);
  // An in-place edit shows in the grid, not in the listing; only a first cell takes one (the
  // grid draws every other cell from these rows).
  const Text first = d.window.gridCell(kGrid, row, 0);
  if (stored[0] ? first != *stored[0] : !first.empty()) return std::nullopt;
  return stored;
}

void setListedValue(Desk& d, int row, RecordColumn column, const Text& value) {
  // The grid draws the listing's row: the cell shows what is written into it.
  if (row >= 0 && row < d.window.gridRowCount(kGrid))
    d.window.gridSetCell(kGrid, row, column, value);
}
