// The history of the shown record (Ctrl+H) on the real window: events written as the program
// writes them, read back newest first, bounded, and through the table's (Did, Id) key.
#include <QTest>
#include <string>
#include <vector>

#include "core/db/db.h"
#include "core/team/team_statements.h"
#include "editor/record_history.h"
#include "support/gbk_bytes.h"
#include "support/operator_driver.h"
#include "support/record_fixture.h"
#include "toolkit/toolkit.h"

namespace {

class HistoryTest : public AppTest {
 protected:
  struct Report {
    Text title;
    std::vector<Text> lines;
  };

  void SetUp() override {
    AppTest::SetUp();
    ASSERT_TRUE(server().exec("TRUNCATE book_history"));
    desk.team.on = true;
    desk.window.setReportBoxSeam([this](const Text& title, const std::vector<Text>& lines) {
      reports.push_back({title, lines});
    });
    insertRecord(sampleRecord(7));
    insertRecord(sampleRecord(8));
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

  // Shows record 7 and presses Ctrl+H; what reached the server meanwhile.
  std::vector<std::string> pressHistoryKey(bool recordShown = true) {
    if (recordShown) showInGrid(desk, {sampleRecord(7), sampleRecord(8)}, 0);
    boxes.clear();
    reports.clear();
    const std::size_t mark = server().logMark();
    op::showWindow();
    op::press(Qt::Key_H, Qt::ControlModifier);
    return server().queriesSince(mark);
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

  std::vector<Report> reports;
};

// Every kind of event, values with 0x5C trail bytes, NULL apart from '', and a value of a
// megabyte shown as its excerpt; newest first, and none of another record.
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

  const std::vector<std::string> sent = pressHistoryKey();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(reports[0].title, g("记录的历史（序号 7，最新的在前）"));
  const std::vector<Text> heads = storedHeads(7);
  const std::vector<Text> what = {
      g("恢复"),
      g("删除"),
      g("归还  审核状态：「审核中」 → 「未审核」"),
      g("审核  审核状态：「审核中」 → 「未通过」  原因：封面") + trail,
      g("修改  图书简介：「") + Text::fromGbk(std::string(60, 'a')) +
          g("…（共 1048576 字）」 → 「短」"),
      g("修改  译者：（空值 NULL） → 「」"),
      g("修改  书名：「围城」 → 「围城") + trail + g("」"),
      g("领取  审核状态：「未审核」 → 「审核中」"),
  };
  ASSERT_EQ(heads.size(), what.size());
  ASSERT_EQ(reports[0].lines.size(), what.size());
  for (std::size_t i = 0; i < what.size(); ++i)
    EXPECT_EQ(reports[0].lines[i], heads[i] + what[i]) << i;
  // Two operators: the window's own account and another.
  EXPECT_NE(heads[0], heads[1]);
  // One question, bounded.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], recordHistoryStatementFor("7"_gbk, kHistoryLimit).bytes());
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

  const auto plan = server().rows("EXPLAIN FORMAT=JSON " +
                                  recordHistoryStatementFor("7"_gbk, kHistoryLimit).bytes());
  ASSERT_EQ(plan.size(), 1u);
  const std::string json = plan[0][0].value_or("");
  EXPECT_NE(json.find("\"key\": \"record_history\""), std::string::npos) << json;
  EXPECT_EQ(json.find("filesort"), std::string::npos) << json;
  const auto rows =
      server().rows("EXPLAIN " + recordHistoryStatementFor("7"_gbk, kHistoryLimit).bytes());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_LE(std::stoll(rows[0][8].value_or("0")), 10000) << "rows the plan reads";

  pressHistoryKey();
  ASSERT_EQ(reports.size(), 1u);
  const std::vector<Text>& lines = reports[0].lines;
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kHistoryLimit) + 1);
  EXPECT_EQ(lines[0], g("只列出最近的 200 条："));
  const Text newest = g("修改  提取密码：「204」 → 「205」");
  const Text& first = lines[1];
  EXPECT_EQ(first.bytes().substr(first.size() - newest.size()), newest.bytes());
  for (const Text& line : lines) EXPECT_EQ(line.bytes().find("other@"), std::string::npos);
}

// Nothing shown: nothing at all. Team features off: the operator is told why, and nothing is
// asked of the server. A record without events: the box says so.
TEST_F(HistoryTest, WithoutARecordOrTheTableTheOperatorIsToldWhyOrNothing) {
  desk.team.on = false;
  desk.team.whyOff = g("找不到历史表 book_history");
  std::vector<std::string> sent = pressHistoryKey(false);
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(reports.empty());
  EXPECT_TRUE(sent.empty());

  sent = pressHistoryKey();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, g("团队功能未开启，无法查看记录的历史：找不到历史表 book_history"));
  EXPECT_TRUE(reports.empty());
  EXPECT_TRUE(sent.empty());

  desk.team.on = true;
  pressHistoryKey();
  EXPECT_TRUE(boxes.empty());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].lines, std::vector<Text>{g("该记录还没有历史。")});
}

}  // namespace
