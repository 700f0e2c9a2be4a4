#include "db/db.h"

#include <mysql.h>

#include <cstring>
#include <map>
#include <string>

int DbHandle = 0;

namespace {

// Handles are looked up, never cast to pointers, so no value a caller passes can crash. The
// tables are never destroyed: the connection lives until the process ends, and is dropped by
// the exit, not closed.
std::map<int, MYSQL*>& connections = *new std::map<int, MYSQL*>;
std::map<int, MYSQL_RES*>& results = *new std::map<int, MYSQL_RES*>;
int nextConnection = 1;
int nextResult = 1;

// The server thread whose session was last found to parse in the escaping character set, per
// connection: a reconnect makes a new thread, whose session is checked before it takes a
// statement.
std::map<int, unsigned long>& checkedThreads = *new std::map<int, unsigned long>;

MYSQL* connectionOf(int handle) {
  auto it = connections.find(handle);
  return it == connections.end() ? nullptr : it->second;
}

// Whether two character set names, one from the client library and one from the server, name
// the same set (the server calls utf8 utf8mb3).
bool sameCharset(const char* a, const char* b) {
  auto canonical = [](std::string name) { return name == "utf8" ? std::string("utf8mb3") : name; };
  return a && b && canonical(a) == canonical(b);
}

// Whether the server reads statements in the character set that dbEscape escapes in. If it
// does not, a GBK lead byte that the escaper took for a single byte swallows the backslash
// put before a quote, and the quote ends the value (the 0xBF 0x27 injection).
bool sessionAgrees(MYSQL* m) {
  const char query[] = "select @@character_set_client, @@character_set_connection";
  if (mysql_real_query(m, query, sizeof query - 1) != 0) return false;
  MYSQL_RES* r = mysql_store_result(m);
  if (!r) return false;
  MYSQL_ROW row = mysql_num_fields(r) == 2 ? mysql_fetch_row(r) : nullptr;
  const bool agrees = row && m->charset && sameCharset(row[0], m->charset->csname) &&
                      sameCharset(row[1], m->charset->csname);
  mysql_free_result(r);
  return agrees;
}

// Makes sure a statement sent now reaches a session that agrees with the escaping; false
// when it cannot, and then nothing may be sent.
bool readyForStatement(int handle, MYSQL* m) {
  // A connection whose last reply was lost is made again now rather than inside the send,
  // so its new session is checked before the statement goes out. Reconnecting runs the
  // SET NAMES that dbConnect registered.
  if (!m->net.pvio && mariadb_reconnect(m) != 0) return false;
  unsigned long& checked = checkedThreads[handle];
  if (checked != 0 && checked == mysql_thread_id(m)) return true;
  if (!sessionAgrees(m)) return false;
  checked = mysql_thread_id(m);
  return true;
}

MYSQL_RES* resultOf(ResultHandle handle) {
  auto it = results.find(handle);
  return it == results.end() ? nullptr : it->second;
}

// The length in bytes of the character starting at p in the connection's character set.
unsigned charLength(MYSQL* m, const char* p, const char* end) {
  if (m && m->charset && m->charset->char_maxlen > 1 && m->charset->mb_valid) {
    unsigned n = m->charset->mb_valid(p, end);
    if (n > 1) return n;
  }
  return 1;
}

}  // namespace

int dbConnect(const Text& host, const Text& user, const Text& password, const Text& database) {
  MYSQL* m = mysql_init(nullptr);
  if (!m) return 0;
  // TCP also for "localhost", where the library would otherwise take the local socket.
  unsigned protocol = MYSQL_PROTOCOL_TCP;
  mysql_optionsv(m, MYSQL_OPT_PROTOCOL, &protocol);
  // Connector/C has reconnection off; the system relies on it being on.
  my_bool reconnect = 1;
  mysql_optionsv(m, MYSQL_OPT_RECONNECT, &reconnect);
  // Reconnects copy these options, so they hold for every later connection too.
  mysql_optionsv(m, MYSQL_OPT_CONNECT_TIMEOUT, &kDbConnectTimeout);
  mysql_optionsv(m, MYSQL_OPT_READ_TIMEOUT, &kDbReadTimeout);
  mysql_optionsv(m, MYSQL_OPT_WRITE_TIMEOUT, &kDbWriteTimeout);
  // CLIENT_FOUND_ROWS: an UPDATE counts the rows it found, also when it wrote back the values
  // they already held, so that "no row" means the record is gone.
  if (!mysql_real_connect(m, host.c_str(), user.c_str(), password.c_str(), database.c_str(), 0,
                          nullptr, CLIENT_FOUND_ROWS)) {
    mysql_close(m);
    return 0;
  }
  // Work in the server's default character set, named in its greeting, as the old client
  // library did; Connector/C announces its own. SET NAMES is sent even when the names match:
  // the server's init_connect may have changed the session after the handshake. Every
  // reconnect runs init_connect again, so the same SET NAMES follows it there as well.
  const MARIADB_CHARSET_INFO* cs = mariadb_get_charset_by_nr(m->server_language);
  const std::string names = cs ? cs->csname : m->charset ? m->charset->csname : "latin1";
  const std::string setNames = "SET NAMES " + names;
  if (mysql_set_character_set(m, names.c_str()) != 0 ||
      mysql_optionsv(m, MYSQL_INIT_COMMAND, setNames.c_str()) != 0 || !sessionAgrees(m)) {
    // Escaping in one character set for a server that parses in another is no connection.
    mysql_close(m);
    return 0;
  }
  int handle = nextConnection++;
  connections[handle] = m;
  checkedThreads[handle] = mysql_thread_id(m);
  return handle;
}

bool dbExecute(int connection, const Text& statement) {
  MYSQL* m = connectionOf(connection);
  if (!m || !readyForStatement(connection, m)) return false;
  return mysql_real_query(m, statement.c_str(), std::strlen(statement.c_str())) == 0;
}

uint64_t dbMatchedRows(int connection) {
  MYSQL* m = connectionOf(connection);
  if (!m) return 0;
  const my_ulonglong n = mysql_affected_rows(m);
  return n == static_cast<my_ulonglong>(-1) ? 0 : static_cast<uint64_t>(n);
}

DbChange dbChangeRecord(int connection, const Text& statement) {
  if (!dbExecute(connection, statement)) return DbChange::Refused;
  return dbMatchedRows(connection) == 0 ? DbChange::NoRecord : DbChange::Matched;
}

unsigned dbErrorNumber(int connection) {
  MYSQL* m = connectionOf(connection);
  return m ? mysql_errno(m) : 0;
}

ResultHandle dbStoreResult(int connection) {
  MYSQL* m = connectionOf(connection);
  if (!m) return 0;
  MYSQL_RES* r = mysql_store_result(m);
  if (!r) return 0;
  int handle = nextResult++;
  results[handle] = r;
  return handle;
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

bool dbReadField(ResultHandle result, int32_t column, Text& destination) {
  MYSQL_RES* r = resultWithColumn(result, column);
  if (!r) return false;
  unsigned long* lengths;
  MYSQL_ROW row = rowUnderCursor(r, lengths);
  if (!row) return false;
  const char* value = row[column];
  destination.assign(value ? value : "");
  return true;
}

bool dbReadValue(ResultHandle result, int32_t column, std::optional<Text>& destination) {
  MYSQL_RES* r = resultWithColumn(result, column);
  if (!r) return false;
  unsigned long* lengths;
  MYSQL_ROW row = rowUnderCursor(r, lengths);
  if (!row || !lengths) return false;
  if (row[column])
    destination.emplace(row[column], lengths[column]);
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
  auto it = results.find(result);
  if (it == results.end()) return;
  mysql_free_result(it->second);
  results.erase(it);
}

Text dbEscape(int connection, const Text& value, bool likePattern) {
  MYSQL* m = connectionOf(connection);
  const char* p = value.c_str();
  const char* end = p + std::strlen(p);  // a Text ends at its first zero byte
  Text source;
  if (likePattern) {
    // LIKE reads a backslash as its escape character; double it, whole characters at a
    // time, so the second byte of a multi-byte character is never taken for one.
    source.reserve(end - p);
    while (p < end) {
      unsigned n = charLength(m, p, end);
      if (n == 1 && *p == '\\') source += '\\';
      source.append(p, n);
      p += n;
    }
  } else {
    source.assign(p, end);
  }
  Text out(source.size() * 2 + 1, '\0');
  unsigned long n;
  if (m) {
    n = mysql_real_escape_string(m, out.data(), source.data(), source.size());
  } else {
    // Nothing is sent without a connection; escape byte by byte all the same.
    n = 0;
    for (char c : source) {
      switch (c) {
        case '\\':
        case '\'':
        case '"':
          out[n++] = '\\';
          out[n++] = c;
          break;
        case '\n':
          out[n++] = '\\';
          out[n++] = 'n';
          break;
        case '\r':
          out[n++] = '\\';
          out[n++] = 'r';
          break;
        case '\032':
          out[n++] = '\\';
          out[n++] = 'Z';
          break;
        default:
          out[n++] = c;
      }
    }
  }
  if (n == static_cast<unsigned long>(-1)) return Text();
  out.resize(n);
  return out;
}
