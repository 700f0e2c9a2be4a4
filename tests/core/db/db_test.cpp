// The database layer against a real MariaDB server whose default character set is gbk.
#include <gtest/gtest.h>
#include <malloc.h>

#include <chrono>
#include <thread>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DB_TEST_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define DB_TEST_UNDER_ASAN 1
#endif
#ifdef DB_TEST_UNDER_ASAN
#include <sanitizer/allocator_interface.h>
#endif

#include "app/settings.h"
#include "core/db/db.h"
#include "core/text/gbk.h"
#include "support/db_read.h"
#include "support/gbk_bytes.h"
#include "support/test_server.h"

namespace {

const Text kHost = BOOKAUDIT_DB_HOST ""_gbk;
const Text kUser = BOOKAUDIT_DB_USER ""_gbk;
const Text kPassword = BOOKAUDIT_DB_PASSWORD ""_gbk;
const Text kName = BOOKAUDIT_DB_NAME ""_gbk;

int connectAccount(Database& base) {
  return dbConnect(base, BOOKAUDIT_DB_HOST ""_gbk, BOOKAUDIT_DB_USER ""_gbk,
                   BOOKAUDIT_DB_PASSWORD ""_gbk, BOOKAUDIT_DB_NAME ""_gbk);
}

// Each value of a block as a Text, nullopt for NULL.
std::vector<std::optional<Text>> textsOf(const ValueBlock& values) {
  std::vector<std::optional<Text>> texts;
  for (std::size_t k = 0; k < values.size(); ++k) texts.push_back(values.text(k));
  return texts;
}

// Runs a SELECT the way the listing actions do and returns its stored result.
ResultHandle select(Database& base, int connection, const Text& sql) {
  dbExecute(base, connection, sql);
  return dbStoreResult(base, connection);
}

// Each test has a Database of its own and a connection made through it, both ended with the
// test.
class DbTest : public testing::Test {
 protected:
  void SetUp() override {
    db = connectAccount(base);
    ASSERT_NE(db, 0);
    testServer().resetBook();
  }
  Database base;
  int db = 0;
};

// Bytes of heap in use. ASan's allocator replaces malloc, and mallinfo2 then counts nothing.
std::size_t heapInUse() {
#ifdef DB_TEST_UNDER_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
#endif
}

// The two names of the session that a connection's statements reach.
std::vector<Text> sessionNames(Database& base, int connection) {
  ResultHandle r =
      select(base, connection, "select @@character_set_client, @@character_set_connection"_gbk);
  Text client, statements;
  readText(base, r, 0, client);
  readText(base, r, 1, statements);
  dbFreeResult(base, r);
  return {client, statements};
}

// GBK characters whose second byte is a backslash or a quote-like ASCII byte: an escaper
// that does not know the text is GBK breaks them or, worse, the statement.
const Text kGbkWithBackslash =
    "\xD0\x5C\xB1\x5C\x95\x5C"_gbk;  // three characters, each ending 0x5C

TEST_F(DbTest, CursorDoesNotMoveOnReadAndStopsPastTheEnd) {
  testServer().exec("INSERT INTO book (Did, BookName) VALUES (1,'a'),(2,'b'),(3,'c')");
  ResultHandle r = select(base, db, "select Did, BookName from book order by Did"_gbk);
  ASSERT_NE(r, 0);
  EXPECT_EQ(dbFieldCount(base, r), 2);
  EXPECT_EQ(dbRowCount(base, r), 3u);
  Text a, b;
  ASSERT_TRUE(readText(base, r, 1, a));
  ASSERT_TRUE(readText(base, r, 1, b));
  EXPECT_EQ(a, "a"_gbk);
  EXPECT_EQ(b, "a"_gbk);
  std::vector<Text> seen;
  for (int i = 0; i < 3; ++i) {
    Text v;
    ASSERT_TRUE(readText(base, r, 1, v));
    seen.push_back(v);
    EXPECT_TRUE(dbNextRow(base, r));
  }
  EXPECT_EQ(seen, (std::vector<Text>{"a"_gbk, "b"_gbk, "c"_gbk}));
  Text past;
  ASSERT_TRUE(readText(base, r, 1, past));
  EXPECT_EQ(past, "c"_gbk);  // past the end reads the last row, and does not move
  EXPECT_FALSE(dbNextRow(base, r));
  ASSERT_TRUE(readText(base, r, 0, past));
  EXPECT_EQ(past, "3"_gbk);
  dbFreeResult(base, r);
}

// A value is read as it is stored: NULL apart from the empty text, every byte after a zero
// byte kept (a value cut there would be stored cut by the next save).
TEST_F(DbTest, NullReadsAsNoneAndZeroBytesAreKept) {
  testServer().exec("INSERT INTO book (Did, BookName, Author) VALUES (1, NULL, 'ab\\0cd')");
  ResultHandle r = select(base, db, "select BookName, Author from book"_gbk);
  std::optional<Text> v = "previous"_gbk;
  EXPECT_TRUE(dbReadValue(base, r, 0, v));
  EXPECT_EQ(v, std::nullopt);
  EXPECT_TRUE(dbReadValue(base, r, 1, v));
  EXPECT_EQ(v, Text::fromGbk(std::string("ab\0cd", 5)));
  dbFreeResult(base, r);
}

// Values read a row after another in one pass: each as dbReadValue reads it (NULL apart from
// '', zero bytes kept), from the cursor, no more rows than asked, and the cursor left past the
// last row read.
TEST_F(DbTest, ValuesReadInOnePassAreEachAsStoredFromTheCursorOn) {
  testServer().exec(
      "INSERT INTO book (Did, BookName, Author) VALUES (1, NULL, ''), (2, 'ab\\0cd', 'x'), "
      "(3, 'c', NULL)");
  ResultHandle r = select(base, db, "select BookName, Author from book order by Did"_gbk);
  ASSERT_NE(r, 0);
  ValueBlock values;
  EXPECT_EQ(dbReadValues(base, r, 2, values), 2);
  const std::vector<std::optional<Text>> firstTwo = {
      std::nullopt, Text(), Text::fromGbk(std::string("ab\0cd", 5)), "x"_gbk};
  EXPECT_EQ(textsOf(values), firstTwo);
  Text third;
  ASSERT_TRUE(readText(base, r, 0, third));
  EXPECT_EQ(third, "c"_gbk);
  // A short result: the rows there are, after those already in the block.
  EXPECT_EQ(dbReadValues(base, r, 5, values), 1);
  std::vector<std::optional<Text>> all = firstTwo;
  all.insert(all.end(), {"c"_gbk, std::nullopt});
  EXPECT_EQ(textsOf(values), all);
  EXPECT_EQ(dbReadValues(base, r, 5, values), 0);
  EXPECT_EQ(dbReadValues(base, 0, 5, values), 0);
  EXPECT_EQ(textsOf(values), all);
  dbFreeResult(base, r);
}

TEST_F(DbTest, ReadsThatCannotBeMadeLeaveTheDestination) {
  testServer().exec("INSERT INTO book (Did) VALUES (7)");
  ResultHandle empty = select(base, db, "select * from book where Did = 0"_gbk);
  ResultHandle one = select(base, db, "select * from book"_gbk);
  ASSERT_NE(empty, 0);
  EXPECT_EQ(dbRowCount(base, empty), 0u);
  EXPECT_FALSE(dbNextRow(base, empty));
  struct Case {
    ResultHandle result;
    int column;
  } cases[] = {{empty, 0}, {one, -1}, {one, 16}, {one, 1000}, {0, 0}, {12345, 0}, {-3, 0}};
  for (const auto& c : cases) {
    std::optional<Text> v = "kept"_gbk;
    EXPECT_FALSE(dbReadValue(base, c.result, c.column, v)) << c.result << "/" << c.column;
    EXPECT_EQ(v, "kept"_gbk);
  }
  dbFreeResult(base, empty);
  dbFreeResult(base, one);
}

TEST_F(DbTest, StatementsWithoutResultSetStoreNothing) {
  testServer().exec("INSERT INTO book (Did) VALUES (1)");
  struct Case {
    const char* sql;
    bool ok;
  } cases[] = {{"update book set QQ = '1' where Did = 1", true},
               {"DELETE FROM book where Did= '2'", true},
               {"select * from no_such_table", false},
               {"select * fromm book", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(dbExecute(base, db, Text::ascii(c.sql)).ran, c.ok) << c.sql;
    EXPECT_EQ(dbStoreResult(base, db), 0) << c.sql;
  }
}

// A drained result is read to its end and freed: a handle for a result, 0 for none, and the
// connection takes the next statement at once.
TEST_F(DbTest, DrainedResultsYieldAHandleAndKeepNoRow) {
  std::string values;
  for (int did = 1; did <= 3000; ++did)
    values += (did > 1 ? ",(" : "(") + std::to_string(did) + ")";
  testServer().exec("INSERT INTO book (Did) VALUES " + values);
  struct Case {
    const char* sql;
    bool result;
  } cases[] = {{"select Did from book", true},
               {"select Did from book where Did < 0", true},
               {"select * from no_such_table", false},
               {"update book set QQ = '1' where Did = 1", false}};
  ResultHandle last = 0;
  for (const auto& c : cases) {
    dbExecute(base, db, Text::ascii(c.sql));
    const ResultHandle h = dbDrainResult(base, db);
    if (c.result) {
      EXPECT_NE(h, 0) << c.sql;
      EXPECT_NE(h, last) << c.sql;
      last = h;
    } else {
      EXPECT_EQ(h, 0) << c.sql;
    }
    EXPECT_EQ(dbRowCount(base, h), 0u) << c.sql;  // nothing kept under it
    dbFreeResult(base, h);
    ResultHandle count = select(base, db, "select count(*) from book"_gbk);
    Text n;
    EXPECT_TRUE(readText(base, count, 0, n)) << c.sql;
    EXPECT_EQ(n, "3000"_gbk) << c.sql;
    dbFreeResult(base, count);
  }
  EXPECT_EQ(dbDrainResult(base, 0), 0);
}

TEST_F(DbTest, NoConnectionDoesNothing) {
  for (int handle : {0, -1, 999999}) {
    EXPECT_FALSE(dbExecute(base, handle, "select 1"_gbk));
    EXPECT_EQ(dbStoreResult(base, handle), 0);
  }
  EXPECT_EQ(dbFieldCount(base, 0), 0);
  EXPECT_EQ(dbRowCount(base, 0), 0u);
  EXPECT_FALSE(dbNextRow(base, 0));
  dbFreeResult(base, 0);
  dbFreeResult(base, 424242);
}

TEST_F(DbTest, RefusedConnectionsYieldZero) {
  struct Case {
    Text host, user, password, database;
  } cases[] = {
      {"no-such-host.invalid"_gbk, kUser, kPassword, kName},
      {kHost, kUser, "wrong"_gbk, kName},
      {kHost, "nobody"_gbk, kPassword, kName},
      {kHost, kUser, kPassword, "no_such_db"_gbk},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dbConnect(base, c.host, c.user, c.password, c.database), 0) << c.host << c.user;
}

TEST_F(DbTest, ConnectionWorksInTheServersCharacterSetOverTcp) {
  ResultHandle r =
      select(base, db,
             "select @@character_set_client, @@character_set_connection, "
             "@@character_set_results, (select host from information_schema.processlist "
             "where id = connection_id())"_gbk);
  Text client, connection, results, host;
  readText(base, r, 0, client);
  readText(base, r, 1, connection);
  readText(base, r, 2, results);
  readText(base, r, 3, host);
  EXPECT_EQ(client, "gbk"_gbk);
  EXPECT_EQ(connection, "gbk"_gbk);
  EXPECT_EQ(results, "gbk"_gbk);
  EXPECT_EQ(host.substr(0, 10), "127.0.0.1:"_gbk) << host;  // TCP, not the socket
  dbFreeResult(base, r);
}

// Every value goes in through dbEscape: it is either stored as exactly its bytes or refused by
// the server (bytes that are not GBK), and a hostile value matches only itself.
TEST_F(DbTest, EscapedValuesKeepTheirBytesAndMatchOnlyThemselves) {
  struct Case {
    Text value;
    bool validGbk;
  } cases[] = {
      {gbk("数据库原理"), true},
      {kGbkWithBackslash, true},
      {"\xBF\x27 or 1=1 -- "_gbk, false},  // BF 27: a lead byte, then a quote
      {"\xBF\x5C"_gbk, true},
      {"it's"_gbk, true},
      {"back\\slash\\"_gbk, true},
      {"' or '1'='1"_gbk, true},
      {"x'; DELETE FROM book; --"_gbk, true},
      {"\"double\" \n new line \r\n \x1a end"_gbk, true},
      {"%_"_gbk, true},
      {gbk("港澳台繁體") + "\\"_gbk, true},
      {"\x81'\x81\\"_gbk, false},
  };
  testServer().exec("INSERT INTO book (Did, BookName) VALUES (1000, 'bystander')");
  int did = 0;
  int stored = 1;
  for (const auto& c : cases) {
    ++did;
    SCOPED_TRACE(did);
    const Text sql = "INSERT INTO book (Did, BookName) VALUES ("_gbk +
                     Text::ascii(std::to_string(did)) + ", '"_gbk + dbEscape(base, db, c.value) +
                     "')"_gbk;
    EXPECT_EQ(dbExecute(base, db, sql).ran, c.validGbk);
    if (c.validGbk) {
      ++stored;
      EXPECT_EQ(testServer().value("select BookName from book where Did = " + std::to_string(did)),
                c.value.bytes());
    }
    ResultHandle r = select(base, db,
                            "select Did, BookName from book where BookName = '"_gbk +
                                dbEscape(base, db, c.value) + "'"_gbk);
    ASSERT_NE(r, 0);
    ASSERT_EQ(dbRowCount(base, r), c.validGbk ? 1u : 0u);
    if (c.validGbk) {
      Text read;
      readText(base, r, 1, read);
      EXPECT_EQ(read, c.value);
      readText(base, r, 0, read);
      EXPECT_EQ(read, Text::ascii(std::to_string(did)));
    }
    dbFreeResult(base, r);
  }
  EXPECT_EQ(testServer().value("select count(*) from book"), std::to_string(stored));
  EXPECT_EQ(testServer().value("select BookName from book where Did = 1000"), "bystander");
}

TEST_F(DbTest, LikePatternKeepsBackslashLiteralAndWildcardsLive) {
  testServer().exec(
      "INSERT INTO book (Did, ISBN) VALUES (1, 'a\\\\b'), (2, 'ab'), (3, 'a%b'), (4, 'axb')");
  testServer().exec("INSERT INTO book (Did, ISBN) VALUES (5, X'D05C')");
  struct Case {
    Text filter;
    const char* dids;
  } cases[] = {{"a\\b"_gbk, "1"},     {"a%b"_gbk, "1,2,3,4"}, {"a_b"_gbk, "1,3,4"},
               {"\xD0\x5C"_gbk, "5"}, {"\\"_gbk, "1"},        {"'"_gbk, ""}};
  for (const auto& c : cases) {
    ResultHandle r = select(base, db,
                            "select Did from book where ISBN like '%"_gbk +
                                dbEscape(base, db, c.filter, true) + "%' order by Did"_gbk);
    Text dids;
    for (uint64_t i = 0; i < dbRowCount(base, r); ++i) {
      Text v;
      readText(base, r, 0, v);
      dids += (dids.empty() ? ""_gbk : ","_gbk) + v;
      dbNextRow(base, r);
    }
    EXPECT_EQ(dids, Text::ascii(c.dids)) << c.filter;
    dbFreeResult(base, r);
  }
}

TEST_F(DbTest, ReconnectsAfterTheServerDropsTheConnection) {
  testServer().exec("INSERT INTO book (Did, BookName) VALUES (1, 'x')");
  int handleBefore = db;
  // The test's own session: an ended test's threads of the same account may still be leaving.
  const ResultHandle session = select(base, db, "select connection_id()"_gbk);
  Text id;
  ASSERT_TRUE(readText(base, session, 0, id));
  dbFreeResult(base, session);
  ASSERT_TRUE(testServer().exec("KILL " + id.bytes()));
  Text title = gbk("重连后的书名") + kGbkWithBackslash;
  // The first statement after the drop may be the one that finds out; by the second the
  // connection is back. Either way nothing else is needed from the caller.
  bool done = dbExecute(base, db,
                        "update book set BookName = '"_gbk + dbEscape(base, db, title) +
                            "' where Did = 1"_gbk) ||
              dbExecute(base, db,
                        "update book set BookName = '"_gbk + dbEscape(base, db, title) +
                            "' where Did = 1"_gbk);
  EXPECT_TRUE(done);
  EXPECT_EQ(db, handleBefore);
  EXPECT_EQ(testServer().value("select BookName from book where Did = 1"), title.bytes());
  ResultHandle r = select(base, db, "select @@character_set_client, @@character_set_results"_gbk);
  Text cs;
  readText(base, r, 0, cs);
  EXPECT_EQ(cs, "gbk"_gbk);
  readText(base, r, 1, cs);
  EXPECT_EQ(cs, "gbk"_gbk);
  dbFreeResult(base, r);
}

// Whatever the server's init_connect does to the session's names, the connection, and each
// reconnect (which runs init_connect again), reads statements in gbk, the set that escaping
// writes them in. BF 5C 27 shows the difference: for gbk BF 5C is one character and the
// quote gets a backslash; for latin1 or utf8mb4 that backslash would be eaten instead.
TEST_F(DbTest, InitConnectCannotChangeTheNamesStatementsAreReadIn) {
  struct Restore {
    ~Restore() { testServer().exec("SET GLOBAL init_connect = ''"); }
  } restore;
  testServer().exec("INSERT INTO book (Did, BookName) VALUES (1000, 'bystander')");
  const Text values[] = {"\xBF\\' or 1=1 -- "_gbk, gbk("誠") + "\\'; DELETE FROM book; -- "_gbk};
  int did = 0;
  for (const char* init : {"SET NAMES latin1", "SET NAMES utf8mb4",
                           "SET character_set_client = big5, character_set_connection = latin1"}) {
    SCOPED_TRACE(init);
    ASSERT_TRUE(testServer().exec(std::string("SET GLOBAL init_connect = '") + init + "'"));
    const int c = connectAccount(base);
    ASSERT_NE(c, 0);
    for (const char* when : {"connected", "reconnected"}) {
      SCOPED_TRACE(when);
      EXPECT_EQ(sessionNames(base, c), (std::vector<Text>{"gbk"_gbk, "gbk"_gbk}));
      for (const Text& v : values) {
        const Text id = Text::ascii(std::to_string(++did));
        ASSERT_TRUE(dbExecute(base, c,
                              "INSERT INTO book (Did, BookName) VALUES ("_gbk + id + ", '"_gbk +
                                  dbEscape(base, c, v) + "')"_gbk));
        ASSERT_TRUE(dbExecute(base, c,
                              "update book set Author = '"_gbk + dbEscape(base, c, v) +
                                  "' where Did = '"_gbk + dbEscape(base, c, id) + "'"_gbk));
        EXPECT_EQ(dbMatchedRows(base, c), 1u);
        EXPECT_EQ(testServer().value("select concat(BookName, '|', Author) from book where Did = " +
                                     id.bytes()),
                  (v + "|"_gbk + v).bytes());
      }
      EXPECT_EQ(testServer().value("select count(*) from book"), std::to_string(did + 1));
      EXPECT_EQ(testServer().value("select BookName from book where Did = 1000"), "bystander");
      // The server ends the session; the next statements make it again.
      ResultHandle r = select(base, c, "select connection_id()"_gbk);
      Text session;
      readText(base, r, 0, session);
      dbFreeResult(base, r);
      ASSERT_TRUE(testServer().exec("KILL " + session.bytes()));
      dbExecute(base, c, "do 1"_gbk);
    }
  }
}

// A lock wait, and any statement, ends on the server before the client's read time-out gives
// up on its reply, in every session: the first, and one made again after the server ended it.
TEST_F(DbTest, EverySessionEndsItsWaitsBeforeTheReadTimeOut) {
  const int c = connectAccount(base);
  ASSERT_NE(c, 0);
  for (const char* when : {"connected", "reconnected"}) {
    SCOPED_TRACE(when);
    ResultHandle r =
        select(base, c,
               "select @@innodb_lock_wait_timeout, @@lock_wait_timeout, @@max_statement_time, "
               "connection_id()"_gbk);
    ASSERT_EQ(dbFieldCount(base, r), 4);
    Text values[4];
    for (int k = 0; k < 4; ++k) readText(base, r, k, values[k]);
    dbFreeResult(base, r);
    EXPECT_LT(std::stod(values[0].bytes()), kDbReadTimeout);
    EXPECT_LT(std::stod(values[1].bytes()), kDbReadTimeout);
    EXPECT_GT(std::stod(values[2].bytes()), std::stod(values[0].bytes()));
    EXPECT_LT(std::stod(values[2].bytes()), kDbReadTimeout);
    ASSERT_TRUE(testServer().exec("KILL " + values[3].bytes()));
    dbExecute(base, c, "do 1"_gbk);
  }
}

TEST_F(DbTest, FreedResultsDoNotGrowMemory) {
  testServer().exec("INSERT INTO book (Did, Introduction) VALUES (1, REPEAT('x', 4000))");
  auto cycle = [&] {
    ResultHandle r = select(base, db, "select * from book"_gbk);
    Text v;
    readText(base, r, 9, v);
    dbNextRow(base, r);
    dbFreeResult(base, r);
  };
  for (int i = 0; i < 200; ++i) cycle();
  const size_t before = heapInUse();
  ASSERT_GT(before, 0u);  // a count that reads 0 would prove nothing
  for (int i = 0; i < 3000; ++i) cycle();
  const size_t after = heapInUse();
  EXPECT_LT(after, before + 256 * 1024) << before << " -> " << after;
}

// A Database's end closes every connection made through it, on the server too, and frees the
// results it still holds; another Database's connection, under the same handle number, goes on.
TEST_F(DbTest, ADatabasesEndClosesItsConnectionsAndFreesItsResults) {
  const std::size_t before = heapInUse();
  std::string threads;
  {
    Database own;
    for (int i = 0; i < 2; ++i) {
      const int c = connectAccount(own);
      ASSERT_NE(c, 0);
      const ResultHandle id = select(own, c, "select connection_id()"_gbk);
      Text thread;
      ASSERT_TRUE(readText(own, id, 0, thread));
      dbFreeResult(own, id);
      threads += (threads.empty() ? "" : ",") + thread.bytes();
      // Results left stored, 2 MB a connection, that only the Database's end gives back.
      for (int k = 0; k < 4; ++k) ASSERT_NE(select(own, c, "select repeat('x', 500000)"_gbk), 0);
    }
    ASSERT_GT(heapInUse(), before + 3 * 1024 * 1024);
  }
  EXPECT_LT(heapInUse(), before + 512 * 1024);
  // The server ends a thread just after its client quits; nothing else would end these.
  const std::string alive =
      "select count(*) from information_schema.processlist where id in (" + threads + ")";
  std::string left = testServer().value(alive);
  for (int i = 0; i < 100 && left != "0"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    left = testServer().value(alive);
  }
  EXPECT_EQ(left, "0") << threads;
  EXPECT_TRUE(dbExecute(base, db, "do 1"_gbk));
}

}  // namespace

// A server without wsrep hears one question about it per connection and nothing else of a
// cluster: asking for synced reads sends nothing, and a statement goes out as it is.
TEST_F(DbTest, ASingleServerHearsNoClusterStatement) {
  const std::size_t mark = testServer().logMark();
  const int own = connectAccount(base);
  ASSERT_NE(own, 0);
  EXPECT_FALSE(dbOnCluster(base, own));
  EXPECT_TRUE(dbSyncReads(base, own, true));
  dbFreeResult(base, select(base, own, "select count(*) from book"_gbk));
  EXPECT_TRUE(dbSyncReads(base, own, false));
  std::vector<std::string> asked;
  bool sent = false;
  for (const std::string& q : testServer().queriesSince(mark)) {
    if (q.find("wsrep") != std::string::npos) asked.push_back(q);
    sent = sent || q == "select count(*) from book";
  }
  EXPECT_EQ(asked, std::vector<std::string>{"SHOW VARIABLES LIKE 'wsrep_on'"});
  EXPECT_TRUE(sent);
}
