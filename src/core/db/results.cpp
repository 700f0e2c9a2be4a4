// Stored results behind their handles, read field by field with a cursor that reads never
// move.
#include <mysql.h>

#include "core/db/db_internal.h"

namespace {

StoredResult* storedOf(Database& db, ResultHandle handle) {
  auto& results = db.tables().results;
  auto it = results.find(handle);
  return it == results.end() ? nullptr : &it->second;
}

MYSQL_RES* resultOf(Database& db, ResultHandle handle) {
  StoredResult* s = storedOf(db, handle);
  return s ? s->result.get() : nullptr;
}

}  // namespace

ResultHandle dbStoreResult(Database& db, int connection) {
  ResultHandle stored = 0;
  if (routed(db, [&] { stored = dbStoreResult(db, connection); })) return stored;
  MYSQL* m = connectionOf(db, connection);
  if (!m) return 0;
  ResultPtr r(mysql_store_result(m));
  if (!r) return 0;
  DbTables& tables = db.tables();
  const int handle = tables.nextResult++;
  tables.results[handle].result = std::move(r);
  return handle;
}

ResultHandle dbDrainResult(Database& db, int connection) {
  ResultHandle drained = 0;
  if (routed(db, [&] { drained = dbDrainResult(db, connection); })) return drained;
  MYSQL* m = connectionOf(db, connection);
  if (!m) return 0;
  ResultPtr r(mysql_use_result(m));
  if (!r) return 0;
  while (mysql_fetch_row(r.get())) {
  }
  // A stream that broke off (a lost server, a time-out) ends like the last row did.
  const bool whole = mysql_errno(m) == 0;
  return whole ? db.tables().nextResult++ : 0;
}

int32_t dbFieldCount(Database& db, ResultHandle result) {
  MYSQL_RES* r = resultOf(db, result);
  return r ? static_cast<int32_t>(mysql_num_fields(r)) : 0;
}

uint64_t dbRowCount(Database& db, ResultHandle result) {
  MYSQL_RES* r = resultOf(db, result);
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

StoredResult* resultWithColumn(Database& db, ResultHandle result, int32_t column) {
  StoredResult* s = storedOf(db, result);
  if (!s || column < 0 || column >= static_cast<int32_t>(mysql_num_fields(s->result.get())))
    return nullptr;
  return s;
}

}  // namespace

bool dbReadValue(Database& db, ResultHandle result, int32_t column,
                 std::optional<Text>& destination) {
  StoredResult* s = resultWithColumn(db, result, column);
  if (!s) return false;
  // The cursor names the row: the same cursor, the same row and lengths as the last read.
  MYSQL_RES* r = s->result.get();
  const MYSQL_ROW_OFFSET where = mysql_row_tell(r);
  if (!s->read || s->readAt != where) {
    s->row = rowUnderCursor(r, s->lengths);
    s->readAt = where;
    s->read = true;
  }
  const MYSQL_ROW row = s->row;
  if (!row || !s->lengths) return false;
  if (row[column])
    destination = Text::fromGbk(std::string(row[column], s->lengths[column]));
  else
    destination.reset();
  return true;
}

bool dbNextRow(Database& db, ResultHandle result) {
  MYSQL_RES* r = resultOf(db, result);
  if (!r) return false;
  return mysql_fetch_row(r) != nullptr;
}

void dbFreeResult(Database& db, ResultHandle result) {
  db.tables().results.erase(result);
}

std::vector<DbRow> dbReadRows(Database& db, ResultHandle result) {
  std::vector<DbRow> rows;
  const int32_t columns = dbFieldCount(db, result);
  for (uint64_t n = dbRowCount(db, result); n > 0; --n, dbNextRow(db, result)) {
    DbRow row(static_cast<std::size_t>(columns));
    for (int32_t c = 0; c < columns; ++c) dbReadValue(db, result, c, row[c]);
    rows.push_back(std::move(row));
  }
  return rows;
}

int64_t dbReadValues(Database& db, ResultHandle result, int64_t rows, ValueBlock& values) {
  MYSQL_RES* r = resultOf(db, result);
  if (!r) return 0;
  const unsigned int fields = mysql_num_fields(r);
  // The rows' lengths first, then their bytes into a block made big enough once.
  const MYSQL_ROW_OFFSET from = mysql_row_tell(r);
  int64_t read = 0;
  std::size_t bytes = 0;
  for (; read < rows; ++read) {
    const unsigned long* lengths = mysql_fetch_row(r) ? mysql_fetch_lengths(r) : nullptr;
    if (!lengths) break;
    for (unsigned int k = 0; k < fields; ++k) bytes += lengths[k];
  }
  values.reserve(values.size() + static_cast<std::size_t>(read) * fields, values.bytes() + bytes);
  mysql_row_seek(r, from);
  for (int64_t n = 0; n < read; ++n) {
    const MYSQL_ROW row = mysql_fetch_row(r);
    const unsigned long* lengths = mysql_fetch_lengths(r);
    for (unsigned int k = 0; k < fields; ++k) {
      if (row[k])
        values.push(std::string_view(row[k], lengths[k]));
      else
        values.pushNull();
    }
  }
  return read;
}
