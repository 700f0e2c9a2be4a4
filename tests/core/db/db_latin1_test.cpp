// Legacy databases keep GBK bytes in latin1 columns of a latin1 server: with `book` in latin1
// the session is latin1, and the connection passes the bytes through untouched both ways.
#include <gtest/gtest.h>

#include "app/settings.h"
#include "core/db/db.h"
#include "core/text/gbk.h"
#include "support/db_read.h"
#include "support/gbk_bytes.h"
#include "support/test_server.h"

// With the table in latin1, GBK values must come back exactly as stored. This holds both by
// equality lookup and when the test server reads the raw bytes.
TEST(DbLatin1, GbkBytesInLatin1ColumnsPassThroughUnchanged) {
  // The table is converted before connecting, so the session the connection sets up is the latin1
  // one.
  ASSERT_TRUE(testServer().exec("ALTER TABLE book CONVERT TO CHARACTER SET latin1"));
  Database base;
  int db = dbConnect(base, BOOKAUDIT_DB_HOST ""_gbk, BOOKAUDIT_DB_USER ""_gbk,
                     BOOKAUDIT_DB_PASSWORD ""_gbk, BOOKAUDIT_DB_NAME ""_gbk);
  ASSERT_NE(db, 0);
  ASSERT_TRUE(testServer().exec("CREATE TABLE legacy (id INT, v VARCHAR(200)) CHARSET latin1"));
  const Text values[] = {gbk("计算机程序设计艺术"), "\xD0\x5C\xB1\x5C"_gbk,
                         "\xBF\x27' or '1'='1"_gbk, gbk("港澳台") + "'\\"_gbk};
  int id = 0;
  for (const Text& v : values) {
    ++id;
    ASSERT_TRUE(dbExecute(base, db,
                          "insert into legacy values ("_gbk + Text::ascii(std::to_string(id)) +
                              ", '"_gbk + dbEscape(base, db, v) + "')"_gbk));
    // The stored bytes equal the Text's bytes: no conversion happened on the way in.
    EXPECT_EQ(testServer().value("select v from legacy where id = " + std::to_string(id)),
              v.bytes());
    dbExecute(base, db, "select v from legacy where v = '"_gbk + dbEscape(base, db, v) + "'"_gbk);
    ResultHandle r = dbStoreResult(base, db);
    // Exactly one row must match, so the escaped value compares equal to what was stored.
    ASSERT_EQ(dbRowCount(base, r), 1u);
    Text read;
    readText(base, r, 0, read);
    EXPECT_EQ(read, v);
    dbFreeResult(base, r);
  }
  // The row count equals the number of values, so no escaped value inserted anything more.
  EXPECT_EQ(testServer().value("select count(*) from legacy"), std::to_string(id));
}
