#pragma once
// The operator at the next desk, for tests of two operators: a connection of its own to the
// test server, as root, in raw bytes.
#include <gtest/gtest.h>
#include <mysql.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "app/settings.h"
#include "core/statements/record_layout.h"
#include "support/test_server.h"

class OtherOperator {
 public:
  OtherOperator() {
    m_ = mysql_init(nullptr);
    mysql_options(m_, MYSQL_SET_CHARSET_NAME, "binary");
    const std::string socket = testServer().dir() + "/sock";
    connected_ = mysql_real_connect(m_, "localhost", geteuid() == 0 ? "root" : getenv("USER"),
                                    nullptr, BOOKAUDIT_DB_NAME, 0, socket.c_str(), 0) != nullptr;
    if (!connected_) ADD_FAILURE() << mysql_error(m_);
  }
  ~OtherOperator() { mysql_close(m_); }
  OtherOperator(const OtherOperator&) = delete;
  OtherOperator& operator=(const OtherOperator&) = delete;

  bool exec(const std::string& sql) {
    const bool ok = connected_ && mysql_real_query(m_, sql.data(), sql.size()) == 0;
    if (MYSQL_RES* r = mysql_store_result(m_)) mysql_free_result(r);
    return ok;
  }
  unsigned error() { return mysql_errno(m_); }
  // The first field of the first row, "" when none.
  std::string value(const std::string& sql) {
    std::string v;
    if (!connected_ || mysql_real_query(m_, sql.data(), sql.size()) != 0) return v;
    if (MYSQL_RES* r = mysql_store_result(m_)) {
      if (MYSQL_ROW row = mysql_fetch_row(r); row && row[0]) v = row[0];
      mysql_free_result(r);
    }
    return v;
  }
  // Sets a column of a record to bytes, committed at once.
  bool set(int did, RecordColumn column, const Text& bytes) {
    return exec(std::string("UPDATE book SET ") + sqlColumnName(column) + " = " +
                hexLiteral(bytes) + " WHERE Did = " + std::to_string(did));
  }
  // Whether the record's row can be locked at once: no one holds a lock on it.
  bool canLockAtOnce(int did) {
    exec("START TRANSACTION");
    const bool free =
        exec("SELECT Did FROM book WHERE Did = " + std::to_string(did) + " FOR UPDATE NOWAIT");
    exec("ROLLBACK");
    return free;
  }

 private:
  MYSQL* m_ = nullptr;
  bool connected_ = false;
};
