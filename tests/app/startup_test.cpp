// Start-up and shutdown against the throwaway server: caption, probe, the failure box, and the
// message loop ending with exit code 0.

#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <fstream>

#include "app/startup.h"
#include "core/db/db.h"
#include "support/app_fixture.h"
#include "toolkit/toolkit.h"

namespace {

// The caption's two handles, or -1 where the caption does not have the exact form.
std::pair<long, long> captionHandles(const Text& caption) {
  const Text head = g("MySql句柄:"), middle = g("记录集句柄： ");
  if (caption.substr(0, head.size()) != head) return {-1, -1};
  size_t mid = caption.find(middle, head.size());
  if (mid == Text::npos) return {-1, -1};
  Text first = caption.substr(head.size(), mid - head.size());
  Text second = caption.substr(mid + middle.size());
  auto number = [](const Text& t) -> long {
    if (t.empty() || t.bytes().find_first_not_of("-0123456789") != std::string::npos) return -1;
    return std::stol(t.bytes());
  };
  return {number(first), number(second)};
}

class StartupTest : public AppTest {
 protected:
  void TearDown() override {
    if (!server().running()) server().restart();
    server().exec("RENAME TABLE book_away TO book");
    AppTest::TearDown();
  }
};

TEST_F(StartupTest, GoodConnectionShowsBothHandlesAndNoBox) {
  server().exec("INSERT INTO book (Did, Auditing, ISBN) VALUES (1, X'CEB4C9F3BACB', '1')");
  desk.window.raiseCreated();
  auto [db, result] = captionHandles(desk.window.windowCaption());
  EXPECT_GT(db, 0) << desk.window.windowCaption();
  EXPECT_GT(result, 0);
  EXPECT_EQ(db, desk.DbHandle);
  EXPECT_EQ(result, desk.startupResult);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(StartupTest, ProbeThatFailsIsReportedWithTheConnectionKept) {
  ASSERT_TRUE(server().exec("RENAME TABLE book TO book_away"));
  desk.window.raiseCreated();
  auto [db, result] = captionHandles(desk.window.windowCaption());
  EXPECT_GT(db, 0);
  EXPECT_EQ(result, 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, g("连接数据库失败"));
}

// The whole start-up of the program with the server down: the box first, while the window is
// still invisible, then the window, whose closing ends the message loop with exit code 0.
TEST_F(StartupTest, ServerDownShowsTheBoxBeforeTheWindowThenAWindowWithZeroHandles) {
  server().stop();
  bool visibleDuringBox = true;
  desk.window.setMessageBoxSeam([&](const Text& text, int buttons, const Text& title) {
    boxes.push_back({text, buttons, title});
    visibleDuringBox = desk.window.windowVisible();
    return static_cast<int>(IdOk);
  });
  QTimer::singleShot(0, [&] {
    EXPECT_TRUE(desk.window.windowVisible());
    desk.window.closeWindow();
  });
  EXPECT_EQ(desk.window.runWindow(), 0);
  ASSERT_EQ(boxes.size(), 1u);
  // The fixed first line, then the reason with the client library's error number.
  EXPECT_EQ(boxes[0].text,
            g("连接数据库失败\n原因：无法连接到数据库服务器（主机名、端口或网络有误，"
              "或服务器未运行）（错误号 2002）"));
  EXPECT_EQ(boxes[0].title, g("信息："));
  EXPECT_EQ(boxes[0].buttons, MbOk);
  EXPECT_FALSE(visibleDuringBox);
  EXPECT_EQ(desk.window.windowCaption(), g("MySql句柄:") + "0"_gbk + g("记录集句柄： ") + "0"_gbk);
  EXPECT_EQ(desk.DbHandle, 0);
  EXPECT_EQ(desk.window.gridColumnCount("超级列表框1"), 0);
  EXPECT_EQ(desk.window.gridRowCount("超级列表框1"), 0);
  EXPECT_EQ(desk.window.controlText("组合框1"), g("=====请选择====="));
  connectDb();  // later tests talk to the server again
}

// An option file's value the program cannot read: the box names the option, the file and the
// value, and nothing is dialled.
TEST_F(StartupTest, AnOptionValueThatCannotBeReadIsNamedInTheBox) {
  const char* root = std::getenv("BOOKAUDIT_TEST_ROOT");
  std::string home = std::string(root && *root ? root : "/tmp") + "/home-XXXXXX";
  ASSERT_NE(mkdtemp(home.data()), nullptr);
  std::ofstream(home + "/.my.cnf") << "[client]\nhost = db-typo.invalid:33o6\n";
  const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", home.c_str(), 1);
  const int saved = desk.DbHandle;
  desk.window.raiseCreated();
  setenv("HOME", savedHome.c_str(), 1);
  EXPECT_EQ(desk.DbHandle, 0);
  desk.DbHandle = saved;
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, g(("连接数据库失败\n原因：选项文件中的值无法识别（选项 host，文件 " +
                              home + "/.my.cnf，值 “db-typo.invalid:33o6”）")
                                 .c_str()));
}

TEST_F(StartupTest, EscapeInTheIntroductionEndsTheProgramWithExitCodeZero) {
  QTimer::singleShot(0, [&] {
    auto* intro = static_cast<QWidget*>(desk.window.controlWidget("编辑框7"));
    intro->activateWindow();
    intro->setFocus();
    QTest::keyClick(intro, Qt::Key_Escape);
  });
  EXPECT_EQ(desk.window.runWindow(), 0);
  EXPECT_FALSE(desk.window.windowVisible());
}

// The program takes no command line, and neither does Qt: options that Qt would act on (an
// unknown platform plugin among them, which would end the process at once) change nothing,
// and the program comes up and lists its first page as ever.
TEST_F(StartupTest, QtIsGivenNoCommandLine) {
  const std::size_t mark = server().logMark();
  const ProgramStart start =
      startProgramUntilListed(server(), mark,
                              {BOOKAUDIT_PROGRAM, "-platform", "no-such-platform", "-stylesheet",
                               "/nonexistent.qss", "-reverse"});
  ASSERT_TRUE(start.spawned);
  EXPECT_TRUE(start.listed) << "the program did not come up";
  EXPECT_FALSE(start.ended) << "the program ended by itself, status " << start.status;
}

}  // namespace
