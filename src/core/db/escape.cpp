// The body of a quoted statement value, escaped in the connection's own character set.
#include <mysql.h>

#include <string>

#include "core/db/db_internal.h"

namespace {

// The length in bytes of the character starting at p in the connection's character set.
unsigned charLength(MYSQL* m, const char* p, const char* end) {
  if (m && m->charset && m->charset->char_maxlen > 1 && m->charset->mb_valid) {
    unsigned n = m->charset->mb_valid(p, end);
    if (n > 1) return n;
  }
  return 1;
}

}  // namespace

Text dbEscape(Database& db, int connection, const Text& value, bool likePattern) {
  MYSQL* m = connectionOf(db, connection);
  const char* p = value.c_str();
  // Every byte, zero bytes included: a value read whole from a record (an introduction
  // with a zero byte in it) goes back whole, never cut at its first zero.
  const char* end = p + value.size();
  std::string source;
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
  std::string out(source.size() * 2 + 1, '\0');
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
        case '\0':
          out[n++] = '\\';
          out[n++] = '0';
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
  return Text::fromGbk(std::move(out));
}
