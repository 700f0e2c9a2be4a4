// Update, audit and delete on the real main window, checked against what the server received
// and what it stored.
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <functional>

#include "browser/grid.h"
#include "core/statements/change_statements.h"
#include "editor/audit_stamp.h"
#include "editor/record_controls.h"
#include "support/gbk_bytes.h"
#include "support/operator_driver.h"
#include "support/record_fixture.h"
#include "toolkit/clock.h"
#include "toolkit/toolkit.h"

namespace {

constexpr int kAudited = 3;  // "已审核" in the audit-state list

// The search the delete runs afterwards, with the filters the window starts with.
const char* const kStartSearch =
    "select * from book where ISBN like '%%' and Auditing like '%未审核%'and Did like '%%' "
    "ORDER BY  Did DESC LIMIT 0 , 100";

// What a guarded write sends, as the server logs it: the fields it writes read and locked by
// the key, then the write, in one transaction.
std::vector<std::string> guarded(const std::string& lockedColumns, const std::string& did,
                                 const Text& write) {
  return {"START TRANSACTION",
          "select " + lockedColumns + " from book where Did= '" + did + "' for update",
          write.bytes(), "COMMIT"};
}

void setClock(Desk& desk, LocalTime t) {
  desk.window.setClockSeam([t] { return t; });
}

class ChangesTest : public AppTest {
 protected:
  void expectOneBox(const char* utf8, int buttons = MbOk) {
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, g(utf8));
    EXPECT_EQ(boxes[0].buttons, buttons);
    EXPECT_EQ(boxes[0].title, g("信息："));
    boxes.clear();
  }
};

TEST_F(ChangesTest, UpdateSendsOnlyTheEditedFieldsInTheirOrderAndStoresThem) {
  Record r = sampleRecord(1001);
  insertRecord(r);
  showInGrid(desk, {r});
  op::typeOver("编辑框2", "新书名");
  op::typeAtEnd("编辑框7", "x");
  op::typeOver("编辑框14", "42");

  const std::size_t mark = server().logMark();
  op::click("按钮2");
  EXPECT_EQ(server().queriesSince(mark),
            guarded("BookName,Introduction,QQ", "1001",
                    g("update book set BookName = '新书名',Introduction = "
                      "'第一行\\r\\n第二行x',QQ = '42'where Did= '1001'")));
  expectOneBox("更新成功");

  Record expected = r;
  expected[BookNameColumn] = g("新书名");
  expected[IntroductionColumn] += "x"_gbk;
  expected[QqColumn] = "42"_gbk;
  EXPECT_EQ(storedRecord("1001"), expected);  // Date and Cover as they were
  // The grid row shows what was written, and nothing is marked as edited any more.
  EXPECT_EQ(desk.window.gridCell(kGrid, 0, BookNameColumn), g("新书名"));
  EXPECT_EQ(desk.window.gridCell(kGrid, 0, QqColumn), "42"_gbk);
  for (const char* box : {"编辑框2", "编辑框7", "编辑框14"})
    EXPECT_FALSE(desk.window.controlMarked(box)) << box;

  // Saved once, the same texts are no edit: nothing is sent the second time.
  const std::size_t again = server().logMark();
  op::click("按钮2");
  expectOneBox("记录未修改");
  EXPECT_TRUE(server().queriesSince(again).empty());
}

TEST_F(ChangesTest, UntouchedFieldsAreWrittenBackByteForByte) {
  Record r = sampleRecord(7);
  // GBK characters whose second byte is a backslash, quotes, a long introduction with both
  // kinds of line break: an edit of the title alone must leave all of them as they are.
  r[AuthorColumn] = g("誠品") + "'\\"_gbk;
  r[PublisherColumn] = g("表") + "\\n%_"_gbk;
  r[IntroductionColumn].clear();
  while (r[IntroductionColumn].size() < 64 * 1024)
    r[IntroductionColumn] +=
        g("中文内容，含'引号'、\\反斜杠与100%。") + "\r\n"_gbk + g("誠") + "\n"_gbk;
  // Codes the server takes as GBK but the controls cannot decode (user-defined areas), one
  // of them with a backslash as its second byte.
  r[TranslatorColumn] = "\xAA\xA1"_gbk + g("译者") + "\xFE\xFE"_gbk;
  r[PasswordColumn] = "\xAA\x5C'"_gbk;
  r[MainClassColumn] = g("计算机") + "\xA1\x40"_gbk;
  r[SubclassColumn] = ""_gbk;
  r[AuditStateColumn] = g("复核中");
  insertRecord(r);
  showInGrid(desk, {r});
  op::typeAtEnd("编辑框2", "!");

  op::click("按钮2");
  expectOneBox("更新成功");
  Record expected = r;
  expected[BookNameColumn] += "!"_gbk;
  EXPECT_EQ(storedRecord("7"), expected);
}

TEST_F(ChangesTest, HostileValuesGoThroughEveryEditedFieldUnchanged) {
  const Text values[] = {
      "O'Brien ''"_gbk,
      "C:\\dir\\"_gbk,                           // a backslash at the end of the value
      "100%_\\%"_gbk,                            // LIKE wildcards mean nothing here
      g("誠品") + "\\"_gbk + g("誠") + "'"_gbk,  // D5 5C next to a real backslash and quote
      "\"\x1A\t;--"_gbk,                         // double quote, Ctrl-Z, tab, comment
      g("表") + "'"_gbk + g("誠"),               // second byte 0x5C right before a quote
  };
  Record r = sampleRecord(12);
  insertRecord(r);
  showInGrid(desk, {r});
  setClock(desk, {2015, 6, 1, 12, 0, 1});
  for (const Text& value : values) {
    SCOPED_TRACE(value);
    // Each field gets its own variant, so values written to the wrong column show up too.
    int n = 0;
    for (RecordColumn column : kUpdatedColumns)
      desk.window.setControlText(recordBox(column), numberText(n++) + value);
    op::click("按钮2");
    expectOneBox("更新成功");
    const Record stored = storedRecord("12");
    n = 0;
    for (RecordColumn column : kUpdatedColumns) {
      SCOPED_TRACE(recordBox(column));
      EXPECT_EQ(stored[column], numberText(n++) + value);
    }
    EXPECT_EQ(stored[CoverColumn], r[CoverColumn]);
    // The audit state was typed too: a stamp, with its date.
    EXPECT_EQ(stored[AuditDateColumn], "2015-06-01 12:0:1"_gbk);
  }
}

TEST_F(ChangesTest, TypedTextAndALongIntroductionRoundTrip) {
  Record r = sampleRecord(13);
  insertRecord(r);
  showInGrid(desk, {r});
  op::typeOver("编辑框2", "誠'\\%_表");
  Text introduction;
  for (int line = 0; introduction.size() < 64 * 1024; ++line)
    introduction +=
        g("第") + numberText(line) + g("行：'誠'\\表%") + (line % 3 ? "\r\n"_gbk : "\n"_gbk);
  desk.window.setControlText("编辑框7", introduction);

  op::click("按钮2");
  expectOneBox("更新成功");
  const Record stored = storedRecord("13");
  EXPECT_EQ(stored[BookNameColumn], g("誠'\\%_表"));
  EXPECT_EQ(stored[BookNameColumn], "\xD5\x5C'\\%_\xB1\xED"_gbk);
  EXPECT_EQ(stored[IntroductionColumn].size(), introduction.size());
  EXPECT_TRUE(stored[IntroductionColumn] == introduction);
}

TEST_F(ChangesTest, AuditStampFormatsTheTimeAndIsSentWithThePickedState) {
  const struct {
    LocalTime time;
    Text stamp;
  } cases[] = {
      {{2013, 3, 7, 9, 5, 7}, "2013-03-07 9:5:7"_gbk},
      {{2013, 12, 25, 14, 30, 45}, "2013-12-25 14:30:45"_gbk},
      {{2014, 1, 1, 8, 5, 9}, "2014-01-01 8:5:9"_gbk},
      {{2000, 10, 9, 0, 0, 0}, "2000-10-09 0:0:0"_gbk},
      {{1999, 9, 30, 23, 59, 59}, "1999-09-30 23:59:59"_gbk},
      {{2021, 11, 10, 10, 10, 10}, "2021-11-10 10:10:10"_gbk},
      {{987, 1, 2, 3, 4, 5}, "987-01-02 3:4:5"_gbk},
  };
  Record r = sampleRecord(7);
  insertRecord(r);
  showInGrid(desk, {r});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stamp);
    EXPECT_EQ(auditStamp(c.time), c.stamp);

    // The clock is read once: a second reading would already be a second later.
    int readings = 0;
    desk.window.setClockSeam([&] {
      LocalTime t = c.time;
      if (readings++) t.second = (t.second + 1) % 60;
      return t;
    });
    const std::size_t mark = server().logMark();
    op::pick("组合框3", kAudited);
    EXPECT_EQ(readings, 1);
    EXPECT_EQ(desk.window.controlText("编辑框17"), c.stamp);
    EXPECT_EQ(server().queriesSince(mark),
              guarded("Auditing,Date", "7",
                      g("update book set Auditing = '已审核',Date = '") + c.stamp +
                          "'where Did= '7'"_gbk));
    const Record stored = storedRecord("7");
    EXPECT_EQ(stored[AuditStateColumn], g("已审核"));
    EXPECT_EQ(stored[AuditDateColumn], c.stamp);
  }
  EXPECT_TRUE(boxes.empty());  // a stamp that was saved is not announced
}

TEST_F(ChangesTest, PickingTheShownAuditStateAgainSendsAgainWithANewStamp) {
  Record r = sampleRecord(8);
  insertRecord(r);
  showInGrid(desk, {r});
  setClock(desk, {2014, 1, 1, 8, 5, 9});
  op::pick("组合框3", kAudited);

  setClock(desk, {2014, 1, 1, 8, 6, 0});
  const std::size_t mark = server().logMark();
  op::pick("组合框3", kAudited);
  EXPECT_EQ(
      server().queriesSince(mark),
      guarded("Auditing,Date", "8",
              g("update book set Auditing = '已审核',Date = '2014-01-01 8:6:0'where Did= '8'")));
  EXPECT_EQ(storedRecord("8")[AuditDateColumn], "2014-01-01 8:6:0"_gbk);
}

// A state typed into the box is sent by nothing until the save, and is then a stamp as a pick
// is: the audit statement with its date, after the UPDATE of the other edited fields, in one
// transaction.
TEST_F(ChangesTest, ATypedAuditStateIsSavedAsAStampAfterTheOtherEdits) {
  const struct {
    const char* name;
    const char* title;  // typed into 编辑框2 too; nullptr: not edited
    std::vector<std::string> sent;
  } cases[] = {
      {"the state alone", nullptr,
       guarded("Auditing,Date", "9",
               g("update book set Auditing = '复核中',Date = '2014-01-01 8:5:9'where Did= '9'"))},
      {"the state and the title",
       "新书名",
       {"START TRANSACTION", "select BookName,Auditing,Date from book where Did= '9' for update",
        g("update book set BookName = '新书名'where Did= '9'").bytes(),
        g("update book set Auditing = '复核中',Date = '2014-01-01 8:5:9'where Did= '9'").bytes(),
        "COMMIT"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Record r = sampleRecord(9);
    ASSERT_TRUE(server().exec("DELETE FROM book"));
    insertRecord(r);
    showInGrid(desk, {r});
    setClock(desk, {2014, 1, 1, 8, 5, 9});
    const std::size_t mark = server().logMark();
    op::typeOver("组合框3", "复核中");
    QTest::keyClick(static_cast<QComboBox*>(desk.window.controlWidget("组合框3"))->lineEdit(),
                    Qt::Key_Return);
    if (c.title) op::typeOver("编辑框2", c.title);
    EXPECT_TRUE(server().queriesSince(mark).empty());

    op::click("按钮2");
    expectOneBox("更新成功");
    EXPECT_EQ(server().queriesSince(mark), c.sent);
    const Record stored = storedRecord("9");
    EXPECT_EQ(stored[AuditStateColumn], g("复核中"));
    EXPECT_EQ(stored[AuditDateColumn], "2014-01-01 8:5:9"_gbk);
    EXPECT_EQ(stored[BookNameColumn], c.title ? g(c.title) : r[BookNameColumn]);
    EXPECT_EQ(desk.window.controlText("编辑框17"), "2014-01-01 8:5:9"_gbk);
    EXPECT_FALSE(desk.window.controlMarked("组合框3"));
    EXPECT_FALSE(desk.window.controlMarked("编辑框2"));
  }
}

TEST_F(ChangesTest, DeleteAnsweredNoSendsNothingAndChangesNothing) {
  Record r = sampleRecord(5);
  insertRecord(r);
  showInGrid(desk, {r});
  op::typeAtEnd("编辑框2", "edited");
  answers = {IdNo};
  const std::size_t mark = server().logMark();
  op::click("按钮3");
  expectOneBox("是否删除当前选中的内容？", MbYesNo);
  EXPECT_TRUE(server().queriesSince(mark).empty());
  EXPECT_EQ(storedRecord("5"), r);
  EXPECT_EQ(desk.window.gridRowCount(kGrid), 1);
  EXPECT_EQ(desk.window.controlText("编辑框12"), "5"_gbk);
  EXPECT_EQ(desk.window.controlText("编辑框2"), r[BookNameColumn] + "edited"_gbk);
}

TEST_F(ChangesTest, DeleteAnsweredYesDeletesTheShownRecordAndSearchesAgain) {
  Record keep = sampleRecord(4);
  Record gone = sampleRecord(5);
  insertRecord(keep);
  insertRecord(gone);
  showInGrid(desk, {keep, gone}, 1);
  answers = {IdYes};
  const std::size_t mark = server().logMark();
  op::click("按钮3");
  expectOneBox("是否删除当前选中的内容？", MbYesNo);  // and no failure announced
  EXPECT_EQ(server().queriesSince(mark),
            (std::vector<std::string>{"select * from book where Did= '5'",
                                      "DELETE FROM book where Did= '5'", g(kStartSearch).bytes()}));
  EXPECT_FALSE(recordExists("5"));
  EXPECT_EQ(storedRecord("4"), keep);
  // The search lists what is left and shows its first record.
  EXPECT_EQ(desk.window.gridRowCount(kGrid), 1);
  EXPECT_EQ(desk.window.controlText("编辑框12"), "4"_gbk);
}

// Another operator deleted the shown record (or 编辑框12 holds the key of a record no longer
// listed): each change finds nothing to change and says so, and touches no other record.
TEST_F(ChangesTest, ARecordDeletedBehindTheWindowsBackIsReportedByEachAction) {
  Record gone = sampleRecord(31), other = sampleRecord(32);
  insertRecord(gone);
  insertRecord(other);
  showInGrid(desk, {gone, other});
  ASSERT_TRUE(server().exec("DELETE FROM book WHERE Did = 31"));

  op::typeOver("编辑框2", "新书名");
  op::click("按钮2");
  expectOneBox("更新失败：记录已不存在");
  EXPECT_EQ(desk.window.controlText("编辑框2"), g("新书名"));  // the edit stays on screen

  setClock(desk, {2015, 6, 1, 12, 0, 1});
  op::pick("组合框3", kAudited);
  expectOneBox("审核状态保存失败：记录已不存在");

  answers = {IdYes};
  const std::size_t mark = server().logMark();
  op::click("按钮3");
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, g("删除失败：记录已不存在"));
  boxes.clear();
  // The search runs all the same, and the grid shows what the table holds.
  EXPECT_EQ(
      server().queriesSince(mark),
      (std::vector<std::string>{"select * from book where Did= '31'",
                                "DELETE FROM book where Did= '31'", g(kStartSearch).bytes()}));
  EXPECT_EQ(desk.window.gridRowCount(kGrid), 1);
  EXPECT_EQ(desk.window.controlText("编辑框12"), "32"_gbk);
  EXPECT_FALSE(recordExists("31"));
  EXPECT_EQ(storedRecord("32"), other);
}

// A change that finds its record but writes the values it already holds changed nothing, and
// that is no failure.
TEST_F(ChangesTest, WritingBackTheStoredValuesIsASuccess) {
  Record r = sampleRecord(33);
  insertRecord(r);
  showInGrid(desk, {r});
  // Typed back to what it was, the title is no edit.
  op::typeAtEnd("编辑框2", "x");
  EXPECT_TRUE(desk.window.controlMarked("编辑框2"));
  op::press(Qt::Key_Backspace);
  EXPECT_FALSE(desk.window.controlMarked("编辑框2"));
  op::click("按钮2");
  expectOneBox("记录未修改");
  EXPECT_EQ(storedRecord("33"), r);

  setClock(desk, {2016, 2, 29, 23, 59, 59});
  op::pick("组合框3", kAudited);
  op::pick("组合框3", kAudited);  // the same state and the same stamp once more
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(storedRecord("33")[AuditDateColumn], "2016-02-29 23:59:59"_gbk);
}

// With no record shown, 编辑框12 is empty. Sent as it was, Did= '' would compare as 0.
TEST_F(ChangesTest, NoRecordShownSendsNothingAndSaysSo) {
  Record zero = sampleRecord(99);
  insertRecord(zero);
  ASSERT_TRUE(server().exec("UPDATE book SET Did = 0 WHERE Did = 99"));
  zero[DidColumn] = "0"_gbk;

  const struct {
    const char* name;
    std::function<void()> act;
  } actions[] = {
      {"update", [] { op::click("按钮2"); }},
      {"audit", [] { op::pick("组合框3", kAudited); }},
      {"delete", [] { op::click("按钮3"); }},
  };
  for (const auto& action : actions) {
    SCOPED_TRACE(action.name);
    op::typeAtEnd("编辑框2", "x");  // the other boxes may hold anything
    desk.window.setControlText("组合框3", g("已审核"));
    answers = {IdYes};  // were the delete to ask, it would be answered Yes
    const std::size_t mark = server().logMark();
    action.act();
    EXPECT_TRUE(server().queriesSince(mark).empty());
    expectOneBox("未选择记录");
    EXPECT_EQ(storedRecord("0"), zero);
    answers.clear();
  }
}

// On a server without a strict sql_mode, the server would store a value cut to its column, or
// with a character it cannot hold replaced, and only warn: the save is taken back and told,
// naming the field, and nothing of it is stored.
TEST_F(ChangesTest, AValueTheServerWouldStoreOtherwiseIsNotSaved) {
  const struct {
    const char* name;
    Text title;
  } cases[] = {
      {"longer than its column", Text::ascii(std::string(300, 'x'))},
      {"no GBK character", "\xFF\xFF"_gbk + g("书名")},
  };
  leaveAnswer = IdNo;  // each case leaves its refused edits behind
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Record r = sampleRecord(31);
    insertRecord(r);
    showInGrid(desk, {r});
    ASSERT_TRUE(dbExecute(desk.db, desk.DbHandle, "SET SESSION sql_mode = ''"_gbk));
    desk.window.setControlText("编辑框2", c.title);
    op::typeOver("编辑框3", "新作者");
    op::click("按钮2");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.bytes().rfind(g("更新失败：书名 ").bytes(), 0), 0u) << boxes[0].text;
    boxes.clear();
    EXPECT_EQ(storedRecord("31"), r);
    // The edits stay, to be corrected and saved.
    EXPECT_EQ(desk.window.controlText("编辑框2"), c.title);
    dbExecute(desk.db, desk.DbHandle, "SET SESSION sql_mode = DEFAULT"_gbk);
    ASSERT_TRUE(server().exec("DELETE FROM book"));
  }
}

// Under NO_BACKSLASH_ESCAPES a zero byte stays raw inside its quoted value: the statement goes
// out whole, not cut there.
TEST_F(ChangesTest, AZeroByteIsSavedWholeUnderNoBackslashEscapes) {
  Record r = sampleRecord(32);
  insertRecord(r);
  showInGrid(desk, {r});
  ASSERT_TRUE(
      dbExecute(desk.db, desk.DbHandle, "SET SESSION sql_mode = 'NO_BACKSLASH_ESCAPES'"_gbk));
  const Text introduction = g("零字节之前") + Text::fromGbk(std::string(1, '\0')) + g("之后'\\");
  desk.window.setControlText("编辑框7", introduction);
  op::click("按钮2");
  expectOneBox("更新成功");
  EXPECT_EQ(storedRecord("32")[IntroductionColumn], introduction);
  dbExecute(desk.db, desk.DbHandle, "SET SESSION sql_mode = DEFAULT"_gbk);
}

// The three change actions when the server does not do what they ask: each says so, and
// what the operator sees stays as it was, so the change can be made again.
class FailedChangeTest : public ChangesTest {
 protected:
  void SetUp() override {
    ChangesTest::SetUp();
    record = sampleRecord(21);
    insertRecord(record);
    showInGrid(desk, {record});
  }

  void expectEveryChangeToFail() {
    desk.window.setControlText("编辑框2", g("改过的书名"));
    op::click("按钮2");
    expectOneBox("更新失败");
    EXPECT_EQ(desk.window.controlText("编辑框2"), g("改过的书名"));

    setClock(desk, {2015, 6, 1, 12, 0, 1});
    op::pick("组合框3", kAudited);
    expectOneBox("审核状态保存失败");
    EXPECT_EQ(desk.window.controlText("编辑框17"), "2015-06-01 12:0:1"_gbk);
    EXPECT_EQ(desk.window.controlText("组合框3"), g("已审核"));

    answers = {IdYes};
    op::click("按钮3");
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, g("删除失败"));
    boxes.clear();
    // The search ran, and found nothing either: the grid is empty, and the detail view keeps
    // what it showed, the edits included.
    EXPECT_EQ(desk.window.gridRowCount(kGrid), 0);
    EXPECT_EQ(desk.window.controlText("编辑框12"), "21"_gbk);
    EXPECT_EQ(desk.window.controlText("编辑框2"), g("改过的书名"));
  }

  // Once the server does its work again, the edits still on screen are saved.
  void expectTheEditsToBeSavedNow() {
    op::click("按钮2");
    expectOneBox("更新成功");
    const Record stored = storedRecord("21");
    EXPECT_EQ(stored[BookNameColumn], g("改过的书名"));
    EXPECT_EQ(stored[AuditStateColumn], g("已审核"));
  }

  Record record;
};

TEST_F(FailedChangeTest, RefusedStatementsAreReported) {
  // Every statement of the actions names `book`, which is not there for a while.
  ASSERT_TRUE(server().exec("RENAME TABLE book TO book_away"));
  struct Back {
    bool done = false;
    void now() {
      if (!done) done = testServer().exec("RENAME TABLE book_away TO book");
    }
    ~Back() { now(); }
  } back;
  expectEveryChangeToFail();
  back.now();
  ASSERT_TRUE(back.done);
  expectTheEditsToBeSavedNow();
}

// A DELETE the server refuses (here a trigger keeps the record) is reported, and the search
// that follows lists the record, which is still there.
TEST_F(FailedChangeTest, ARefusedDeleteIsReportedAndTheSearchStillRuns) {
  ASSERT_TRUE(
      server().exec("CREATE TRIGGER book_kept BEFORE DELETE ON book FOR EACH ROW "
                    "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'kept'"));
  struct Drop {
    ~Drop() { testServer().exec("DROP TRIGGER IF EXISTS book_kept"); }
  } drop;
  showInGrid(desk, {sampleRecord(20), record}, 1);
  answers = {IdYes};
  const std::size_t mark = server().logMark();
  op::click("按钮3");
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, g("删除失败"));
  // The log holds the trigger's own SIGNAL after the DELETE, and the look whether the record
  // is still there (so its copy is not kept) before the search.
  const auto received = server().queriesSince(mark);
  ASSERT_GE(received.size(), 3u);
  EXPECT_EQ(received[0], "select * from book where Did= '21'");
  EXPECT_EQ(received[1], "DELETE FROM book where Did= '21'");
  EXPECT_EQ(received.back(), g(kStartSearch).bytes());
  EXPECT_EQ(storedRecord("21"), record);
  EXPECT_EQ(desk.window.gridRowCount(kGrid),
            1);  // the listing as the table holds it: record 20 was never
  EXPECT_EQ(desk.window.controlText("编辑框12"), "21"_gbk);
}

TEST_F(FailedChangeTest, DeadServerIsReported) {
  server().stop();
  struct Restart {
    ~Restart() {
      if (!testServer().running()) testServer().restart();
    }
  } restart;
  expectEveryChangeToFail();
  ASSERT_TRUE(server().restart());
  expectTheEditsToBeSavedNow();
}

}  // namespace
