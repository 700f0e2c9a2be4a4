// The history of the shown record (Ctrl+H) on the real window: events written as the program
// writes them, read back newest first on the desk's second connection as excerpts and lengths,
// bounded, through the table's (Did, Id) key; a read held by a lock leaves the window answering
// and is given up on the server; one event's whole values on demand, bounded; failures told
// with the server's number.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/db/db.h"
#include "core/team/team_statements.h"
#include "support/gbk_bytes.h"
#include "support/operator_driver.h"
#include "support/other_operator.h"
#include "support/record_fixture.h"
#include "team/record_history.h"
#include "toolkit/gbk_codec.h"
#include "toolkit/toolkit.h"

namespace {

QString u(const Text& gbkText) {
  return GbkCodec().decode(gbkText);
}

QStringList us(const std::vector<Text>& lines) {
  QStringList shown;
  for (const Text& line : lines) shown << u(line);
  return shown;
}

// A report box as the operator sees it.
QPlainTextEdit* text(QDialog* box) {
  return box->findChild<QPlainTextEdit*>("reportText");
}
QStringList lines(QDialog* box) {
  return text(box)->toPlainText().split(QLatin1Char('\n'));
}
QString state(QDialog* box) {
  auto* label = box->findChild<QLabel*>("reportState");
  return label && label->isVisible() ? label->text() : QString();
}
QPushButton* closeButton(QDialog* box) {
  return box->findChild<QPushButton*>("reportButton");
}
QPushButton* pickButton(QDialog* box) {
  return box->findChild<QPushButton*>("reportPick");
}
// Handles events until the box's read is over: its button says 关闭 (取消 while it reads).
bool readOver(QDialog* box) {
  return QTest::qWaitFor([box] { return closeButton(box)->text() == QString::fromUtf8("关闭"); },
                         20000);
}
// A click on line `line` of the box's text, as the operator puts the cursor on an event.
void clickLine(QDialog* box, int line) {
  QPlainTextEdit* view = text(box);
  QTextCursor at(view->document()->findBlockByNumber(line));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->cursorRect(at).center());
}

class HistoryTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    desk.team.on = true;
    insertRecord(sampleRecord(7));
    insertRecord(sampleRecord(8));
    // The events of the tests' own, without the records' insert events of the triggers.
    ASSERT_TRUE(server().exec("TRUNCATE book_history"));
  }
  void TearDown() override {
    if (!server().value("SHOW TABLES LIKE 'book_history_away'").empty())
      server().exec("RENAME TABLE book_history_away TO book_history");
    AppTest::TearDown();
  }

  // An event of record `did`, written as the program writes it, escaped for the window's
  // connection: by the window's own account (`own`), or by another one, the root account of the
  // test server, whose connection reads other bytes than GBK (a value with a 0x5C trail byte
  // goes through the window's own).
  void event(int did, TeamAction action, std::optional<RecordColumn> field,
             const std::optional<Text>& oldValue, const std::optional<Text>& newValue,
             const std::optional<Text>& reason = std::nullopt, bool own = false) {
    const auto escaped = [this](const std::optional<Text>& v) -> std::optional<Text> {
      if (!v) return std::nullopt;
      return dbEscape(desk.db, desk.DbHandle, *v);
    };
    const Text insert = historyInsertFor({Text::ascii(std::to_string(did)), action, field,
                                          escaped(oldValue), escaped(newValue), escaped(reason)});
    if (own)
      ASSERT_TRUE(dbExecute(desk.db, desk.DbHandle, insert));
    else
      ASSERT_TRUE(server().exec(insert.bytes()));
  }

  // Shows record 7, presses Ctrl+H and runs `steps` on the box while it is open. Whether a box
  // opened; `sent`: the statements on the history table that reached the server meanwhile.
  bool pressHistoryKey(const std::function<void(QDialog*)>& steps, bool recordShown = true) {
    if (recordShown) showInGrid(desk, {sampleRecord(7), sampleRecord(8)}, 0);
    boxes.clear();
    const std::size_t mark = server().logMark();
    op::showWindow();
    const bool opened = op::whileBoxOpen(
        nullptr, [] { op::press(Qt::Key_H, Qt::ControlModifier); }, steps);
    sent.clear();
    for (const std::string& q : server().queriesSince(mark))
      if (q.find("book_history") != std::string::npos) sent.push_back(q);
    return opened;
  }

  // The lines of the history box once read, and its state line.
  QStringList historyLines(QString* stateLine = nullptr) {
    QStringList shown;
    pressHistoryKey([&](QDialog* box) {
      ASSERT_TRUE(readOver(box));
      shown = lines(box);
      if (stateLine) *stateLine = state(box);
    });
    return shown;
  }

  // The start of each event's line as the server stored it: when (to the second), who, where.
  std::vector<Text> storedHeads(int did) {
    std::vector<Text> heads;
    for (const TestServer::Row& r :
         server().rows("SELECT LEFT(At, 19), Operator, Node FROM book_history WHERE Did = " +
                       std::to_string(did) + " ORDER BY Id DESC"))
      heads.push_back(Text::fromGbk(*r[0] + "  " + *r[1] + "  " + *r[2] + "  "));
    return heads;
  }
  std::string newestId() { return server().value("SELECT MAX(Id) FROM book_history"); }

  std::vector<std::string> sent;
};

// Every kind of event, values with 0x5C trail bytes, NULL apart from '', and a value of a
// megabyte shown as its excerpt and its length; newest first, none of another record; asked as
// excerpts and lengths, never the whole values.
TEST_F(HistoryTest, ShowsTheShownRecordsEventsNewestFirst) {
  const Text trail = "\x95\x5C\xCA\x5C"_gbk;  // two characters whose second byte is '\'
  const Text big = Text::fromGbk(std::string(1 << 20, 'a'));
  event(7, TeamAction::Claim, AuditStateColumn, g("未审核"), g("审核中"));
  event(7, TeamAction::Edit, BookNameColumn, g("围城"), g("围城") + trail, std::nullopt, true);
  event(7, TeamAction::Edit, TranslatorColumn, std::nullopt, Text());
  event(8, TeamAction::Edit, BookNameColumn, g("别的记录"), g("不应出现"));
  event(7, TeamAction::Edit, IntroductionColumn, big, g("短"), std::nullopt, true);
  event(7, TeamAction::Stamp, AuditStateColumn, g("审核中"), g("未通过"), g("封面") + trail, true);
  event(7, TeamAction::Release, AuditStateColumn, g("审核中"), g("未审核"));
  event(7, TeamAction::Delete, std::nullopt, std::nullopt, std::nullopt);
  event(7, TeamAction::Restore, std::nullopt, std::nullopt, std::nullopt, std::nullopt, true);

  Text title;
  QStringList shown;
  QString stateLine;
  ASSERT_TRUE(pressHistoryKey([&](QDialog* box) {
    ASSERT_TRUE(readOver(box));
    title = GbkCodec().encode(box->windowTitle()).value_or(Text());
    shown = lines(box);
    stateLine = state(box);
    EXPECT_TRUE(pickButton(box)->isEnabled());
  }));
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(title, g("记录的历史（序号 7，最新的在前）"));
  const std::vector<Text> heads = storedHeads(7);
  const std::vector<Text> what = {
      g("恢复"),
      g("删除"),
      g("归还  审核状态：「审核中」 → 「未审核」"),
      g("审核  审核状态：「审核中」 → 「未通过」  原因：封面") + trail,
      g("修改  图书简介：「") + Text::fromGbk(std::string(60, 'a')) +
          g("…（共 1048576 字节）」 → 「短」"),
      g("修改  译者：（空值 NULL） → 「」"),
      g("修改  书名：「围城」 → 「围城") + trail + g("」"),
      g("领取  审核状态：「未审核」 → 「审核中」"),
  };
  ASSERT_EQ(heads.size(), what.size());
  ASSERT_EQ(shown.size(), static_cast<int>(what.size()));
  for (std::size_t i = 0; i < what.size(); ++i)
    EXPECT_EQ(shown[static_cast<int>(i)].toStdString(), u(heads[i] + what[i]).toStdString()) << i;
  EXPECT_EQ(stateLine, u(g("选中一行，按 Enter 或双击，查看该事件完整的原值、新值和原因。")));
  // Two operators: the window's own account and another.
  EXPECT_NE(heads[0], heads[1]);
  // One question, bounded: excerpts and lengths, never a whole value.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0],
            recordHistoryStatementFor("7"_gbk, kHistoryLimit, kHistoryExcerptBytes).bytes());
}

// An excerpt ends on a whole character, as the value's own: read as its first bytes (which may
// end inside a double-byte character), it keeps 60 characters or stops at a line break, and
// says the length of what it leaves out.
TEST_F(HistoryTest, ExcerptsEndOnWholeCharacters) {
  const auto times = [](const char* utf8, int n) {
    Text t;
    for (int i = 0; i < n; ++i) t += g(utf8);
    return t;
  };
  const struct {
    const char* name;
    Text value;
    Text shown;
  } cases[] = {
      {"60 double-byte characters, whole", times("审", 60), times("审", 60)},
      {"61 double-byte characters", times("审", 61), times("审", 60) + g("…（共 122 字节）")},
      {"59 letters then double-byte characters", times("a", 59) + times("审", 40),
       times("a", 59) + g("审…（共 139 字节）")},
      {"119 letters then one double-byte character", times("a", 119) + g("审"),
       times("a", 60) + g("…（共 121 字节）")},
      {"a line break", g("第一行\r\n第二行"), g("第一行…（共 14 字节）")},
      {"a lead byte alone at the end", "abc\x81"_gbk, "abc\x81"_gbk},
  };
  for (const auto& c : cases)
    event(7, TeamAction::Edit, BookNameColumn, c.value, g("新"), std::nullopt, true);
  const QStringList shown = historyLines();
  const std::vector<Text> heads = storedHeads(7);
  ASSERT_EQ(shown.size(), static_cast<int>(std::size(cases)));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[std::size(cases) - 1 - i];  // newest first
    EXPECT_EQ(shown[static_cast<int>(i)].toStdString(),
              u(heads[i] + g("修改  书名：「") + c.shown + g("」 → 「新」")).toStdString())
        << c.name;
  }
}

// A million events of other records: the question goes through the (Did, Id) key, reads no
// more than the record's own rows and sorts nothing, so it answers at once; and a record with
// more events than the limit shows the newest ones only, and says so.
TEST_F(HistoryTest, AMillionEventsOfOtherRecordsAreNotRead) {
  ASSERT_TRUE(
      server().exec("INSERT INTO book_history (Did, At, Operator, Node, Action, Field, OldValue,"
                    " NewValue) SELECT 100 + seq % 5000, NOW(6), 'other@%', 'node', 'edit',"
                    " 'BookName', 'a', 'b' FROM seq_1_to_1000000"));
  for (int i = 0; i < kHistoryLimit + 5; ++i)
    event(7, TeamAction::Edit, PasswordColumn, Text::ascii(std::to_string(i)),
          Text::ascii(std::to_string(i + 1)));
  ASSERT_TRUE(server().exec("ANALYZE TABLE book_history"));

  const std::string statement =
      recordHistoryStatementFor("7"_gbk, kHistoryLimit, kHistoryExcerptBytes).bytes();
  const auto plan = server().rows("EXPLAIN FORMAT=JSON " + statement);
  ASSERT_EQ(plan.size(), 1u);
  const std::string json = plan[0][0].value_or("");
  EXPECT_NE(json.find("\"key\": \"record_history\""), std::string::npos) << json;
  EXPECT_EQ(json.find("filesort"), std::string::npos) << json;
  const auto rows = server().rows("EXPLAIN " + statement);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_LE(std::stoll(rows[0][8].value_or("0")), 10000) << "rows the plan reads";

  const QStringList shown = historyLines();
  ASSERT_EQ(shown.size(), kHistoryLimit + 1);
  EXPECT_EQ(shown[0], u(g("只列出最近的 200 条：")));
  EXPECT_TRUE(shown[1].endsWith(u(g("修改  提取密码：「204」 → 「205」"))))
      << shown[1].toStdString();
  for (const QString& line : shown) EXPECT_FALSE(line.contains("other@"));
}

// Nothing shown: nothing at all. Team features off: the operator is told why, and nothing is
// asked of the server. A record without events: the box says so.
TEST_F(HistoryTest, WithoutARecordOrTheTableTheOperatorIsToldWhyOrNothing) {
  desk.team.on = false;
  desk.team.whyOff = g("找不到历史表 book_history");
  EXPECT_FALSE(pressHistoryKey([](QDialog*) {}, false));
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(sent.empty());

  EXPECT_FALSE(pressHistoryKey([](QDialog*) {}));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, g("团队功能未开启，无法查看记录的历史：找不到历史表 book_history"));
  EXPECT_TRUE(sent.empty());

  desk.team.on = true;
  EXPECT_EQ(historyLines(), us({g("该记录还没有历史。")}));
  EXPECT_TRUE(boxes.empty());
}

// Held by another session's lock on the history table, the read leaves the window handling its
// events, the box saying it reads and offering 取消; Esc, 取消 or the box's close box gives it
// up on the server at once, while the lock still holds, and no answer or failure comes later.
TEST_F(HistoryTest, AHeldReadLeavesTheWindowAnsweringAndIsGivenUp) {
  event(7, TeamAction::Edit, BookNameColumn, g("旧"), g("新"));
  OtherOperator other;
  const auto running = [&other] {
    return std::stoi(
        other.value("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE "
                    "INFO LIKE 'SELECT Id, At, Operator%'"));
  };
  // The server may answer a killed statement before it takes it off its list: up to 2 s.
  const auto gone = [&running] {
    for (int tries = 0; tries < 200 && running() > 0; ++tries)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return running() == 0;
  };
  enum class GiveUp { Escape, CancelButton, CloseBox };
  for (GiveUp how : {GiveUp::Escape, GiveUp::CancelButton, GiveUp::CloseBox}) {
    SCOPED_TRACE(static_cast<int>(how));
    ASSERT_TRUE(other.exec("LOCK TABLES book_history WRITE"));
    ASSERT_TRUE(pressHistoryKey([&](QDialog* box) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return running() == 1; }, 8000));
      EXPECT_EQ(state(box), u(g("正在读取记录的历史……（Esc 取消）")));
      EXPECT_EQ(closeButton(box)->text(), QString::fromUtf8("取消"));
      EXPECT_FALSE(pickButton(box)->isEnabled());
      // The window's thread runs what is handed to it while the server holds the read.
      bool handled = false;
      desk.window.post([&handled] { handled = true; });
      EXPECT_TRUE(QTest::qWaitFor([&] { return handled; }, 5000));
      EXPECT_EQ(running(), 1);
      if (how == GiveUp::Escape) QTest::keyClick(text(box), Qt::Key_Escape);
      if (how == GiveUp::CancelButton) QTest::mouseClick(closeButton(box), Qt::LeftButton);
      if (how == GiveUp::CloseBox) box->close();
      EXPECT_FALSE(box->isVisible());
    }));
    EXPECT_TRUE(gone());  // while the lock still holds
    EXPECT_TRUE(desk.questions.wanted.empty());
    ASSERT_TRUE(other.exec("UNLOCK TABLES"));
    // A read asked after it is answered after it: its answer never came.
    EXPECT_EQ(historyLines().size(), 1);
    EXPECT_TRUE(boxes.empty());
  }
}

// A picked event's whole values, each read up to its bound: a value over it is cut on a whole
// character and says so, line breaks of any kind show as lines, the reason in full; nothing
// more than the bound is asked. Return, a double click and the button pick alike.
TEST_F(HistoryTest, AnEventsWholeValuesOnDemandBounded) {
  // One letter, then double-byte characters: the bound falls inside one of them.
  Text old = g("a");
  for (std::size_t i = 0; i < kWholeValueBytes; ++i) old += g("审");
  const Text reason = g("封面") + "\x95\x5C"_gbk;
  event(7, TeamAction::Stamp, IntroductionColumn, old, g("一\r\n二\n三\r四"), reason, true);
  const std::string id = newestId();
  event(7, TeamAction::Edit, BookNameColumn, std::nullopt, g("后来的"));
  const QString cut =
      QString("a") + QString(static_cast<int>(kWholeValueBytes / 2 - 1), QChar(0x5BA1));  // 审

  enum class Pick { Return, DoubleClick, Button };
  for (Pick how : {Pick::Return, Pick::DoubleClick, Pick::Button}) {
    SCOPED_TRACE(static_cast<int>(how));
    QStringList history, whole;
    QString wholeTitle;
    ASSERT_TRUE(pressHistoryKey([&](QDialog* box) {
      ASSERT_TRUE(readOver(box));
      history = lines(box);
      clickLine(box, 1);  // the older event
      EXPECT_TRUE(op::whileBoxOpen(
          box,
          [&] {
            if (how == Pick::Return) QTest::keyClick(text(box), Qt::Key_Return);
            if (how == Pick::Button) QTest::mouseClick(pickButton(box), Qt::LeftButton);
            if (how == Pick::DoubleClick) {
              QPlainTextEdit* view = text(box);
              QTextCursor at(view->document()->findBlockByNumber(1));
              QTest::mouseDClick(view->viewport(), Qt::LeftButton, {},
                                 view->cursorRect(at).center());
            }
          },
          [&](QDialog* eventBox) {
            ASSERT_TRUE(readOver(eventBox));
            wholeTitle = eventBox->windowTitle();
            whole = lines(eventBox);
            QTest::keyClick(text(eventBox), Qt::Key_Escape);
          }));
      // Back in the history, which is as it was.
      EXPECT_EQ(lines(box), history);
    }));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(wholeTitle, u(g("事件的完整内容（序号 7）")));
    ASSERT_EQ(history.size(), 2);
    const QStringList expected = {
        history[1], "",         u(g("原值（共 2097153 字节，只显示前 1048576 字节）：")),
        cut,        "",         u(g("新值（共 12 字节）：")),
        u(g("一")), u(g("二")), u(g("三")),
        u(g("四")), "",         u(g("原因（共 6 字节）：")),
        u(reason),
    };
    EXPECT_EQ(whole.size(), expected.size());
    for (int i = 0; i < std::min(whole.size(), expected.size()); ++i)
      EXPECT_TRUE(whole[i] == expected[i]) << i << ": " << whole[i].left(80).toStdString();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1],
              historyEventStatementFor("7"_gbk, Text::ascii(id), kWholeValueBytes).bytes());
  }
}

// A read the server refuses is told in Chinese with its number and the server's words, the
// list's and a picked event's alike; the history box is gone, the window stays.
TEST_F(HistoryTest, AFailedReadIsToldWithItsNumber) {
  event(7, TeamAction::Edit, BookNameColumn, g("旧"), g("新"));
  ASSERT_TRUE(server().exec("RENAME TABLE book_history TO book_history_away"));
  // The box may be gone before the operator sees it: the failure comes at once.
  pressHistoryKey([](QDialog* box) {
    EXPECT_TRUE(QTest::qWaitFor([box] { return !box->isVisible(); }, 20000));
  });
  ASSERT_EQ(boxes.size(), 1u);
  const std::string told = boxes[0].text.bytes();
  EXPECT_EQ(told.rfind(g("读取记录的历史失败（错误 1146）：").bytes(), 0), 0u) << told;
  EXPECT_NE(told.find("book_history' doesn't exist"), std::string::npos) << told;
  ASSERT_TRUE(server().exec("RENAME TABLE book_history_away TO book_history"));

  ASSERT_TRUE(pressHistoryKey([&](QDialog* box) {
    ASSERT_TRUE(readOver(box));
    ASSERT_TRUE(server().exec("RENAME TABLE book_history TO book_history_away"));
    clickLine(box, 0);
    // The failure's box comes once the event's box is gone; the history's stays.
    op::whileBoxOpen(
        box, [&] { QTest::keyClick(text(box), Qt::Key_Return); },
        [](QDialog* eventBox) {
          EXPECT_TRUE(QTest::qWaitFor([eventBox] { return !eventBox->isVisible(); }, 20000));
        });
    EXPECT_TRUE(box->isVisible());
  }));
  ASSERT_EQ(boxes.size(), 1u);
  const std::string eventTold = boxes[0].text.bytes();
  EXPECT_EQ(eventTold.rfind(g("读取该事件的完整内容失败（错误 1146）：").bytes(), 0), 0u)
      << eventTold;
  EXPECT_TRUE(desk.window.windowVisible());
}

}  // namespace
