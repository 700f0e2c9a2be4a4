// The same book from the window (Ctrl+D): found in the background a slice at a time into the
// panel, every spelling of the book and nothing else, highest Did first; a click on one shows
// it (after the question about unsaved edits); a search the server holds up leaves the window
// answering and is given up by 取消, with nothing of ours left running.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <string>
#include <vector>

#include "app/settings.h"
#include "browser/controls.h"
#include "browser/listing_run.h"
#include "browser/search.h"
#include "core/db/db.h"
#include "editor/controls.h"
#include "support/operator_driver.h"
#include "support/other_operator.h"
#include "support/record_fixture.h"
#include "team/same_book.h"
#include "toolkit/toolkit.h"

namespace {

// Book A under every spelling, in Dids far apart, so that the search reads several slices;
// and ISBNs that only look alike (a wrong check digit is another ISBN).
const struct {
  int did;
  const char* isbn;
  bool bookA;
} kStored[] = {
    {3, "7111075803", true},           {150000, "978-7-111-07580-6", true},
    {250001, "7-111-07580-4", false},  {250002, "7-111-07580", false},
    {400000, " 7 111 07580 3 ", true}, {400001, "979-7-111-07580-6", false},
    {600000, "97871110758060", false}, {600001, "9787111075806", true},
};
constexpr int kShown = 600001;

class SameBookWindowTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    for (const auto& r : kStored) {
      Record record = sampleRecord(r.did);
      record[IsbnColumn] = Text::ascii(r.isbn);
      insertRecord(record);
    }
    runSearch(desk);  // the highest Did, the shown record, comes first
    ASSERT_EQ(desk.window.controlText(kDidBox), Text::ascii(std::to_string(kShown)));
    desk.listingRun.settleBeforeReturning = false;
  }

  QTableWidget* table() {
    auto* panel = static_cast<QWidget*>(desk.window.foundPanelWidget());
    return panel ? panel->findChild<QTableWidget*>("foundTable") : nullptr;
  }
  QPushButton* button() {
    auto* panel = static_cast<QWidget*>(desk.window.foundPanelWidget());
    return panel ? panel->findChild<QPushButton*>("foundButton") : nullptr;
  }
  void waitUntilOver() {
    ASSERT_TRUE(QTest::qWaitFor([&] { return button() && button()->text() == "关闭"; }, 20000));
  }
  std::vector<Text> foundDids() {
    std::vector<Text> dids;
    for (const auto& row : desk.window.foundRows()) dids.push_back(row.at(0));
    return dids;
  }
  void clickFoundRow(int row) {
    QTableWidget* t = table();
    ASSERT_NE(t, nullptr);
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {},
                      t->visualRect(t->model()->index(row, 1)).center());
  }
};

// Pressed in the ISBN box (where a text box would delete a character), Ctrl+D lists every
// other record of the book, slice by slice, highest Did first, and nothing that only looks
// alike; the bar ends full, the box is as it was.
TEST_F(SameBookWindowTest, CtrlDFindsEverySpellingSliceBySlice) {
  op::pressIn(kIsbnBox, Qt::Key_Home);
  op::press(Qt::Key_D, Qt::ControlModifier);
  EXPECT_EQ(desk.window.controlText(kIsbnBox), "9787111075806"_gbk);
  waitUntilOver();
  std::vector<Text> expected;
  for (int i = static_cast<int>(std::size(kStored)) - 1; i >= 0; --i)
    if (kStored[i].bookA && kStored[i].did != kShown)
      expected.push_back(Text::ascii(std::to_string(kStored[i].did)));
  EXPECT_EQ(foundDids(), expected);
  EXPECT_EQ(desk.window.foundProgress(), 100);
  EXPECT_EQ(desk.window.foundState(), g("找到 3 条同一本书的其他记录"));
  EXPECT_EQ(table()->rowCount(), 3);
}

// A click on a found record shows it once the operator has answered about the unsaved edit;
// 取消 in that question stays on the edited record.
TEST_F(SameBookWindowTest, AClickShowsTheRecordAfterTheLeaveQuestion) {
  op::press(Qt::Key_D, Qt::ControlModifier);
  waitUntilOver();
  op::typeAtEnd(kBookNameBox, "改");
  answers = {IdCancel};
  clickFoundRow(1);  // Did 150000
  EXPECT_EQ(desk.window.controlText(kDidBox), Text::ascii(std::to_string(kShown)));
  answers = {IdNo};
  clickFoundRow(1);
  waitForListings(desk);
  EXPECT_EQ(desk.window.controlText(kDidBox), "150000"_gbk);
  EXPECT_EQ(desk.window.controlText(kIsbnBox), "978-7-111-07580-6"_gbk);
}

// Held by another session's table lock, the search leaves the window answering; 取消 ends its
// statement on the server at once and says so, and the panel then closes.
TEST_F(SameBookWindowTest, AHeldSearchIsGivenUpByCancel) {
  OtherOperator other;
  ASSERT_TRUE(other.exec("LOCK TABLES book WRITE"));
  op::press(Qt::Key_D, Qt::ControlModifier);
  const auto ours = [&] {
    return std::stoi(other.value(
        "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE 'SELECT M%'"));
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return ours() == 1; }, 8000));
  op::typeAtEnd(kDidFilter, "7");
  EXPECT_EQ(desk.window.controlText(kDidFilter), "7"_gbk);
  QTest::mouseClick(button(), Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return ours() == 0; }, 5000));  // the lock holds 10 s
  EXPECT_EQ(desk.window.foundState(), g("已取消。尚未找到"));
  EXPECT_EQ(button()->text(), "关闭");
  ASSERT_TRUE(other.exec("UNLOCK TABLES"));
  QTest::mouseClick(button(), Qt::LeftButton);
  EXPECT_FALSE(desk.window.foundPanelOpen());
}

// The page of a picked record is listed in the background as any listing: its place (the
// first of its two statements) held by another session's lock, Esc gives it up, and the
// filter, the grid and the shown record stay.
TEST_F(SameBookWindowTest, APickedRecordsPageIsListedInTheBackground) {
  op::press(Qt::Key_D, Qt::ControlModifier);
  waitUntilOver();
  op::typeAtEnd(kIsbnFilter, "7");
  OtherOperator other;
  ASSERT_TRUE(other.exec("LOCK TABLES book WRITE"));
  clickFoundRow(0);
  EXPECT_TRUE(desk.listingRun.running);
  op::press(Qt::Key_Escape);
  waitForListings(desk);
  ASSERT_TRUE(other.exec("UNLOCK TABLES"));
  EXPECT_EQ(desk.window.controlText(kIsbnFilter), "7"_gbk);
  EXPECT_EQ(desk.window.controlText(kDidBox), Text::ascii(std::to_string(kShown)));
  EXPECT_EQ(desk.window.gridRowCount(kGrid), static_cast<int>(std::size(kStored)));
}

// An ISBN of no ISBN's shape is said, and nothing is looked for.
TEST_F(SameBookWindowTest, AnIsbnOfNoShapeIsSaid) {
  op::typeAtEnd(kIsbnBox, "5");  // fourteen digits
  op::press(Qt::Key_D, Qt::ControlModifier);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.bytes().find(g("不是 ISBN 的格式").bytes()), std::string::npos);
  EXPECT_FALSE(desk.window.foundPanelOpen());
}

// When the second connection cannot be made (the account may hold one connection only), the
// panel says so in Chinese with the server's reason, not the program's English.
TEST_F(SameBookWindowTest, ASearchThatCannotConnectSaysWhyInChinese) {
  const std::string account = "'" BOOKAUDIT_DB_USER "'@'%'";
  ASSERT_TRUE(server().exec("ALTER USER " + account + " WITH MAX_USER_CONNECTIONS 1"));
  // The desk's session made again under the limit: one of one.
  server().exec("KILL " + std::to_string(dbServerThread(desk.db, desk.DbHandle)));
  ASSERT_TRUE(dbExecute(desk.db, desk.DbHandle, "SELECT 1"_gbk));
  dbFreeResult(desk.db, dbStoreResult(desk.db, desk.DbHandle));
  op::press(Qt::Key_D, Qt::ControlModifier);
  waitUntilOver();
  EXPECT_EQ(desk.window.foundState().bytes().rfind(g("查找失败：错误 1226：").bytes(), 0), 0u)
      << desk.window.foundState().bytes();
  EXPECT_TRUE(server().exec("ALTER USER " + account + " WITH MAX_USER_CONNECTIONS 0"));
}

}  // namespace
