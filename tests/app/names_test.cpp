// A server whose default character set, utf8mb4, is the one the client library announces in
// its handshake, and whose init_connect sets the session's names to utf8mb4 again after the
// program has chosen gbk, the set of `book`. A client that escapes in one set for a session
// that reads another lets a value such as BF 27 out of its quotes: the escaper puts a
// backslash before the quote, and the server takes BF 5C for one GBK character. Every
// statement the window builds must keep its shape and change no other row, on the first
// connection and after a reconnect, when init_connect has run again.
#include <functional>

#include "app/settings.h"
#include "browser/grid.h"
#include "browser/paging.h"
#include "core/db/db.h"
#include "session_support.h"
#include "statement_reader.h"
#include "support/db_read.h"
#include "support/gbk_bytes.h"
#include "support/operator_driver.h"
#include "support/record_fixture.h"
#include "toolkit/clock.h"
#include "toolkit/toolkit.h"

namespace {

// A GBK lead byte before a quote or a backslash, and half a UTF-8 character before a quote.
// None has leading digits, so as a key none names a record.
const Text kHostile[] = {
    "\xBF' or 1=1 -- "_gbk, "\xBF' or '1'='1"_gbk, "\xD5'; DELETE FROM book; -- "_gbk,
    "\xBF\\' or 1=1 #"_gbk, "\x81\\"_gbk,          "x\xE4\xB8' or 1=1 -- "_gbk,
};

constexpr int kTarget = 50;

// A record in ASCII, which any session carries unchanged.
Record asciiRecord(int did) {
  Record r;
  for (int k = 0; k < 16; ++k)
    r[k] = Text::ascii(std::string(kRowLayout[k].sql) + "-" + std::to_string(did));
  r[DidColumn] = Text::ascii(std::to_string(did));
  r[AuditStateColumn] = "new"_gbk;
  return r;
}

class NamesTest : public AppTest {
 protected:
  // Set before the first connection of the process; root sessions skip init_connect, the
  // account's do not.
  static void SetUpTestSuite() {
    ASSERT_TRUE(testServer().exec("SET GLOBAL init_connect = 'SET NAMES utf8mb4'"));
  }
  static void TearDownTestSuite() { testServer().exec("SET GLOBAL init_connect = ''"); }

  void SetUp() override {
    AppTest::SetUp();
    if (HasFatalFailure()) return;
    // Values a case typed and could not save are dropped when the next one moves on.
    leaveAnswer = IdNo;
    desk.listed.currentPage = 0;
    for (int did = 1; did <= 5; ++did) insertRecord(asciiRecord(did));
    insertRecord(asciiRecord(kTarget));
    desk.window.setClockSeam([] { return LocalTime{2019, 7, 4, 6, 7, 8}; });
  }
  void TearDown() override {
    desk.window.setClockSeam(nullptr);
    AppTest::TearDown();
  }

  // The names of the session that desk.DbHandle's statements reach.
  std::vector<Text> sessionNames() {
    dbExecute(desk.db, desk.DbHandle,
              "select @@character_set_client, @@character_set_connection"_gbk);
    const ResultHandle r = dbStoreResult(desk.db, desk.DbHandle);
    Text client, connection;
    readText(desk.db, r, 0, client);
    readText(desk.db, r, 1, connection);
    dbFreeResult(desk.db, r);
    return {client, connection};
  }

  // Ends the account's session from the server side, as an idle time-out does.
  void dropConnection() {
    const std::string id =
        server().value(std::string("select id from information_schema.processlist where user = '") +
                       BOOKAUDIT_DB_USER + "'");
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(server().exec("KILL " + id));
  }

  // Each hostile value through the filters and, as the key, through the change actions.
  void sendEveryStatement() {
    const Table before = snapshotBook();
    for (const Text& v : kHostile) {
      SCOPED_TRACE(testing::PrintToString(v));
      // The search, each filter in turn.
      const char* const filters[] = {"编辑框1", "组合框4", "编辑框18"};
      for (std::size_t f = 0; f < 3; ++f) {
        for (const char* box : filters) desk.window.setControlText(box, Text());
        desk.window.setControlText(filters[f], v);
        const std::size_t mark = server().logMark();
        op::click("按钮1");
        const auto q = server().queriesSince(mark);
        ASSERT_EQ(q.size(), 1u) << filters[f];
        const auto values = parseStatement(q[0], kSearchShape, Lexer::Gbk);
        ASSERT_TRUE(values) << "altered statement: " << q[0];
        EXPECT_EQ(filterOf(values->at(f), Lexer::Gbk), v);
        EXPECT_EQ(desk.window.gridRowCount(kGrid), 0)
            << "no record holds the text, yet some were listed";
      }

      // The page filter.
      desk.window.setControlText("编辑框1", v);
      std::size_t mark = server().logMark();
      op::click("下一页");
      op::click("首页");
      auto q = server().queriesSince(mark);
      ASSERT_EQ(q.size(), 2u);
      for (int page : {1, 0}) {
        const auto values = parseStatement(q[1 - page], pageShape(page), Lexer::Gbk);
        ASSERT_TRUE(values) << "altered statement: " << q[1 - page];
        EXPECT_EQ(filterOf(values->at(0), Lexer::Gbk), v);
      }
      EXPECT_EQ(desk.window.gridRowCount(kGrid), 0);

      // The update, with the value in a field.
      showInGrid(desk, {asciiRecord(kTarget)});
      desk.window.setControlText("编辑框2", v);
      mark = server().logMark();
      op::click("按钮2");
      q = withoutGuard(server().queriesSince(mark));
      ASSERT_EQ(q.size(), 1u);
      auto values = parseStatement(q[0], updateShape({BookNameColumn}), Lexer::Gbk);
      ASSERT_TRUE(values) << "altered statement: " << q[0];
      EXPECT_EQ(values->at(0), v);
      EXPECT_EQ(values->back(), Text::ascii(std::to_string(kTarget)));
      boxes.clear();
      Table after = snapshotBook();
      after[kTarget][BookNameColumn] =
          before.at(kTarget)[BookNameColumn];  // the one field it may set
      EXPECT_EQ(after, before);

      // The three change actions, with the value as the key. The update and the audit pick
      // first read the fields they write, locked, by the key, find nothing and roll back.
      const std::vector<std::string> lockedTitle = {"select BookName from book where Did= '",
                                                    "' for update"};
      const std::vector<std::string> lockedAudit = {"select Auditing,Date from book where Did= '",
                                                    "' for update"};
      const struct {
        const char* name;
        const std::vector<std::string>* shape;
        std::function<void()> act;
        std::size_t statements;
        std::size_t keyed;  // the statement that carries the key
      } actions[] = {
          {"update", &lockedTitle,
           [&] {
             desk.window.setControlText("编辑框2", "changed"_gbk);
             op::click("按钮2");
             // Not saved: put back, so the next record is shown without a question.
             desk.window.setControlText("编辑框2", asciiRecord(kTarget)[BookNameColumn]);
           },
           3, 1},
          {"audit", &lockedAudit, [] { op::pick("组合框3", 3); }, 3, 1},
          {"delete", &kSnapshotShape, [] { op::click("按钮3"); }, 3, 0},
      };
      for (const auto& a : actions) {
        SCOPED_TRACE(a.name);
        server().exec("DELETE FROM book WHERE Did = " + std::to_string(kTarget));
        insertRecord(asciiRecord(kTarget));
        Record shown = asciiRecord(kTarget);
        shown[DidColumn] = v;
        showInGrid(desk, {shown});
        answers = {IdYes};
        mark = server().logMark();
        a.act();
        q = server().queriesSince(mark);
        // The delete reads the record, deletes it, and its search follows.
        ASSERT_EQ(q.size(), a.statements);
        values = parseStatement(q[a.keyed], *a.shape, Lexer::Gbk);
        ASSERT_TRUE(values) << "altered statement: " << q[a.keyed];
        EXPECT_EQ(values->back(), v);
        if (a.shape == &kSnapshotShape) {
          values = parseStatement(q[1], kDeleteShape, Lexer::Gbk);
          ASSERT_TRUE(values) << "altered statement: " << q[1];
          EXPECT_EQ(values->back(), v);
        }
        EXPECT_EQ(snapshotBook(), before) << "the key named no record, yet the table changed";
        EXPECT_FALSE(boxes.empty());  // refused or found nothing: either way the operator hears
        boxes.clear();
        answers.clear();
      }
    }
  }
};

TEST_F(NamesTest, StatementsKeepTheirShapeOnTheFirstConnectionAndAfterAReconnect) {
  EXPECT_EQ(sessionNames(), (std::vector<Text>{"gbk"_gbk, "gbk"_gbk}));
  sendEveryStatement();

  dropConnection();
  // The first statement after the drop may be the one that finds out; by the second the
  // connection is made again, and init_connect has run again.
  sessionNames();
  EXPECT_EQ(sessionNames(), (std::vector<Text>{"gbk"_gbk, "gbk"_gbk}));
  sendEveryStatement();
}

}  // namespace
