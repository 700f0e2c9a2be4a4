// The window on a slow link to the server: every byte between the desk and the server takes
// 100 ms each way (a relay on loopback), so each statement of an action costs a fifth of a
// second. The window answers the operator all the while, and each action lands and is told.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/settings.h"
#include "browser/controls.h"
#include "browser/listing_run.h"
#include "editor/controls.h"
#include "support/app_fixture.h"
#include "support/operator_driver.h"
#include "support/other_operator.h"
#include "support/record_fixture.h"
#include "support/relay.h"
#include "toolkit/toolkit.h"

namespace {

constexpr std::chrono::milliseconds kEachWay{100};
// Inside the first statement's round trip: the action is still out.
constexpr int kWhileRunningMs = 100;

class SlowLinkTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(relay.error(), "");
    for (int did : {1, 2, 3}) insertRecord(sampleRecord(did));
    for (int did : {1, 2, 3}) ASSERT_TRUE(other.set(did, AuditStateColumn, g("未审核")));
    connectDesk(desk, Text::ascii("127.0.0.1:" + std::to_string(relay.port())),
                BOOKAUDIT_DB_USER ""_gbk, BOOKAUDIT_DB_PASSWORD ""_gbk, BOOKAUDIT_DB_NAME ""_gbk);
    ASSERT_NE(desk.DbHandle, 0);
    op::showWindow();
    op::click(kSearchButton);
    ASSERT_EQ(desk.window.gridRowCount(kGrid), 3);
    boxes.clear();
    relay.delay(kEachWay);
  }

  // Runs `press`; while its action is still out, a key is typed into the ISBN filter. True when
  // the key showed at once, while the action ran.
  bool typedWhileRunning(const std::function<void()>& press) {
    const auto shown = std::make_shared<bool>(false);
    desk.window.runAfter(kWhileRunningMs, [this, shown] {
      // The action, its listing, or what it does once the rows are there.
      const bool running = desk.calls.depth > 0 || desk.listingRun.running || callOut(desk);
      op::typeAtEnd(kIsbnFilter, "7");
      *shown = running && desk.window.controlText(kIsbnFilter) == "7"_gbk;
    });
    press();
    waitForListings(desk);
    desk.window.setControlText(kIsbnFilter, Text());
    return *shown;
  }

  OtherOperator other;
  Relay relay{0, testServer().port()};
};

TEST_F(SlowLinkTest, EachActionKeepsTheWindowAnsweringAndLandsOverTheSlowLink) {
  struct Case {
    const char* action;
    std::function<void()> press;
    std::vector<const char*> told;
    std::function<bool()> landed;
  };
  const Case cases[] = {
      {"save",
       [] {
         op::typeAtEnd(kBookNameBox, "乙");
         op::press(Qt::Key_S, Qt::ControlModifier);
       },
       {"更新成功"},
       [this] {
         return other.value(std::string("SELECT BookName = ") +
                            hexLiteral(sampleRecord(3)[BookNameColumn] + g("乙")) +
                            " FROM book WHERE Did = 3") == "1";
       }},
      {"stamp",
       [] { op::press(Qt::Key_4, Qt::ControlModifier); },
       {},
       [this] {
         return other.value("SELECT Auditing FROM book WHERE Did = 3") == g("已审核").bytes();
       }},
      {"claim",
       [] { op::press(Qt::Key_N, Qt::ControlModifier); },
       {},
       [this] {
         return other.value("SELECT COUNT(*) FROM book WHERE Auditing = " +
                            hexLiteral(g("审核中"))) == "1";
       }},
      // A listing runs in the background whatever the link: the rows it lists are the news.
      {"listing",
       [this] {
         desk.listingRun.settleBeforeReturning = false;
         desk.window.setControlText(kAuditStateFilter, Text());  // the claim's queue filter
         op::click(kSearchButton);
       },
       {},
       [this] {
         desk.listingRun.settleBeforeReturning = true;
         return desk.window.gridRowCount(kGrid) == 3 && desk.window.controlText(kDidBox) == "3"_gbk;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    EXPECT_TRUE(typedWhileRunning(c.press)) << "the window did not answer while it ran";
    std::vector<Text> told, expected;
    for (const Box& b : boxes) told.push_back(b.text);
    for (const char* t : c.told) expected.push_back(g(t));
    EXPECT_EQ(told, expected);
    boxes.clear();
    EXPECT_TRUE(c.landed());
  }
}

}  // namespace
