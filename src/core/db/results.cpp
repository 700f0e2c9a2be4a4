// Stored results behind their handles, read field by field with a cursor that reads never
// move.
#include <mysql.h>

#include "core/db/db_internal.h"

namespace {

MYSQL_RES* resultOf(ResultHandle handle) {
  auto& results = dbTables().results;
  auto it = results.find(handle);
  return it == results.end() ? nullptr : it->second.get();
}

}  // namespace

ResultHandle dbStoreResult(int connection) {
  MYSQL* m = connectionOf(connection);
  if (!m) return 0;
  ResultPtr r(mysql_store_result(m));
  if (!r) return 0;
  DbTables& tables = dbTables();
  const int handle = tables.nextResult++;
  tables.results[handle] = std::move(r);
  return handle;
}

ResultHandle dbDrainResult(int connection) {
  MYSQL* m = connectionOf(connection);
  if (!m) return 0;
  ResultPtr r(mysql_use_result(m));
  if (!r) return 0;
  while (mysql_fetch_row(r.get())) {
  }
  // A stream that broke off (a lost server, a time-out) ends like the last row did.
  const bool whole = mysql_errno(m) == 0;
  return whole ? dbTables().nextResult++ : 0;
}

int32_t dbFieldCount(ResultHandle result) {
  MYSQL_RES* r = resultOf(result);
  return r ? static_cast<int32_t>(mysql_num_fields(r)) : 0;
}

uint64_t dbRowCount(ResultHandle result) {
  MYSQL_RES* r = resultOf(result);
  return r ? static_cast<uint64_t>(mysql_num_rows(r)) : 0;
}

namespace {

// The row under the cursor (the last row when the cursor is past the end) and its lengths,
// leaving the cursor where it stood; nullptr when the result has no rows.
MYSQL_ROW rowUnderCursor(MYSQL_RES* r, unsigned long*& lengths) {
  MYSQL_ROW_OFFSET where = mysql_row_tell(r);
  MYSQL_ROW row = mysql_fetch_row(r);
  if (!row) {
    // Past the last row: read the last row, as the cursor never moves on a read.
    my_ulonglong count = mysql_num_rows(r);
    if (count > 0) {
      mysql_data_seek(r, count - 1);
      row = mysql_fetch_row(r);
    }
  }
  lengths = row ? mysql_fetch_lengths(r) : nullptr;
  mysql_row_seek(r, where);
  return row;
}

MYSQL_RES* resultWithColumn(ResultHandle result, int32_t column) {
  MYSQL_RES* r = resultOf(result);
  if (!r || column < 0 || column >= static_cast<int32_t>(mysql_num_fields(r))) return nullptr;
  return r;
}

}  // namespace

bool dbReadValue(ResultHandle result, int32_t column, std::optional<Text>& destination) {
  MYSQL_RES* r = resultWithColumn(result, column);
  if (!r) return false;
  unsigned long* lengths;
  MYSQL_ROW row = rowUnderCursor(r, lengths);
  if (!row || !lengths) return false;
  if (row[column])
    destination = Text::fromGbk(std::string(row[column], lengths[column]));
  else
    destination.reset();
  return true;
}

bool dbNextRow(ResultHandle result) {
  MYSQL_RES* r = resultOf(result);
  if (!r) return false;
  return mysql_fetch_row(r) != nullptr;
}

void dbFreeResult(ResultHandle result) {
  dbTables().results.erase(result);
}
