#include "editor/restore.h"

#include <deque>

#include "browser/grid.h"
#include "browser/search.h"
#include "db/db.h"
#include "platform/gbk.h"
#include "platform/toolkit.h"

namespace {

// The columns of `book` in row-layout order, named in the INSERT so that it does not depend
// on the order of the table's columns.
constexpr const char* kColumnNames[16] = {"Auditing", "Did",          "QQ",          "BookName",
                                          "Author",   "Translation",  "PublishTime", "Publishing",
                                          "ISBN",     "Introduction", "Download",    "PassWord",
                                          "Cover",    "BigClass",     "SmallClass",  "Date"};
constexpr int kDidColumn = 1;
constexpr int kBookNameColumn = 3;

// Newest last. Lives until the process ends: the tool keeps no files.
std::deque<DeletedRecord>& kept() {
  static auto* records = new std::deque<DeletedRecord>;
  return *records;
}

// A stored value as the body of a quoted value. dbEscape takes a Text up to its first zero
// byte; a stored value may hold more, so each zero byte goes in as the escape \0 between
// escaped pieces.
Text escapedBytes(const Text& bytes) {
  Text out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t zero = bytes.find('\0', start);
    out += dbEscape(DbHandle, bytes.substr(start, zero == Text::npos ? Text::npos : zero - start));
    if (zero == Text::npos) return out;
    out += "\\0";
    start = zero + 1;
  }
}

// Whether a record with this Did is in the table; nullopt when the server could not tell.
std::optional<bool> didTaken(const Text& did) {
  if (!dbExecute(DbHandle, didTakenStatement(escapedBytes(did)))) return std::nullopt;
  const ResultHandle r = dbStoreResult(DbHandle);
  if (!r) return std::nullopt;
  const bool taken = dbRowCount(r) > 0;
  dbFreeResult(r);
  return taken;
}

// Makes the grid row of this Did the current one, if the listing has it.
void showListed(const Text& did) {
  for (int row = 0; row < gridRowCount(kGrid); ++row) {
    if (gridCell(kGrid, row, kDidColumn) == did) {
      if (gridCurrentRow(kGrid) != row) gridSetCurrentRow(kGrid, row);
      return;
    }
  }
}

}  // namespace

Text snapshotStatement(const Text& escapedKey) {
  return "select * from book where Did= '" + escapedKey + "'";
}

Text didTakenStatement(const Text& escapedDid) {
  return "select Did from book where Did= '" + escapedDid + "'";
}

Text restoreStatement(const DeletedRecord& escapedValues) {
  Text statement = "insert into book (";
  for (int c = 0; c < 16; ++c) statement += Text(c ? "," : "") + kColumnNames[c];
  statement += ") values (";
  for (int c = 0; c < 16; ++c) {
    if (c) statement += ",";
    const auto& v = escapedValues[c];
    statement += v ? "'" + *v + "'" : Text("NULL");
  }
  return statement + ")";
}

bool readSnapshot(const Text& key, std::vector<DeletedRecord>& rows) {
  rows.clear();
  if (!dbExecute(DbHandle, snapshotStatement(dbEscape(DbHandle, key)))) return false;
  const ResultHandle r = dbStoreResult(DbHandle);
  if (!r) return false;
  bool whole = dbFieldCount(r) == 16;
  for (uint64_t n = dbRowCount(r); whole && n > 0; --n) {
    DeletedRecord record;
    for (int c = 0; c < 16 && whole; ++c) whole = dbReadValue(r, c, record[c]);
    rows.push_back(record);
    dbNextRow(r);
  }
  dbFreeResult(r);
  if (!whole) rows.clear();
  return whole;
}

void keepDeleted(const std::vector<DeletedRecord>& rows, bool deleteRan) {
  for (const DeletedRecord& record : rows) {
    if (!deleteRan && didTaken(record[kDidColumn].value_or("")).value_or(false)) continue;
    kept().push_back(record);
    if (kept().size() > kKeptDeletedRecords) kept().pop_front();
  }
}

std::size_t deletedRecordCount() {
  return kept().size();
}

void forgetDeletedRecords() {
  kept().clear();
}

void restoreRecord() {
  if (kept().empty()) {
    messageBox(gbk("没有可恢复的记录"), MbOk);
    return;
  }
  const DeletedRecord record = kept().back();
  const Text did = record[kDidColumn].value_or("");
  const Text question =
      gbk("是否恢复记录 ") + did + gbk("《") + record[kBookNameColumn].value_or("") + gbk("》？");
  if (messageBox(question, MbYesNo) != IdYes) return;

  // A failed restore keeps the record, so it can be tried again.
  const std::optional<bool> taken = didTaken(did);
  if (taken.value_or(false)) {
    messageBox(gbk("恢复失败：序号已被占用"), MbOk);
    return;
  }
  DeletedRecord escaped;
  for (int c = 0; c < 16; ++c)
    if (record[c]) escaped[c] = escapedBytes(*record[c]);
  if (!taken || !dbExecute(DbHandle, restoreStatement(escaped))) {
    messageBox(gbk("恢复失败"), MbOk);
    return;
  }
  kept().pop_back();
  runSearch();
  showListed(did);
}
