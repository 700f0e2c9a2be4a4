// Taking a change back from the history box (Ctrl+Z in Ctrl+H) on the real window and server:
// another operator (a connection of the test's own) corrects and stamps, this window takes the
// correction back; a later change is shown in the conflict box with the three values; the stamp
// taken back is refused by four eyes in the server; the take-back's events name the event.
#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "browser/controls.h"
#include "browser/search.h"
#include "core/db/db.h"
#include "core/team/team_statements.h"
#include "editor/controls.h"
#include "support/operator_driver.h"
#include "support/other_operator.h"
#include "support/record_fixture.h"
#include "toolkit/gbk_codec.h"
#include "toolkit/toolkit.h"

namespace {

QString u(const Text& gbkText) {
  return GbkCodec().decode(gbkText);
}

QPlainTextEdit* text(QDialog* box) {
  return box->findChild<QPlainTextEdit*>("reportText");
}
QStringList lines(QDialog* box) {
  return text(box)->toPlainText().split(QLatin1Char('\n'));
}
// The box's read is over: its button says 关闭 (取消 while it reads).
bool readOver(QDialog* box) {
  return QTest::qWaitFor(
      [box] {
        return box->findChild<QPushButton*>("reportButton")->text() == QString::fromUtf8("关闭");
      },
      20000);
}

class TakeBackTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    insertRecord(sampleRecord(7));
    ASSERT_TRUE(server().exec("DELETE FROM book_history"));
    // The test server holds sql/team.sql: the triggers write the events.
    desk.team.on = true;
    desk.team.writer = HistoryWriter::Server;
    // A question of the reason is counted and cancelled, never left waiting on the screen.
    desk.window.setChoiceSeam([this](const Text&, const std::vector<Text>&, const Text&) {
      ++reasonsAsked;
      return std::optional<Text>();
    });
  }
  void TearDown() override {
    server().exec("UPDATE book_settings SET FourEyes = 0");
    AppTest::TearDown();
  }

  // A change of record 7 by the operator at the next desk, as the program makes one: its kind
  // (and reason) told to the triggers, the statement, the kind cleared.
  void otherChanges(const char* kind, const std::string& set, const std::string& reason = "NULL") {
    ASSERT_TRUE(other.exec(std::string("SET @bookaudit_action = '") + kind +
                           "', @bookaudit_reason = " + reason));
    ASSERT_TRUE(other.exec("UPDATE book SET " + set + " WHERE Did = 7"));
    ASSERT_TRUE(other.exec("SET @bookaudit_action = NULL, @bookaudit_reason = NULL"));
  }

  // Lists the records and shows record 7.
  void show() {
    desk.window.setControlText(kAuditStateFilter, Text());
    runSearch(desk);
    desk.window.gridSetCurrentRow(kGrid, 0);
    ASSERT_EQ(desk.window.controlText(kDidBox), "7"_gbk);
  }

  // Opens Ctrl+H, puts the cursor on the newest line holding `what` and takes its change back
  // by the key (or the button); `history`: the lines read afresh after it.
  // `meanwhile`: what happens elsewhere once the record is shown.
  void takeBack(const Text& what, bool byButton = false, QStringList* history = nullptr,
                const std::function<void()>& meanwhile = {}) {
    show();
    if (meanwhile) meanwhile();
    op::showWindow();
    ASSERT_TRUE(op::whileBoxOpen(
        nullptr, [] { op::press(Qt::Key_H, Qt::ControlModifier); },
        [&](QDialog* box) {
          ASSERT_TRUE(readOver(box));
          const QStringList shown = lines(box);
          int line = 0;
          while (line < shown.size() && !shown[line].contains(u(what))) ++line;
          ASSERT_LT(line, shown.size()) << shown.join('\n').toStdString();
          QPlainTextEdit* view = text(box);
          QTextCursor at(view->document()->findBlockByNumber(line));
          QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->cursorRect(at).center());
          if (byButton)
            QTest::mouseClick(box->findChild<QPushButton*>("reportSecond"), Qt::LeftButton);
          else
            QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
          ASSERT_TRUE(readOver(box));
          if (history) *history = lines(box);
        }));
  }

  std::string stored(const char* column) {
    return server().value(std::string("SELECT HEX(") + column + ") FROM book WHERE Did = 7");
  }
  static std::string hex(const Text& t) {
    return hexLiteral(t).substr(2, hexLiteral(t).size() - 3);
  }

  OtherOperator other;
  int reasonsAsked = 0;
};

// The other operator corrects two fields in one save and stamps; this window takes the
// correction back: both fields go back together, the stamp stays, the window shows the record
// as stored, and the take-back's own events (this account's edits) name the first event taken
// back, which the history then says.
TEST_F(TakeBackTest, AnotherOperatorsCorrectionIsTakenBackWholeAndNamed) {
  otherChanges("edit", "BookName = " + hexLiteral(g("围城（校）")) +
                           ", Author = " + hexLiteral(g("钱锺书")));
  otherChanges("stamp", "Auditing = " + hexLiteral(g("已审核")) + ", Date = '2026-12-14 8:0:0'");
  const std::string taken =
      server().value("SELECT MIN(Id) FROM book_history WHERE Did = 7 AND Action = 'edit'");

  QStringList history;
  takeBack(g("作者："), false, &history);

  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, g("已撤销该修改"));
  EXPECT_EQ(stored("BookName"), hex(g("围城")));
  EXPECT_EQ(stored("Author"), hex(g("钱钟书")));
  EXPECT_EQ(stored("Auditing"), hex(g("已审核")));
  EXPECT_EQ(desk.window.controlText(kBookNameBox), g("围城"));
  EXPECT_EQ(desk.window.controlText(kAuthorBox), g("钱钟书"));
  const TestServer::Row mine = server().rows(
      "SELECT COUNT(*), MIN(Action), MAX(Action), MIN(Operator) = MAX(Operator), "
      "MIN(Operator) <> (SELECT Operator FROM book_history WHERE Id = " +
      taken + ") FROM book_history WHERE TakesBack = " + taken)[0];
  EXPECT_EQ(mine, (TestServer::Row{"2", "edit", "edit", "1", "1"}));
  EXPECT_EQ(server().value("SELECT COUNT(*) FROM book_history WHERE TakesBack IS NOT NULL"), "2");
  ASSERT_FALSE(history.empty());
  EXPECT_TRUE(history[0].contains(u(g("的修改，事件 #") + Text::ascii(taken) + g("）"))))
      << history[0].toStdString();
  // The session's variable is cleared: a later change names nothing.
  EXPECT_EQ(server().value("SELECT COUNT(*) FROM book_history WHERE TakesBack IS NULL AND "
                           "Operator <> (SELECT Operator FROM book_history WHERE Id = " +
                           taken + ")"),
            "0");
}

// A field changed again after the change: the conflict box shows the value before the change,
// after it and now; 取消 writes nothing (no event either), 覆盖 puts the value back all the same.
TEST_F(TakeBackTest, ALaterChangeIsShownWithTheThreeValuesAndWrittenOnlyOnOverwrite) {
  for (const int answer : {IdCancel, IdOverwrite}) {
    SCOPED_TRACE(answer);
    ASSERT_TRUE(
        server().exec("UPDATE book SET BookName = " + hexLiteral(g("围城")) + " WHERE Did = 7"));
    ASSERT_TRUE(server().exec("DELETE FROM book_history"));
    otherChanges("edit", "BookName = " + hexLiteral(g("围城甲")));
    otherChanges("edit", "BookName = " + hexLiteral(g("围城乙")));
    boxes.clear();
    answers = {answer};
    takeBack(g("「围城」 → 「围城甲」"), true);

    ASSERT_GE(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].buttons, MbOverwriteCancel);
    const Text expected =
        g("该修改之后，记录又被修改过：\n\n【书名】\n　该修改之前：「围城」\n"
          "　该修改之后：「围城甲」\n　现在的值：「围城乙」\n\n"
          "覆盖：仍改回该修改之前的值；取消：不撤销，记录保持现在的值。");
    EXPECT_EQ(boxes[0].text, expected);
    if (answer == IdCancel) {
      EXPECT_EQ(boxes.size(), 1u);
      EXPECT_EQ(stored("BookName"), hex(g("围城乙")));
      EXPECT_EQ(server().value("SELECT COUNT(*) FROM book_history"), "2");
    } else {
      ASSERT_EQ(boxes.size(), 2u);
      EXPECT_EQ(boxes[1].text, g("已撤销该修改"));
      EXPECT_EQ(stored("BookName"), hex(g("围城")));
      EXPECT_EQ(server().value("SELECT COUNT(*) FROM book_history WHERE TakesBack IS NOT NULL"),
                "1");
    }
  }
}

// Under four eyes, a stamp taken back that puts 已审核 back is an approval: the server refuses
// it when this account made the last content change, and the window says so, nothing changed;
// after another's content change it goes back, state and date, as a stamp naming the stamp.
TEST_F(TakeBackTest, AStampTakenBackIsAnApprovalUnderFourEyes) {
  ASSERT_TRUE(server().exec("UPDATE book_settings SET FourEyes = 1"));
  for (const bool ownEdit : {true, false}) {
    SCOPED_TRACE(ownEdit);
    ASSERT_TRUE(server().exec("DELETE FROM book"));
    insertRecord(sampleRecord(7));
    ASSERT_TRUE(server().exec("DELETE FROM book_history"));
    otherChanges("other", "Auditing = " + hexLiteral(g("已审核")));
    const Text edit = Text::ascii("UPDATE book SET BookName = ") +
                      Text::ascii(hexLiteral(g("围城二"))) + Text::ascii(" WHERE Did = 7");
    if (ownEdit) {
      // This account's own correction, the last content change.
      ASSERT_TRUE(dbExecute(desk.db, desk.DbHandle, Text::ascii("SET @bookaudit_action = 'edit'")));
      ASSERT_TRUE(dbExecute(desk.db, desk.DbHandle, edit));
      ASSERT_TRUE(dbExecute(desk.db, desk.DbHandle, changeKindEndStatement()));
    } else {
      otherChanges("edit", "BookName = " + hexLiteral(g("围城二")));
    }
    otherChanges("stamp", "Auditing = " + hexLiteral(g("未通过")) + ", Date = '2026-12-14 8:0:0'",
                 hexLiteral(g("封面不符")));
    const std::string stampId =
        server().value("SELECT MIN(Id) FROM book_history WHERE Did = 7 AND Action = 'stamp'");
    boxes.clear();

    takeBack(g("审核  审核状态"));

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(reasonsAsked, 0);  // 已审核 goes back: no rejection, no reason
    const std::string told = boxes[0].text.bytes();
    if (ownEdit) {
      EXPECT_EQ(told.rfind(g("撤销失败：该记录最后一次内容修改是您本人（").bytes(), 0), 0u) << told;
      EXPECT_NE(told.find(g("四眼原则").bytes()), std::string::npos) << told;
      EXPECT_EQ(stored("Auditing"), hex(g("未通过")));
      EXPECT_EQ(server().value("SELECT COUNT(*) FROM book_history WHERE TakesBack IS NOT NULL"),
                "0");
    } else {
      EXPECT_EQ(boxes[0].text, g("已撤销该修改"));
      EXPECT_EQ(stored("Auditing"), hex(g("已审核")));
      EXPECT_EQ(server().value("SELECT Date FROM book WHERE Did = 7"), "2012-11-03 10:21:45");
      EXPECT_EQ(server().value("SELECT GROUP_CONCAT(Action, ' ', Field ORDER BY Id) FROM "
                               "book_history WHERE TakesBack = " +
                               stampId),
                "stamp Auditing,stamp Date");
    }
  }
}

// The record as stored, every column: its bytes in hex, NULL kept apart from ''.
std::string wholeRow() {
  std::string sql = "SELECT ";
  for (int c = 0; c < kRecordColumnCount; ++c)
    sql += std::string(c ? "," : "") + "IF(" + kRowLayout[c].sql +
           " IS NULL, 'NULL', CONCAT('x', HEX(" + kRowLayout[c].sql + ")))";
  return sql + " FROM book WHERE Did = 7";
}

// Another operator deletes the shown record; this window takes the delete back from Ctrl+H:
// the record is back byte for byte (a NULL stays NULL, a GBK trail byte 0x5C stays itself), as a
// restore whose events name the delete's first event, and the listing shows it. Put back
// meanwhile by someone else, the record is never overwritten: refused, nothing written.
TEST_F(TakeBackTest, ADeleteMadeElsewhereIsTakenBackByteForByte) {
  const Text trail = g("礬山");  // 礬: 0xB5 0x5C
  ASSERT_EQ(trail.bytes()[1], '\\');
  for (const bool reinserted : {false, true}) {
    SCOPED_TRACE(reinserted);
    ASSERT_TRUE(server().exec("DELETE FROM book"));
    insertRecord(sampleRecord(7));
    ASSERT_TRUE(server().exec(
        "UPDATE book SET Translation = NULL, BookName = " + hexLiteral(trail) + " WHERE Did = 7"));
    ASSERT_TRUE(server().exec("DELETE FROM book_history"));
    const std::vector<TestServer::Row> before = server().rows(wholeRow());
    ASSERT_EQ(before.size(), 1u);
    boxes.clear();

    takeBack(g("删除  书名"), false, nullptr, [&] {
      ASSERT_TRUE(other.exec("DELETE FROM book WHERE Did = 7"));
      if (reinserted) {
        ASSERT_TRUE(other.exec("INSERT INTO book (Did, BookName) VALUES (7, " +
                               hexLiteral(g("另一本")) + ")"));
      }
    });

    const std::string deleted =
        server().value("SELECT MIN(Id) FROM book_history WHERE Action = 'delete'");
    ASSERT_GE(boxes.size(), 1u);
    if (reinserted) {
      EXPECT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text,
                g("无法撤销：该记录在删除之后已被恢复（否则不会显示）。删除的记录请用 "
                  "Ctrl+Alt+Z 恢复。"));
      EXPECT_EQ(server().value("SELECT HEX(BookName) FROM book WHERE Did = 7"), hex(g("另一本")));
      EXPECT_EQ(server().value("SELECT COUNT(*) FROM book_history WHERE Action = 'restore' OR "
                               "TakesBack IS NOT NULL"),
                "0");
      continue;
    }
    EXPECT_EQ(boxes[0].text, g("已撤销该删除：记录已恢复"));
    EXPECT_EQ(server().rows(wholeRow()), before);
    const TestServer::Row events = server().rows(
        "SELECT COUNT(*), MIN(Action), MAX(Action), MIN(TakesBack), MAX(TakesBack) "
        "FROM book_history WHERE Id > " +
        server().value("SELECT MAX(Id) FROM book_history WHERE Action = 'delete'"))[0];
    EXPECT_EQ(events, (TestServer::Row{"16", "restore", "restore", deleted, deleted}));
    EXPECT_TRUE(QTest::qWaitFor(
        [this] {
          const int row = desk.window.gridCurrentRow(kGrid);
          return row >= 0 && desk.window.gridCell(kGrid, row, DidColumn) == "7"_gbk;
        },
        20000));
    EXPECT_EQ(boxes.size(), 1u);
  }
}

// What cannot be taken back is said, and nothing is written: a claim (it changes no content),
// and a change older than a day.
TEST_F(TakeBackTest, WhatCannotBeTakenBackIsSaid) {
  struct Case {
    const char* kind;
    const char* at;
    const char* line;
    const char* told;
  } cases[] = {
      {"claim", "NOW(6)", "领取", "无法撤销：领取和归还只标明谁在审核该记录，不改动记录的内容"},
      {"edit", "NOW(6) - INTERVAL 2 DAY", "修改", "无法撤销：只能撤销最近一天内的修改"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ASSERT_TRUE(server().exec("DELETE FROM book_history"));
    ASSERT_TRUE(server().exec(
        std::string("INSERT INTO book_history (Did, At, Operator, Node, Action, Field, OldValue, "
                    "NewValue) VALUES (7, ") +
        c.at + ", 'lin@%', 'n2', '" + c.kind + "', 'Auditing', " + hexLiteral(g("未审核")) + ", " +
        hexLiteral(g("未审核")) + ")"));
    boxes.clear();
    takeBack(g(c.line));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.bytes().rfind(g(c.told).bytes(), 0), 0u) << boxes[0].text.bytes();
    EXPECT_EQ(server().value("SELECT COUNT(*) FROM book_history"), "1");
  }
}

}  // namespace
