#include "browser/grid.h"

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

// How a stored value shows in a cell: every byte (a value cut at its first zero byte would be
// shown cut and, saved back by an update, stored cut), and NULL as empty.
Text cellText(const std::optional<Text>& value) {
  return value ? *value : Text();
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

void fillGrid(Desk& d, ResultHandle result, HeaderSet headers) {
  const int32_t fields = dbFieldCount(d.db, result);
  // The low 32 bits, as every caller of the row count takes them.
  const int32_t rows = static_cast<int32_t>(static_cast<uint32_t>(dbRowCount(d.db, result)));

  d.window.gridBeginFill(kGrid);
  d.window.gridRemoveAllRows(kGrid);
  d.window.gridRemoveAllColumns(kGrid);
  d.listed.rows.clear();
  for (int32_t k = 0; k < fields; ++k) d.window.gridAddColumn(kGrid, Text(), 50);
  // Entries past the result's last field have no column to title.
  for (const HeaderColumn& h : kHeaderColumns)
    if (h.column < fields && h.width[headers] != kNoEntry)
      d.window.gridSetColumn(kGrid, h.column, gbk(h.title), h.width[headers]);

  // Each value is copied once, into the grid; the listing's row takes the value read.
  const Text null;
  for (int32_t r = 0; r < rows; ++r) {
    const int row = d.window.gridAppendRow(kGrid);
    StoredRecord stored;
    for (int32_t k = 0; k < fields; ++k) {
      std::optional<Text> value;
      dbReadValue(d.db, result, k, value);
      d.window.gridSetCell(kGrid, row, k, value ? *value : null);
      if (k < kRecordColumnCount) stored[k] = std::move(value);
    }
    if (fields == kRecordColumnCount) d.listed.rows.push_back(std::move(stored));
    dbNextRow(d.db, result);
  }
  d.window.gridEndFill(kGrid);
}

void listResult(Desk& d, ResultHandle result, HeaderSet headers) {
  fillGrid(d, result, headers);
  // Everything is in the grid now; nothing reads the result again.
  dbFreeResult(d.db, result);
  // Raises focused-row-changed (the detail view) when there is a row 0; nothing otherwise.
  d.window.gridSetCurrentRow(kGrid, 0);
}

std::optional<StoredRecord> listedRecord(Desk& d, int row) {
  if (row < 0 || static_cast<std::size_t>(row) >= d.listed.rows.size()) return std::nullopt;
  const StoredRecord& stored = d.listed.rows[row];
  for (int k = 0; k < kRecordColumnCount; ++k)
    if (d.window.gridCell(kGrid, row, k) != cellText(stored[k])) return std::nullopt;
  return stored;
}

void setListedValue(Desk& d, int row, RecordColumn column, const Text& value) {
  if (row < 0 || row >= d.window.gridRowCount(kGrid)) return;
  if (static_cast<std::size_t>(row) < d.listed.rows.size()) d.listed.rows[row][column] = value;
  d.window.gridSetCell(kGrid, row, column, cellText(value));
}
