// The team's memory on the real window: each change through the program writes its events in
// its own transaction (and is undone when they cannot be written), four eyes on an approval,
// and the reason for a rejection. A second connection, under an account of its own, is the
// other operator.
#include <QApplication>
#include <QDialog>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/startup.h"
#include "browser/search.h"
#include "core/db/db.h"
#include "core/journal/journal.h"
#include "core/team/team_statements.h"
#include "editor/restore.h"
#include "support/operator_driver.h"
#include "support/record_fixture.h"
#include "toolkit/clock.h"
#include "toolkit/toolkit.h"

namespace {

constexpr int kAudited = 3;   // "已审核" in the audit-state list
constexpr int kRejected = 2;  // "未通过"
constexpr char kOtherPassword[] = "o7x2m9q4w1";

using Row = TestServer::Row;

// One event as the history table keeps it: action, field, old value, new value, reason.
struct Event {
  std::string action;
  std::optional<std::string> field, oldValue, newValue, reason;
  bool operator==(const Event& o) const {
    return action == o.action && field == o.field && oldValue == o.oldValue &&
           newValue == o.newValue && reason == o.reason;
  }
};

std::ostream& operator<<(std::ostream& out, const Event& e) {
  const auto v = [](const std::optional<std::string>& s) { return s ? *s : "NULL"; };
  return out << e.action << " " << v(e.field) << " " << v(e.oldValue) << " -> " << v(e.newValue)
             << " (" << v(e.reason) << ")";
}

std::string b(const char* utf8) {
  return g(utf8).bytes();
}

class TeamEventsTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    ASSERT_TRUE(server().exec("DELETE FROM book_history"));
    detectTeam(desk);
    ASSERT_TRUE(desk.team.on) << desk.team.whyOff.bytes();
    desk.team.settings.rejectReasons = {g("重复上传"), g("ISBN 错误")};
    record = sampleRecord(21);
    insertRecord(record);
    showInGrid(desk, {record});
    desk.window.setClockSeam([] { return LocalTime{2016, 3, 4, 5, 6, 7}; });
  }
  void TearDown() override {
    if (!server().value("SHOW TABLES LIKE 'book_history_away'").empty())
      server().exec("RENAME TABLE book_history_away TO book_history");
    AppTest::TearDown();
  }

  // The record's events since the mark, oldest first.
  std::vector<Event> eventsAfter(const std::string& sinceId) {
    std::vector<Event> events;
    for (const Row& r : server().rows("SELECT Action, Field, OldValue, NewValue, Reason FROM "
                                      "book_history WHERE Did = 21 AND Id > " +
                                      sinceId + " ORDER BY Id"))
      events.push_back({r[0].value_or(""), r[1], r[2], r[3], r[4]});
    return events;
  }
  std::string lastId() { return server().value("SELECT COALESCE(MAX(Id), 0) FROM book_history"); }

  Record record;
};

// Whether every statement since the mark that tells the server's triggers the kind of a change
// (or, from a program that writes the history itself, every INSERT into it) lies in a
// transaction that also holds a change of `book` and ends in COMMIT; and whether the kind is
// cleared again before the transaction ends. Changes that failed (`committed` false) end in a
// ROLLBACK instead.
::testing::AssertionResult eventsInsideTheirChange(const std::vector<std::string>& seen,
                                                   bool committed = true) {
  std::size_t begun = seen.size();
  bool changed = false, event = false, told = false;
  for (std::size_t k = 0; k < seen.size(); ++k) {
    std::string s = seen[k];
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (s == "start transaction") begun = k, changed = event = told = false;
    const bool tells = s.rfind("set @bookaudit_action = '", 0) == 0;
    const bool isEvent = tells || s.rfind("insert into book_history", 0) == 0;
    if (isEvent && begun == seen.size())
      return ::testing::AssertionFailure() << "event outside a transaction: " << s;
    event = event || isEvent;
    told = (told || tells) && s.rfind("set @bookaudit_action = null", 0) != 0;
    changed = changed || s.rfind("update book ", 0) == 0 || s.rfind("delete from book ", 0) == 0 ||
              s.rfind("insert into book ", 0) == 0;
    if (s == "commit" || s == "rollback") {
      if (committed && event && (!changed || s != "commit"))
        return ::testing::AssertionFailure() << "event without its change, ended by " << s;
      if (told) return ::testing::AssertionFailure() << "the kind outlives its change: " << s;
      begun = seen.size();
    }
  }
  return ::testing::AssertionSuccess();
}

// Every column of the record, as the server's triggers keep a delete (old values) or a restore
// (new values).
std::vector<Event> wholeRecord(const char* action, const Record& r, bool old) {
  std::vector<Event> events;
  for (const RecordColumnName& c : kRowLayout) {
    const std::optional<std::string> value = r[c.column].bytes();
    events.push_back(
        {action, c.sql, old ? value : std::nullopt, old ? std::nullopt : value, std::nullopt});
  }
  return events;
}

// Each change made through the window writes exactly its events, in its own transaction.
TEST_F(TeamEventsTest, EachChangeWritesExactlyItsEventsInItsTransaction) {
  ASSERT_EQ(desk.team.writer, HistoryWriter::Server);
  const std::string title = record[BookNameColumn].bytes(), author = record[AuthorColumn].bytes();
  // The record as the save and the stamp leave it, which the delete keeps and the restore puts
  // back.
  Record stamped = record;
  stamped[BookNameColumn] = g("改过的书名");
  stamped[AuthorColumn] = g("另一位作者");
  stamped[AuditStateColumn] = g("已审核");
  stamped[AuditDateColumn] = "2016-03-04 5:6:7"_gbk;
  const std::string first = lastId();
  const struct {
    const char* name;
    std::function<void()> act;
    std::vector<Event> events;
    bool gone;  // the record is no longer in the table afterwards
  } cases[] = {
      {"save of two fields",
       [] {
         op::typeOver("编辑框2", "改过的书名");
         op::typeOver("编辑框3", "另一位作者");
         op::click("按钮2");
       },
       {{"edit", "BookName", title, b("改过的书名"), std::nullopt},
        {"edit", "Author", author, b("另一位作者"), std::nullopt}},
       false},
      {"audit stamp",
       [] { op::pick("组合框3", kAudited); },
       {{"stamp", "Auditing", b("未审核"), b("已审核"), std::nullopt},
        {"stamp", "Date", record[AuditDateColumn].bytes(), "2016-03-04 5:6:7", std::nullopt}},
       false},
      {"delete",
       [this] {
         answers = {IdYes};
         op::click("按钮3");
       },
       wholeRecord("delete", stamped, true), true},
      {"restore",
       [this] {
         answers = {IdYes};
         restoreRecord(desk);
       },
       wholeRecord("restore", stamped, false), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string since = lastId();
    const std::size_t mark = server().logMark();
    c.act();
    boxes.clear();
    EXPECT_EQ(eventsAfter(since), c.events);
    // One time for all of a change's events: a save of two fields is one save.
    EXPECT_EQ(server().value("SELECT COUNT(DISTINCT At) FROM book_history WHERE Id > " + since),
              "1");
    EXPECT_TRUE(eventsInsideTheirChange(server().queriesSince(mark)));
    EXPECT_EQ(recordExists("21"), !c.gone);
  }
  // Each event's operator and node are the server's word: the window's account as the server
  // authenticated its session (user@host of the client), and the server's own name.
  ASSERT_TRUE(dbExecute(desk.db, desk.DbHandle, Text::ascii("SELECT USER()")));
  const ResultHandle r = dbStoreResult(desk.db, desk.DbHandle);
  std::optional<Text> session;
  ASSERT_TRUE(dbReadValue(desk.db, r, 0, session) && session);
  dbFreeResult(desk.db, r);
  EXPECT_EQ(session->bytes().rfind(std::string(BOOKAUDIT_DB_USER) + "@", 0), 0u);
  EXPECT_EQ(server().value("SELECT COUNT(*) FROM book_history WHERE Id > " + first +
                           " AND (Operator <> " + hexLiteral(*session) + " OR Node <> @@hostname)"),
            "0");
}

// An account of the test's own with the rights on the tables that `grants` names
// ("SELECT, INSERT ON book_history", ...), each statement apart.
void makeAccount(const char* user, const std::vector<std::string>& grants) {
  testServer().exec(std::string("DROP USER IF EXISTS '") + user + "'@'%'");
  ASSERT_TRUE(testServer().exec(std::string("CREATE USER '") + user + "'@'%' IDENTIFIED BY '" +
                                kOtherPassword + "'"));
  for (const std::string& g : grants) {
    const std::size_t on = g.find(" ON ");
    ASSERT_TRUE(testServer().exec("GRANT " + g.substr(0, on) + " ON `" + BOOKAUDIT_DB_NAME + "`." +
                                  g.substr(on + 4) + " TO '" + user + "'@'%'"));
  }
}

// An event that cannot be written undoes its change, and the operator is told so: the table
// gone under the window (the server's triggers fail, and the change with them), or, where the
// program writes the events itself (a site that ran sql/history.sql alone), an account that may
// read the history but not add to it.
TEST_F(TeamEventsTest, AnEventThatCannotBeWrittenUndoesItsChange) {
  leaveAnswer = IdNo;
  const struct {
    const char* name;
    std::function<void()> breakIt;
    const char* error;
  } ways[] = {
      {"table gone under the window",
       [] { ASSERT_TRUE(testServer().exec("RENAME TABLE book_history TO book_history_away")); },
       "1146"},
      {"INSERT not granted, the program writing the events",
       [this] {
         makeAccount("bka_reader",
                     {"ALL ON book", "SELECT ON book_history", "SELECT ON book_settings"});
         desk.DbHandle = dbConnect(desk.db, Text::ascii(BOOKAUDIT_DB_HOST), "bka_reader"_gbk,
                                   Text::ascii(kOtherPassword), Text::ascii(BOOKAUDIT_DB_NAME));
         ASSERT_NE(desk.DbHandle, 0);
         detectTeam(desk);
         ASSERT_TRUE(desk.team.on);
         desk.team.writer = HistoryWriter::Client;
       },
       "1142"},
  };
  // The record deleted by hand, past the triggers (which fail while the table is away).
  const auto deleteByHand = [] {
    const bool away = !testServer().value("SHOW TABLES LIKE 'book_history_away'").empty();
    if (away) {
      ASSERT_TRUE(testServer().exec("RENAME TABLE book_history_away TO book_history"));
    }
    ASSERT_TRUE(testServer().exec("DELETE FROM book WHERE Did = 21"));
    if (away) {
      ASSERT_TRUE(testServer().exec("RENAME TABLE book_history TO book_history_away"));
    }
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    if (!server().value("SHOW TABLES LIKE 'book_history_away'").empty()) {
      ASSERT_TRUE(server().exec("RENAME TABLE book_history_away TO book_history"));
    }
    if (!recordExists("21")) insertRecord(record);
    showInGrid(desk, {record});
    way.breakIt();
    const std::size_t mark = server().logMark();
    const std::string told = std::string("：无法写入历史表 book_history（错误号 ") + way.error +
                             "），已撤销，未作任何修改。请告知管理员。";
    const struct {
      const char* name;
      std::function<void()> act;
      std::string told;
    } cases[] = {
        {"save",
         [] {
           op::typeOver("编辑框2", "改过的书名");
           op::click("按钮2");
         },
         "更新失败" + told},
        {"audit stamp", [] { op::pick("组合框3", kAudited); }, "审核状态保存失败" + told},
        {"delete",
         [this] {
           answers = {IdYes};
           op::click("按钮3");
         },
         "删除失败" + told},
    };
    const std::size_t journaledBefore = deletedRecordCount();
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      boxes.clear();
      c.act();
      ASSERT_FALSE(boxes.empty());
      EXPECT_EQ(boxes.back().text, g(c.told.c_str()));
      EXPECT_EQ(storedRecord("21"), record);
    }
    // Nothing is left to restore from the delete that did not happen; a record deleted by hand
    // is not put back without its event either.
    EXPECT_EQ(deletedRecordCount(), journaledBefore);
    std::vector<std::string> paths;
    StoredRecord journaled;
    for (int k = 0; k < kRecordColumnCount; ++k) journaled[k] = record[k];
    ASSERT_TRUE(journalDeleted({journaled}, "2016-03-04 5:6:7"_gbk, paths));
    deleteByHand();
    boxes.clear();
    answers = {IdYes};
    restoreRecord(desk);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text,
              g("恢复失败：无法写入历史表 book_history，已撤销，记录未恢复。请告知管理员。"));
    EXPECT_FALSE(recordExists("21"));
    EXPECT_TRUE(eventsInsideTheirChange(server().queriesSince(mark), false));
  }
}

// An operator's account as a site makes it with sql/team.sql: the role's rights, and no other.
void makeOperator(const std::string& user, const std::string& host) {
  const std::string account = "'" + user + "'@'" + host + "'";
  testServer().exec("DROP USER IF EXISTS " + account);
  ASSERT_TRUE(
      testServer().exec("CREATE USER " + account + " IDENTIFIED BY '" + kOtherPassword + "'"));
  ASSERT_TRUE(testServer().exec("GRANT bookaudit_operator TO " + account));
  ASSERT_TRUE(testServer().exec("SET DEFAULT ROLE bookaudit_operator FOR " + account));
}

// Another client, as the operator would run it: the mariadb client under `user`, over the test
// server's socket (its account then is user@localhost) or over TCP (user@'%'). The server's
// error number, 0 when every statement ran.
int otherClient(const std::string& user, bool socket, const std::string& sql) {
  const std::string where =
      socket ? "--socket=" + testServer().dir() + "/sock"
             : "--protocol=TCP -h 127.0.0.1 -P " + std::to_string(testServer().port());
  int status = 0;
  const std::string out = runCommand("mariadb --no-defaults " + where + " -u " + user + " -p" +
                                         kOtherPassword + " --default-character-set=gbk " +
                                         BOOKAUDIT_DB_NAME + " -e \"" + sql + "\" 2>&1",
                                     &status);
  if (status == 0) return 0;
  const std::size_t at = out.find("ERROR ");
  return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 6);
}

// A change by another client, with whatever account, has its events; an operator's account
// may read the history but neither write an event, change one, nor call the triggers' writer.
TEST_F(TeamEventsTest, AnotherClientsChangeHasItsEventsAndNoOperatorWritesOne) {
  makeOperator("bka_op1", "%");
  const std::string since = lastId();
  ASSERT_EQ(otherClient("bka_op1", false,
                        "UPDATE book SET BookName = 'abc', Author = NULL WHERE Did = 21"),
            0);
  EXPECT_EQ(eventsAfter(since),
            (std::vector<Event>{
                {"other", "BookName", record[BookNameColumn].bytes(), "abc", std::nullopt},
                {"other", "Author", record[AuthorColumn].bytes(), std::nullopt, std::nullopt}}));
  EXPECT_EQ(server().value("SELECT COUNT(*) FROM book_history WHERE Id > " + since +
                           " AND Operator = 'bka_op1@127.0.0.1' AND Node = @@hostname"),
            "2");
  // A change of case, or of trailing blanks alone, is a change of the bytes.
  for (const char* value : {"ABC", "ABC ", "ABC  "}) {
    SCOPED_TRACE(value);
    const std::string before = lastId();
    ASSERT_EQ(otherClient("bka_op1", false,
                          std::string("UPDATE book SET BookName = '") + value + "' WHERE Did = 21"),
              0);
    const std::vector<Event> events = eventsAfter(before);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].newValue, value);
  }
  const std::string before = lastId();
  const struct {
    const char* name;
    const char* sql;
    int error;
  } refused[] = {
      {"an event written",
       "INSERT INTO book_history (Did, At, Operator, Node, Action) VALUES "
       "(21, NOW(6), 'lin@%', 'n1', 'edit')",
       1142},
      {"an event changed", "UPDATE book_history SET Operator = 'lin@%'", 1142},
      {"an event removed", "DELETE FROM book_history", 1142},
      {"the triggers' writer called",
       "SET @r = NULL; CALL book_history_event(21, 'edit', 'BookName', NULL, 'x', @r)", 1370},
      {"the site's settings changed", "UPDATE book_settings SET FourEyes = 0", 1142},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(otherClient("bka_op1", false, c.sql), c.error);
  }
  EXPECT_EQ(lastId(), before);
  EXPECT_EQ(otherClient("bka_op1", false, "SELECT COUNT(*) FROM book_history"), 0);
}

// The claims are the server's: an operator's account takes, renews and ends them only through
// the procedures, as itself, and ends or moves no one else's; it writes no claim by hand.
TEST_F(TeamEventsTest, AnOperatorChangesOnlyItsOwnClaimsAndOnlyThroughTheProcedures) {
  makeOperator("bka_op1", "%");
  makeOperator("bka_op2", "%");
  ASSERT_TRUE(server().exec("DELETE FROM book_claims"));
  ASSERT_EQ(otherClient("bka_op1", false, "CALL book_claim_take(21, 'one')"), 0);
  const auto claim = [this] {
    return server().value(
        "SELECT CONCAT(Holder, ' ', Token, ' ', Until) FROM book_claims WHERE Did = 21");
  };
  const std::string taken = claim();
  ASSERT_EQ(taken.rfind("bka_op1@127.0.0.1 one ", 0), 0u) << taken;
  const struct {
    const char* name;
    const char* sql;
    int error;
  } tries[] = {
      {"a live claim taken", "CALL book_claim_take(21, 'two')", 1062},
      {"a claim written by hand",
       "INSERT INTO book_claims VALUES (22, 'bka_op2@%', 'two', NOW(6), NOW(6) + INTERVAL 1 DAY)",
       1142},
      {"a claim moved by hand", "UPDATE book_claims SET Until = NOW(6)", 1142},
      {"a claim removed by hand", "DELETE FROM book_claims", 1142},
      {"another's claim renewed by its token", "CALL book_claim_renew(21, 'one')", 0},
      {"another's claim ended by its token", "CALL book_claim_end(21, 'one')", 0},
  };
  for (const auto& t : tries) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(otherClient("bka_op2", false, t.sql), t.error);
    EXPECT_EQ(claim(), taken);
  }
  EXPECT_EQ(otherClient("bka_op1", false, "CALL book_claim_end(21, 'one')"), 0);
  EXPECT_EQ(claim(), "");
}

// Four eyes, kept by the server: with the site's setting on, an approval by the user name
// that made the record's last content change is refused, whatever road, client or host it
// takes, naming who and when; after another user's change, or with the setting off, it is made.
TEST_F(TeamEventsTest, FourEyesRefusesApprovingOnesOwnLastContentChange) {
  // A refused approval leaves the state box edited: the next listing drops it.
  leaveAnswer = IdNo;
  makeOperator("bka_op1", "%");
  makeOperator("bka_op1", "localhost");
  makeOperator("bka_op2", "%");
  // The window is bka_op1's, over TCP: bka_op1@'%'.
  desk.DbHandle = dbConnect(desk.db, Text::ascii(BOOKAUDIT_DB_HOST), "bka_op1"_gbk,
                            Text::ascii(kOtherPassword), Text::ascii(BOOKAUDIT_DB_NAME));
  ASSERT_NE(desk.DbHandle, 0);
  // The window's own edit, saved.
  int edits = 0;
  const auto windowEdits = [this, &edits] {
    op::typeOver("编辑框2", ("窗口改的书名 " + std::to_string(++edits)).c_str());
    op::click("按钮2");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, g("更新成功"));
  };
  const auto byClient = [](const char* user, bool socket) {
    return [user, socket] {
      ASSERT_EQ(otherClient(user, socket,
                            "UPDATE book SET Download = CONCAT(Download, 'x') "
                            "WHERE Did = 21"),
                0);
    };
  };
  // The record deleted, and its journal entry edited before the window restores it.
  const auto restoresEditedEntry = [this] {
    Record edited = record;
    edited[BookNameColumn] = g("日志里改过的书名");
    StoredRecord journaled;
    for (int k = 0; k < kRecordColumnCount; ++k) journaled[k] = edited[k];
    std::vector<std::string> paths;
    ASSERT_TRUE(journalDeleted({journaled}, "2016-03-04 5:6:7"_gbk, paths));
    ASSERT_TRUE(server().exec("DELETE FROM book WHERE Did = 21"));
    answers = {IdYes};
    restoreRecord(desk);
    ASSERT_EQ(storedRecord("21")[BookNameColumn], g("日志里改过的书名"));
  };
  const auto stamp = [] { op::pick("组合框3", kAudited); };
  const auto typedAndSaved = [] {
    op::typeOver("组合框3", "已审核");
    op::press(Qt::Key_S, Qt::ControlModifier);
  };
  const struct {
    const char* name;
    bool siteRule;
    std::function<void()> change;
    std::function<void()> approve;
    const char* who;  // the account named in the refusal; nullptr: approved
  } cases[] = {
      {"own edit in the window, stamped", true, windowEdits, stamp, "bka_op1@127.0.0.1"},
      {"own edit in the window, typed and saved", true, windowEdits, typedAndSaved,
       "bka_op1@127.0.0.1"},
      {"own edit in another client, same account", true, byClient("bka_op1", false), stamp,
       "bka_op1@127.0.0.1"},
      {"own edit from another host: bka_op1@localhost", true, byClient("bka_op1", true), stamp,
       "bka_op1@localhost"},
      {"own restore of an edited journal entry", true, restoresEditedEntry, stamp,
       "bka_op1@127.0.0.1"},
      {"another user's edit after the window's", true,
       [&] {
         windowEdits();
         byClient("bka_op2", false)();
       },
       stamp, nullptr},
      {"own edit, the site's rule off", false, windowEdits, stamp, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server().exec(std::string("UPDATE book_settings SET FourEyes = ") +
                              (c.siteRule ? "1" : "0")));
    detectTeam(desk);
    ASSERT_EQ(desk.team.settings.fourEyes, c.siteRule);
    // The window asks nothing of its own first: the server's rule is what is tried.
    desk.team.settings.fourEyes = false;
    runSearch(desk);
    boxes.clear();
    c.change();
    boxes.clear();
    runSearch(desk);
    const std::string changedAt = server().value(
        "SELECT At FROM book_history WHERE Did = 21 AND Field NOT IN "
        "('Auditing', 'Date') ORDER BY Id DESC LIMIT 1");
    const Record before = storedRecord("21");
    c.approve();
    if (!c.who) {
      EXPECT_EQ(storedRecord("21")[AuditStateColumn], g("已审核"));
      for (const auto& box : boxes) ADD_FAILURE() << readableGbk(box.text);
    } else {
      EXPECT_EQ(storedRecord("21"), before);
      ASSERT_FALSE(boxes.empty());
      const std::string told = boxes.back().text.bytes();
      EXPECT_NE(told.find(b("该记录最后一次内容修改是您本人（") + c.who + b("，") + changedAt +
                          b("）所做。四眼原则下，须由另一位审核员审核通过")),
                std::string::npos)
          << told;
    }
    boxes.clear();
    ASSERT_TRUE(server().exec("UPDATE book SET Auditing = X'CEB4C9F3BACB' WHERE Did = 21"));
  }
}

// The window's own question comes first when the site's rule is on: an approval after this
// operator's own last edit is refused before anything is sent, naming who and when.
TEST_F(TeamEventsTest, TheWindowAsksFirstUnderFourEyes) {
  ASSERT_TRUE(server().exec("UPDATE book_settings SET FourEyes = 1"));
  detectTeam(desk);
  ASSERT_TRUE(desk.team.settings.fourEyes);
  op::typeOver("编辑框2", "改过的书名");
  op::click("按钮2");
  ASSERT_EQ(boxes.size(), 1u);  // 更新成功
  boxes.clear();
  const Record before = storedRecord("21");
  const std::size_t mark = server().logMark();
  op::pick("组合框3", kAudited);
  ASSERT_EQ(boxes.size(), 1u);
  const std::string told = boxes[0].text.bytes();
  EXPECT_EQ(told.rfind(
                b("审核状态未保存：该记录最后一次内容修改是您本人（") + BOOKAUDIT_DB_USER + "@", 0),
            0u)
      << told;
  // When: the event's own time.
  EXPECT_NE(told.find(server().value("SELECT MAX(At) FROM book_history WHERE Action = 'edit'")),
            std::string::npos);
  EXPECT_EQ(storedRecord("21"), before);
  EXPECT_EQ(desk.window.controlText("组合框3"), g("未审核"));
  // Only the question was asked: nothing written.
  for (const std::string& q : server().queriesSince(mark))
    EXPECT_EQ(q.rfind("SELECT Operator, At", 0), 0u) << q;
}

// A 9 MiB introduction is saved with the history on, under the server's default packet limit
// (16 MiB): its events hold the old and the new value whole, copied by the server itself.
TEST_F(TeamEventsTest, ANineMebibyteIntroductionIsSavedWithItsEvents) {
  const std::string packet = server().value("SELECT @@GLOBAL.max_allowed_packet");
  ASSERT_TRUE(server().exec("SET GLOBAL max_allowed_packet = 16777216"));
  // The test server's own limit back, however the test ends.
  const std::shared_ptr<void> restore(nullptr, [&packet](void*) {
    testServer().exec("SET GLOBAL max_allowed_packet = " + packet);
  });
  const std::string old(9 << 20, 'a');
  ASSERT_TRUE(server().exec("UPDATE book SET Introduction = REPEAT('a', " +
                            std::to_string(old.size()) + ") WHERE Did = 21"));
  // The desk's session takes the limit at its start.
  desk.DbHandle = dbConnect(desk.db, Text::ascii(BOOKAUDIT_DB_HOST), Text::ascii(BOOKAUDIT_DB_USER),
                            Text::ascii(BOOKAUDIT_DB_PASSWORD), Text::ascii(BOOKAUDIT_DB_NAME));
  ASSERT_NE(desk.DbHandle, 0);
  runSearch(desk);
  const std::string since = lastId();
  const std::string typed(9 << 20, 'b');
  desk.window.setControlText("编辑框7", Text::ascii(typed));
  op::click("按钮2");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, g("更新成功"));
  EXPECT_EQ(server().value("SELECT LENGTH(Introduction) = " + std::to_string(typed.size()) +
                           " AND Introduction = REPEAT('b', " + std::to_string(typed.size()) +
                           ") FROM book WHERE Did = 21"),
            "1");
  EXPECT_EQ(
      server().value("SELECT CONCAT(Action, ' ', Field, ' ', OldValue = REPEAT('a', " +
                     std::to_string(old.size()) + "), ' ', NewValue = REPEAT('b', " +
                     std::to_string(typed.size()) + ")) FROM book_history WHERE Id > " + since),
      "edit Introduction 1 1");
  EXPECT_EQ(server().value("SELECT COUNT(*) FROM book_history WHERE Id > " + since), "1");
}

// A state typed into 组合框3 and saved with Ctrl+S is a stamp, as a pick is: four eyes refuses
// the whole save (after the operator's own earlier edit, or with an edit in the same save) and
// sends nothing; 未通过 asks its reason; the date is stamped; an edit saved with it keeps its
// own event, before the stamp's, in the same transaction.
TEST_F(TeamEventsTest, ATypedStateSavedWithCtrlSIsAStamp) {
  const std::string title = record[BookNameColumn].bytes();
  const std::string date = record[AuditDateColumn].bytes();
  const struct {
    const char* name;
    bool ownEditFirst;           // this operator saved an edit of the title before
    const char* state;           // typed into 组合框3
    const char* titleWith;       // typed into 编辑框2 for the same save; nullptr: none
    std::optional<Text> reason;  // the answer to the reason's question
    const char* refusal;         // the start of the box that refuses; nullptr: saved
    std::vector<Event> events;
  } cases[] = {
      {"已审核 after one's own edit",
       true,
       "已审核",
       nullptr,
       std::nullopt,
       "审核状态未保存：该记录最后一次内容修改是您本人（",
       {}},
      {"已审核 with an edit in the same save",
       false,
       "已审核",
       "同时改的书名",
       std::nullopt,
       "记录未保存：本次保存既修改了该记录的内容，又把审核状态改为「已审核」。",
       {}},
      {"未通过, the reason cancelled", false, "未通过", nullptr, std::nullopt, "", {}},
      {"未通过 alone",
       false,
       "未通过",
       nullptr,
       g("重复上传"),
       nullptr,
       {{"stamp", "Auditing", b("未审核"), b("未通过"), b("重复上传")},
        {"stamp", "Date", date, "2016-03-04 5:6:7", std::nullopt}}},
      {"未通过 with an edit",
       false,
       "未通过",
       "同时改的书名",
       g("ISBN 错误"),
       nullptr,
       {{"edit", "BookName", title, b("同时改的书名"), std::nullopt},
        {"stamp", "Auditing", b("未审核"), b("未通过"), b("ISBN 错误")},
        {"stamp", "Date", date, "2016-03-04 5:6:7", std::nullopt}}},
  };
  desk.team.settings.fourEyes = true;
  leaveAnswer = IdNo;  // a refused save's edits are dropped when the next case lists the record
  op::showWindow();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.ownEditFirst) {
      op::typeOver("编辑框2", "本人先改的书名");
      op::click("按钮2");
      ASSERT_EQ(boxes.size(), 1u);  // 更新成功
      boxes.clear();
    }
    bool asked = false;
    desk.window.setChoiceSeam([&](const Text&, const std::vector<Text>&, const Text&) {
      asked = true;
      return c.reason;
    });
    const Record before = storedRecord("21");
    const std::string since = lastId();
    op::typeOver("组合框3", c.state);
    if (c.titleWith) op::typeOver("编辑框2", c.titleWith);
    const std::size_t mark = server().logMark();
    op::press(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(asked, std::string(c.state) == "未通过");
    const std::vector<std::string> sent = server().queriesSince(mark);
    if (c.refusal) {
      // Nothing written, nor locked: at most the question to the history.
      for (const std::string& q : sent) EXPECT_EQ(q.rfind("SELECT Operator, At", 0), 0u) << q;
      EXPECT_EQ(storedRecord("21"), before);
      if (*c.refusal) {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text.bytes().rfind(b(c.refusal), 0), 0u) << boxes[0].text.bytes();
      } else {
        EXPECT_TRUE(boxes.empty());
      }
      // The save is refused whole: the typed state and the edit stay, unsaved.
      EXPECT_EQ(desk.window.controlText("组合框3"), g(c.state));
      EXPECT_TRUE(desk.window.controlMarked("组合框3"));
      EXPECT_EQ(desk.window.controlText("编辑框17"), before[AuditDateColumn]);
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, g("更新成功"));
      const Record stored = storedRecord("21");
      EXPECT_EQ(stored[AuditStateColumn], g(c.state));
      EXPECT_EQ(stored[AuditDateColumn], "2016-03-04 5:6:7"_gbk);
      EXPECT_EQ(stored[BookNameColumn].bytes(), c.titleWith ? b(c.titleWith) : title);
      // The server's triggers write them, each statement's at its own time, all inside the
      // save's one transaction.
      EXPECT_EQ(eventsAfter(since), c.events);
      EXPECT_TRUE(eventsInsideTheirChange(sent));
    }
    boxes.clear();
    ASSERT_TRUE(server().exec("UPDATE book SET BookName = " + hexLiteral(record[BookNameColumn]) +
                              ", Auditing = X'CEB4C9F3BACB', Date = " +
                              hexLiteral(record[AuditDateColumn]) + " WHERE Did = 21"));
    ASSERT_TRUE(server().exec("DELETE FROM book_history"));
    runSearch(desk);
  }
}

// A rejection asks for its reason (by the list or Ctrl+3), offers the site's reasons, and
// keeps the reason in the stamp's event; cancelling sends nothing and keeps the state.
TEST_F(TeamEventsTest, ARejectionKeepsItsReasonAndCancelKeepsTheRecord) {
  const struct {
    const char* name;
    bool byKey;
    std::optional<Text> answer;
  } cases[] = {
      {"cancelled", false, std::nullopt},
      {"listed reason by the list", false, g("ISBN 错误")},
      {"typed reason by Ctrl+3", true, g("封面是别的书的")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Text> offered;
    desk.window.setChoiceSeam([&](const Text&, const std::vector<Text>& choices, const Text&) {
      offered = choices;
      return c.answer;
    });
    const std::string since = lastId();
    const std::string dateBefore = storedRecord("21")[AuditDateColumn].bytes();
    const std::size_t mark = server().logMark();
    if (c.byKey) {
      op::showWindow();
      op::press(Qt::Key_3, Qt::ControlModifier);
    } else {
      op::pick("组合框3", kRejected);
    }
    EXPECT_EQ(offered, desk.team.settings.rejectReasons);
    if (!c.answer) {
      EXPECT_TRUE(server().queriesSince(mark).empty());
      EXPECT_EQ(desk.window.controlText("组合框3"), g("未审核"));
      EXPECT_EQ(storedRecord("21"), record);
      continue;
    }
    EXPECT_EQ(storedRecord("21")[AuditStateColumn], g("未通过"));
    // The reason on the first event, the state's; the stamp's own when it moved.
    std::vector<Event> expected{{"stamp", "Auditing", b("未审核"), b("未通过"), c.answer->bytes()}};
    if (dateBefore != "2016-03-04 5:6:7")
      expected.push_back({"stamp", "Date", dateBefore, "2016-03-04 5:6:7", std::nullopt});
    EXPECT_EQ(eventsAfter(since), expected);
    ASSERT_TRUE(server().exec("UPDATE book SET Auditing = X'CEB4C9F3BACB' WHERE Did = 21"));
    runSearch(desk);
  }
}

// A reason longer than the history's column holds (counted in GBK bytes, as stored) is refused
// in the question, which names the limit and stays, before anything is sent; shortened, it is
// taken and kept whole. One at the limit is taken at once.
TEST_F(TeamEventsTest, AReasonOverTheHistorysLimitIsRefusedInTheQuestion) {
  EXPECT_EQ(server().value("SELECT CHARACTER_OCTET_LENGTH FROM information_schema.COLUMNS WHERE "
                           "TABLE_NAME = 'book_history' AND COLUMN_NAME = 'Reason'"),
            std::to_string(kReasonBytes));
  const auto repeat = [](const char* utf8, std::size_t n) {
    QString s;
    for (std::size_t i = 0; i < n; ++i) s += QString::fromUtf8(utf8);
    return s;
  };
  const struct {
    const char* name;
    QString typed;
    std::size_t typedBytes;  // 0: taken at once
    QString kept;            // after one Backspace when refused
  } cases[] = {
      {"1,025 bytes: 512 double-byte characters and a letter", repeat("审", 512) + "a", 1025,
       repeat("审", 512)},
      {"1,025 bytes in 1,024 characters", repeat("a", 1023) + QString::fromUtf8("审"), 1025,
       repeat("a", 1023)},
      {"1,024 bytes", repeat("审", 512), 0, repeat("审", 512)},
  };
  desk.window.setChoiceSeam(nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string since = lastId();
    const std::size_t mark = server().logMark();
    QString limitBefore, refusal;
    bool stayed = false;
    std::vector<std::string> sentMeanwhile;
    op::showWindow();
    EXPECT_TRUE(op::whileBoxOpen(
        nullptr, [] { op::pick("组合框3", kRejected); },
        [&](QDialog* question) {
          auto* typed = question->findChild<QLineEdit*>("typed");
          auto* limit = question->findChild<QLabel*>("limit");
          ASSERT_TRUE(typed && limit);
          limitBefore = limit->text();
          // Committed by an input method, as a Chinese one does.
          QTest::mouseClick(typed, Qt::LeftButton);
          QInputMethodEvent commit;
          commit.setCommitString(c.typed);
          QApplication::sendEvent(typed, &commit);
          QTest::keyClick(typed, Qt::Key_Return);
          if (c.typedBytes == 0) return;
          stayed = question->isVisible();
          refusal = limit->text();
          sentMeanwhile = server().queriesSince(mark);
          QTest::keyClick(typed, Qt::Key_Backspace);
          QTest::keyClick(typed, Qt::Key_Return);
          EXPECT_FALSE(question->isVisible());
        }));
    EXPECT_EQ(limitBefore.toStdString(), "最多 1024 字节（一个汉字占 2 字节）");
    if (c.typedBytes != 0) {
      EXPECT_TRUE(stayed);
      EXPECT_EQ(refusal.toStdString(), "太长：" + std::to_string(c.typedBytes) +
                                           " 字节；最多 1024 字节（一个汉字占 2 字节）。"
                                           "请缩短后再按确定。");
      EXPECT_TRUE(sentMeanwhile.empty());
    }
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(storedRecord("21")[AuditStateColumn], g("未通过"));
    const std::vector<Event> events = eventsAfter(since);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].field, "Auditing");
    EXPECT_EQ(events[0].reason, g(c.kept.toUtf8().constData()).bytes());
    ASSERT_TRUE(server().exec("UPDATE book SET Auditing = X'CEB4C9F3BACB' WHERE Did = 21"));
    runSearch(desk);
  }
}

}  // namespace
