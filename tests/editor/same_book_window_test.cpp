// The other records of the same book (Ctrl+D) on the real window: the ISBN in the box, as
// shown or as typed, found under every spelling, in the read-only box.
#include <QTest>
#include <string>
#include <vector>

#include "browser/controls.h"
#include "core/statements/listing_statements.h"
#include "editor/same_book.h"
#include "support/gbk_bytes.h"
#include "support/operator_driver.h"
#include "support/record_fixture.h"
#include "toolkit/toolkit.h"

namespace {

class SameBookWindowTest : public AppTest {
 protected:
  struct Report {
    Text title;
    std::vector<Text> lines;
  };

  void SetUp() override {
    AppTest::SetUp();
    desk.window.setReportBoxSeam([this](const Text& title, const std::vector<Text>& lines) {
      reports.push_back({title, lines});
    });
    const struct {
      int did;
      const char* isbn;
      const char* name;
    } stored[] = {
        {7, "978-7-111-07580-6", "围城"},  {8, "7111075803", "围城（第二版）"},
        {9, "7-111-07503-x", "边城"},      {10, " 7 111 07580 3 ", "围城"},
        {11, "7-111-07580-4", "不是围城"},
    };
    for (const auto& s : stored) {
      Record r = sampleRecord(s.did);
      r[IsbnColumn] = Text::ascii(s.isbn);
      r[BookNameColumn] = g(s.name);
      insertRecord(r);
      records.push_back(r);
    }
    showInGrid(desk, records);
  }

  // Presses Ctrl+D with the focus in the ISBN box; the statements it sent.
  std::vector<std::string> pressSameBookKey() {
    boxes.clear();
    reports.clear();
    const std::size_t mark = server().logMark();
    op::pressIn("编辑框6", Qt::Key_D, Qt::ControlModifier);
    return server().queriesSince(mark);
  }

  std::vector<Record> records;
  std::vector<Report> reports;
};

TEST_F(SameBookWindowTest, ListsTheOtherRecordsOfTheShownIsbnUnderEverySpelling) {
  const std::vector<std::string> sent = pressSameBookKey();
  EXPECT_EQ(sent,
            std::vector<std::string>{sameBookStatementFor({"9787111075806"_gbk, "7111075803"_gbk},
                                                          "7"_gbk, kSameBookLimit)
                                         .bytes()});
  EXPECT_TRUE(boxes.empty());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].title, g("同一本书的其他记录（ISBN 9787111075806、7111075803）"));
  EXPECT_EQ(reports[0].lines, (std::vector<Text>{
                                  g("序号 10  ISBN  7 111 07580 3   《围城》  未审核"),
                                  g("序号 8  ISBN 7111075803  《围城（第二版）》  未审核"),
                              }));
}

// The box's text counts as the operator typed it, saved or not; the shown record is left out.
TEST_F(SameBookWindowTest, LooksForTheIsbnAsTyped) {
  desk.window.gridSetCurrentRow(kGrid, 2);  // record 9, 7-111-07503-x
  pressSameBookKey();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].lines, std::vector<Text>{g("表中没有同一本书的其他记录。")});

  op::typeOver("编辑框6", "9787111075035");
  pressSameBookKey();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].title, g("同一本书的其他记录（ISBN 9787111075035、711107503X）"));
  EXPECT_EQ(reports[0].lines, std::vector<Text>{g("表中没有同一本书的其他记录。")});

  // From another record, the typed ISBN finds record 9 (its lower-case x).
  leaveAnswer = IdNo;
  desk.window.gridSetCurrentRow(kGrid, 0);
  op::typeOver("编辑框6", "978-7-111-07503-5");
  pressSameBookKey();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].lines, std::vector<Text>{g("序号 9  ISBN 7-111-07503-x  《边城》  未审核")});
}

// With no ISBN to look for, it says so and asks the server nothing.
TEST_F(SameBookWindowTest, NothingToLookForSendsNothing) {
  const struct {
    const char* typed;
    const char* says;
  } cases[] = {
      {"", "没有 ISBN，无法查找同一本书"},
      {"7-111-0758", "ISBN 不完整，无法查找同一本书"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    op::clearByKeys("编辑框6");
    if (*c.typed) op::typeAtEnd("编辑框6", c.typed);
    EXPECT_TRUE(pressSameBookKey().empty());
    EXPECT_TRUE(reports.empty());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, g(c.says));
  }
}

}  // namespace
