// The team's progress read on a real server: the records in each state as GROUP BY counts them,
// and each operator's day from history rows that two accounts wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/settings.h"
#include "core/db/db.h"
#include "core/team/progress.h"
#include "core/text/gbk.h"
#include "support/gbk_bytes.h"
#include "support/other_operator.h"
#include "support/test_server.h"

namespace {

class ProgressTest : public testing::Test {
 protected:
  void SetUp() override {
    db = dbConnect(base, BOOKAUDIT_DB_HOST ""_gbk, BOOKAUDIT_DB_USER ""_gbk,
                   BOOKAUDIT_DB_PASSWORD ""_gbk, BOOKAUDIT_DB_NAME ""_gbk);
    ASSERT_NE(db, 0);
    testServer().resetBook();
    ASSERT_TRUE(testServer().exec("TRUNCATE book_history"));
  }

  void stored(int did, const std::optional<Text>& state) {
    ASSERT_TRUE(testServer().exec("INSERT INTO book (Did, Auditing) VALUES (" +
                                  std::to_string(did) + ", " +
                                  (state ? hexLiteral(*state) : std::string("NULL")) + ")"));
  }

  // An event at `second` seconds after today's midnight on the server (negative: yesterday),
  // written by the account of the connection that sends it.
  static std::string event(int did, const char* action, int second, const char* state = nullptr) {
    const std::string field = std::string(action) == "edit" ? "'BookName'" : "'Auditing'";
    return "INSERT INTO book_history (Did, At, Operator, Node, Action, Field, NewValue) VALUES (" +
           std::to_string(did) + ", CURDATE() + INTERVAL " + std::to_string(second) +
           " SECOND, CURRENT_USER(), @@hostname, '" + action + "', " + field + ", " +
           (state ? hexLiteral(gbk(state)) : std::string("NULL")) + ")";
  }
  void own(int did, const char* action, int second, const char* state = nullptr) {
    ASSERT_TRUE(dbExecute(base, db, Text::ascii(event(did, action, second, state))));
  }

  Database base;
  int db = 0;
};

// Every state the column holds, NULL and '' apart, with the count GROUP BY gives it: the six
// known states in the list's order first, then any other, then '', then NULL.
TEST_F(ProgressTest, StateCountsAreThoseOfGroupBy) {
  const std::vector<std::pair<std::optional<Text>, int>> fixture = {
      {gbk("已审核"), 2}, {gbk("未审核"), 3}, {Text(), 2},          {std::nullopt, 1},
      {gbk("审核中"), 1}, {gbk("待定"), 1},   {Text::ascii("x"), 1}};
  int did = 1;
  for (const auto& [state, n] : fixture)
    for (int i = 0; i < n; ++i) stored(did++, state);

  const ProgressFigures f = readProgress(base, db, false);
  ASSERT_TRUE(f.read) << f.error;
  std::vector<std::pair<std::optional<std::string>, std::uint64_t>> read, grouped;
  std::vector<Text> labels;
  for (const StateCount& s : f.states) {
    read.push_back(
        {s.state ? std::optional<std::string>(s.state->bytes()) : std::nullopt, s.count});
    labels.push_back(stateLabel(s.state));
  }
  for (const TestServer::Row& r :
       testServer().rows("SELECT Auditing, COUNT(*) FROM book GROUP BY Auditing"))
    grouped.push_back({r[0], std::stoull(*r[1])});
  std::sort(read.begin(), read.end());
  std::sort(grouped.begin(), grouped.end());
  EXPECT_EQ(read, grouped);
  EXPECT_EQ(labels,
            (std::vector<Text>{gbk("未审核"), gbk("审核中"), gbk("已审核"), Text::ascii("x"),
                               gbk("待定"), gbk("（空）"), gbk("（NULL）")}));
  EXPECT_FALSE(f.team);
  EXPECT_TRUE(f.operators.empty());
}

// Two accounts' day: claims, saves (a save of three fields is one), stamps by state, deletes,
// and the median from a claim to the stamp that ended it; yesterday's events left out.
TEST_F(ProgressTest, EachOperatorsDay) {
  OtherOperator other;
  const auto by = [&other](int did, const char* action, int second, const char* state = nullptr) {
    ASSERT_TRUE(other.exec(event(did, action, second, state))) << other.error();
  };
  // This account: claim to stamp 300 s, 60 s and 10 s; a release ends a claim.
  own(1, "claim", 0);
  for (int i = 0; i < 3; ++i) own(1, "edit", 100);  // one save of three fields
  own(1, "edit", 200);
  own(1, "stamp", 300, "已审核");
  own(2, "claim", 1000);
  own(2, "stamp", 1060, "未通过");
  own(3, "claim", 2000);
  own(3, "release", 2100);
  own(3, "stamp", 2200, "已审核");
  own(4, "delete", 3000);
  own(8, "claim", 4000);
  own(8, "stamp", 4010, "已失效");
  own(9, "claim", -10);  // yesterday
  own(9, "edit", -5);
  // The other account: 30 s and 150 s; a stamp after another's stamp or claim is no claim of its.
  by(5, "claim", 0);
  by(5, "stamp", 30, "已审核");
  by(1, "stamp", 400, "已审核");
  own(6, "claim", 500);
  by(6, "stamp", 600, "已审核");
  by(7, "claim", 700);
  by(7, "stamp", 850, "未通过");

  const ProgressFigures f = readProgress(base, db, true);
  ASSERT_TRUE(f.read) << f.error;
  std::optional<Text> me;
  ASSERT_TRUE(dbExecute(base, db, Text::ascii("SELECT CURRENT_USER()")));
  const ResultHandle account = dbStoreResult(base, db);
  ASSERT_TRUE(dbReadValue(base, account, 0, me) && me);
  dbFreeResult(base, account);
  const std::string them = other.value("SELECT CURRENT_USER()");
  ASSERT_EQ(f.operators.size(), 2u);
  const auto day = [&f](const std::string& account) -> const OperatorDay* {
    for (const OperatorDay& o : f.operators)
      if (o.account.bytes() == account) return &o;
    ADD_FAILURE() << "no day for " << account;
    return nullptr;
  };
  const auto stamps = [](const OperatorDay& o) {
    std::vector<std::pair<Text, std::uint64_t>> s;
    for (const StateCount& c : o.stamps) s.push_back({c.state.value_or(Text()), c.count});
    return s;
  };
  const OperatorDay* mine = day(me->bytes());
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(mine->claims, 5u);
  EXPECT_EQ(mine->saves, 2u);
  EXPECT_EQ(mine->deletes, 1u);
  EXPECT_EQ(stamps(*mine), (std::vector<std::pair<Text, std::uint64_t>>{
                               {gbk("未通过"), 1}, {gbk("已审核"), 2}, {gbk("已失效"), 1}}));
  EXPECT_EQ(mine->medianClaimToStamp, 60.0);
  const OperatorDay* theirs = day(them);
  ASSERT_NE(theirs, nullptr);
  EXPECT_EQ(theirs->claims, 2u);
  EXPECT_EQ(theirs->saves, 0u);
  EXPECT_EQ(theirs->deletes, 0u);
  EXPECT_EQ(stamps(*theirs),
            (std::vector<std::pair<Text, std::uint64_t>>{{gbk("未通过"), 1}, {gbk("已审核"), 3}}));
  EXPECT_EQ(theirs->medianClaimToStamp, 90.0);
}

TEST(Median, OddEvenOneNone) {
  const struct {
    std::vector<double> values;
    std::optional<double> median;
  } cases[] = {{{}, std::nullopt}, {{7}, 7.0},          {{300, 10, 60}, 60.0},
               {{150, 30}, 90.0},  {{4, 1, 3, 2}, 2.5}, {{5, 5, 1, 9}, 5.0}};
  for (const auto& c : cases) EXPECT_EQ(medianOf(c.values), c.median);
}

}  // namespace
