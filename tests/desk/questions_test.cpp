// Questions in the background: a second connection, made as the desk's was, answers without the
// window waiting; a question the server holds up can be given up, and closing the desk ends it
// on the server and joins every thread of the desk.
#include <gtest/gtest.h>

#include <QTest>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/settings.h"
#include "browser/controls.h"
#include "core/db/db.h"
#include "desk/questions.h"
#include "desk/schedule.h"
#include "support/app_fixture.h"
#include "support/operator_driver.h"
#include "support/other_operator.h"
#include "support/threads.h"

namespace {

using Row = std::vector<std::optional<Text>>;

// The first row of a statement's result; empty when it failed or had none.
Row firstRow(Database& db, int connection, const char* sql) {
  Row row;
  if (!dbExecute(db, connection, Text::ascii(sql))) return row;
  const ResultHandle result = dbStoreResult(db, connection);
  if (result != 0 && dbNextRow(db, result))
    for (int32_t c = 0; c < dbFieldCount(db, result); ++c) {
      std::optional<Text> value;
      dbReadValue(db, result, c, value);
      row.push_back(value);
    }
  dbFreeResult(db, result);
  return row;
}

constexpr char kHeldQuestion[] = "SELECT COUNT(*) FROM book";
// The server's own limit on the held question's wait (the session's lock wait limit is 10 s):
// a question given up ends well before it.
constexpr auto kLongBeforeTheServersLimit = std::chrono::seconds(5);

class QuestionsTest : public AppTest {
 protected:
  // Our held question as the server lists it: how many run it. The server may send a killed
  // statement's error before it takes the statement off its list, so this waits (up to 2 s)
  // for it to go.
  int heldQuestionsGone() {
    int n = heldQuestionsRunning();
    for (int tries = 0; tries < 200 && n > 0; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      n = heldQuestionsRunning();
    }
    return n == 0;
  }
  int heldQuestionsRunning() {
    return std::stoi(other.value(std::string("SELECT COUNT(*) FROM information_schema.PROCESSLIST "
                                             "WHERE INFO = '") +
                                 kHeldQuestion + "'"));
  }
  // Handles the window's events until the server runs the held question (which its lock
  // wait limit ends after 10 s).
  void waitUntilHeld() {
    for (int tries = 0; tries < 500 && heldQuestionsRunning() == 0; ++tries) QTest::qWait(10);
    ASSERT_EQ(heldQuestionsRunning(), 1);
  }

  OtherOperator other;
};

// Answers come back on the window's thread, in the order asked, as values, from a connection
// of the desk's own settings and checks (the character set, the limits on waits), not the
// desk's connection.
TEST_F(QuestionsTest, AnswersComeInOrderFromASecondConnectionMadeAsTheFirst) {
  const Row desks = firstRow(desk.db, desk.DbHandle, "SELECT CONNECTION_ID()");
  ASSERT_EQ(desks.size(), 1u);
  std::vector<Row> answers;
  for (int i = 0; i < 3; ++i)
    askInBackground(
        desk,
        [](Database& db, int connection) {
          return firstRow(db, connection,
                          "SELECT CONNECTION_ID(), @@character_set_client, "
                          "@@innodb_lock_wait_timeout, @@max_statement_time");
        },
        [&answers](const Row& row) { answers.push_back(row); });
  EXPECT_TRUE(answers.empty());  // never on the asking thread
  desk.window.processEventsUntil([&] { return answers.size() == 3; });
  for (const Row& row : answers) {
    ASSERT_EQ(row.size(), 4u);
    EXPECT_NE(row[0], desks[0]);
    EXPECT_EQ(row[0], answers[0][0]);  // one connection, kept
    EXPECT_EQ(row[1], "gbk"_gbk);
    EXPECT_EQ(row[2], "10"_gbk);
    EXPECT_EQ(row[3], "12.000000"_gbk);
  }
}

// A question held by another session's table lock leaves the window answering; once given up,
// its statement is ended on the server (the next question is answered while the lock still
// holds), its answer never comes, and the KILL reaches no later statement.
TEST_F(QuestionsTest, AHeldQuestionLeavesTheWindowAnsweringAndIsGivenUp) {
  ASSERT_TRUE(other.exec("LOCK TABLES book WRITE"));
  bool heldAnswered = false;
  const QuestionId held = askInBackground(
      desk, [](Database& db, int connection) { return firstRow(db, connection, kHeldQuestion); },
      [&](const Row&) { heldAnswered = true; });
  waitUntilHeld();
  op::typeAtEnd(kDidFilter, "7");
  EXPECT_EQ(desk.window.controlText(kDidFilter), "7"_gbk);

  const auto cancelled = std::chrono::steady_clock::now();
  cancelQuestion(desk, held);
  std::vector<Row> later;
  for (int i = 0; i < 2; ++i)
    askInBackground(
        desk,
        [](Database& db, int connection) {
          return firstRow(db, connection, "SELECT 1 FROM DUAL WHERE SLEEP(0.2) = 0");
        },
        [&later](const Row& row) { later.push_back(row); });
  desk.window.processEventsUntil([&] { return later.size() == 2; });
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled, kLongBeforeTheServersLimit);
  EXPECT_TRUE(heldQuestionsGone());
  for (const Row& row : later) EXPECT_EQ(row, Row{"1"_gbk});
  ASSERT_TRUE(other.exec("UNLOCK TABLES"));
  QTest::qWait(300);  // an answer that was still coming would arrive meanwhile
  EXPECT_FALSE(heldAnswered);
}

// A desk closed while its question is held ends it on the server at once and joins its
// threads.
TEST_F(QuestionsTest, ClosingTheDeskEndsItsQuestionAndJoinsItsThreads) {
  ASSERT_TRUE(other.exec("LOCK TABLES book WRITE"));
  {
    auto own = std::make_unique<Desk>();
    connectDesk(*own, BOOKAUDIT_DB_HOST ""_gbk, BOOKAUDIT_DB_USER ""_gbk,
                BOOKAUDIT_DB_PASSWORD ""_gbk, BOOKAUDIT_DB_NAME ""_gbk);
    ASSERT_NE(own->DbHandle, 0);
    askInBackground(
        *own, [](Database& db, int connection) { return firstRow(db, connection, kHeldQuestion); },
        [](const Row&) { ADD_FAILURE() << "answered after the desk closed"; });
    waitUntilHeld();
    const auto closing = std::chrono::steady_clock::now();
    own.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - closing, kLongBeforeTheServersLimit);
  }
  EXPECT_TRUE(heldQuestionsGone());  // while the lock still holds
  ASSERT_TRUE(other.exec("UNLOCK TABLES"));
  EXPECT_TRUE(threadsGone("asking"));
  EXPECT_TRUE(threadsGone("cancel"));
  QTest::qWait(300);  // an answer that was still coming would arrive meanwhile
}

}  // namespace
