#include "editor/restore.h"

#include <deque>

#include "browser/grid.h"
#include "browser/search.h"
#include "db/db.h"
#include "editor/changes.h"
#include "editor/statements.h"
#include "platform/gbk.h"
#include "platform/toolkit.h"

namespace {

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
  if (!dbExecute(DbHandle, didTakenStatementFor(escapedBytes(did)))) return std::nullopt;
  const ResultHandle r = dbStoreResult(DbHandle);
  if (!r) return std::nullopt;
  const bool taken = dbRowCount(r) > 0;
  dbFreeResult(r);
  return taken;
}

// Makes the grid row of this Did the current one, if the listing has it.
void showListed(const Text& did) {
  for (int row = 0; row < gridRowCount(kGrid); ++row) {
    if (gridCell(kGrid, row, DidColumn) == did) {
      if (gridCurrentRow(kGrid) != row) gridSetCurrentRow(kGrid, row);
      return;
    }
  }
}

}  // namespace

bool readSnapshot(const Text& key, std::vector<DeletedRecord>& rows) {
  rows.clear();
  if (!dbExecute(DbHandle, snapshotStatementFor(dbEscape(DbHandle, key)))) return false;
  const ResultHandle r = dbStoreResult(DbHandle);
  if (!r) return false;
  bool whole = dbFieldCount(r) == kRecordColumnCount;
  for (uint64_t n = dbRowCount(r); whole && n > 0; --n) {
    DeletedRecord record;
    for (int c = 0; c < kRecordColumnCount && whole; ++c) whole = dbReadValue(r, c, record[c]);
    rows.push_back(record);
    dbNextRow(r);
  }
  dbFreeResult(r);
  if (!whole) rows.clear();
  return whole;
}

void keepDeleted(const std::vector<DeletedRecord>& rows, bool deleteRan) {
  for (const DeletedRecord& record : rows) {
    if (!deleteRan && didTaken(record[DidColumn].value_or("")).value_or(false)) continue;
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
  // The restore searches again, which would replace the shown record.
  if (!leaveRecord()) return;
  if (kept().empty()) {
    messageBox(gbk("没有可恢复的记录"), MbOk);
    return;
  }
  const DeletedRecord record = kept().back();
  const Text did = record[DidColumn].value_or("");
  const Text question =
      gbk("是否恢复记录 ") + did + gbk("《") + record[BookNameColumn].value_or("") + gbk("》？");
  if (messageBox(question, MbYesNo) != IdYes) return;

  // A failed restore keeps the record, so it can be tried again.
  const std::optional<bool> taken = didTaken(did);
  if (taken.value_or(false)) {
    messageBox(gbk("恢复失败：序号已被占用"), MbOk);
    return;
  }
  DeletedRecord escaped;
  for (int c = 0; c < kRecordColumnCount; ++c)
    if (record[c]) escaped[c] = escapedBytes(*record[c]);
  if (!taken || !dbExecute(DbHandle, restoreStatementFor(escaped))) {
    messageBox(gbk("恢复失败"), MbOk);
    return;
  }
  kept().pop_back();
  runSearch();
  showListed(did);
}
