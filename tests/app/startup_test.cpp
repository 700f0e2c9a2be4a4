// Start-up and shutdown against the throwaway server: caption, probe, the failure box, and the
// message loop ending with exit code 0.

#include <QTest>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "app/settings.h"
#include "app/startup.h"
#include "core/db/db.h"
#include "core/text/gbk.h"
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
    if (!server().value("SHOW TABLES LIKE 'history_away'").empty())
      server().exec("RENAME TABLE history_away TO book_history");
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
  // The reason is the server's, in its words.
  EXPECT_EQ(boxes[0].text, g("连接数据库失败\n原因：无法读取 book 表（错误号 1146：Table '") +
                               Text::ascii(BOOKAUDIT_DB_NAME) + g(".book' doesn't exist）"));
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

// A home folder of the test's own whose ~/.my.cnf holds `content`; HOME is set back when it goes.
class HomeFolder {
 public:
  explicit HomeFolder(const char* content) {
    const char* root = std::getenv("BOOKAUDIT_TEST_ROOT");
    path_ = std::string(root && *root ? root : "/tmp") + "/home-XXXXXX";
    if (!mkdtemp(path_.data())) ADD_FAILURE() << "no home folder";
    std::ofstream(path_ + "/.my.cnf") << content;
    saved_ = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", path_.c_str(), 1);
  }
  ~HomeFolder() { setenv("HOME", saved_.c_str(), 1); }
  HomeFolder(const HomeFolder&) = delete;
  HomeFolder& operator=(const HomeFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_, saved_;
};

// An option file's value the program cannot read, a connection's or the team's: the box names
// the option, the file and the value, and nothing is dialled.
TEST_F(StartupTest, AnOptionValueThatCannotBeReadIsNamedInTheBox) {
  const struct {
    const char* file;
    const char* option;
    const char* value;
  } cases[] = {
      {"[client]\nhost = db-typo.invalid:33o6\n", "host", "db-typo.invalid:33o6"},
      {"[bookaudit]\nfour-eyes = maybe\n", "four-eyes", "maybe"},
      {"[bookaudit]\nclaim-minutes = 30m\n", "claim-minutes", "30m"},
      {"[bookaudit]\nreject-reasons = | |\n", "reject-reasons", "| |"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    boxes.clear();
    const int saved = desk.DbHandle;
    const std::size_t mark = server().logMark();
    {
      HomeFolder home(c.file);
      desk.window.raiseCreated();
      EXPECT_EQ(desk.DbHandle, 0);
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text,
                g(("连接数据库失败\n原因：选项文件中的值无法识别（选项 " + std::string(c.option) +
                   "，文件 " + home.path() + "/.my.cnf，值 “" + c.value + "”）")
                      .c_str()));
    }
    EXPECT_TRUE(server().queriesSince(mark).empty());
    desk.DbHandle = saved;
  }
}

// The bytes an option file may hold that GBK cannot show, after a value the program reads:
// an emoji, GBK (a file saved in the wrong encoding) and bytes that are no UTF-8. Each option
// that the program judges refuses the value, and the box names it with what GBK cannot show
// marked "□": no value ends the program.
TEST_F(StartupTest, AValueGbkCannotShowIsNamedInTheBoxWithItsBytesMarked) {
  const struct {
    const char* name;
    const char* bytes;
    const char* shown;
  } strays[] = {
      {"emoji", "\xF0\x9F\x98\x80", "□"},
      {"GBK", "\xC9\xF3\xBA\xCB", "□□□□"},
      {"no UTF-8", "\xFF\xC0", "□□"},
  };
  const struct {
    const char* group;
    const char* option;
    const char* value;  // read, were it not for the stray bytes
  } options[] = {
      {"bookaudit", "claim-minutes", "30"},
      {"bookaudit", "four-eyes", "on"},
      {"bookaudit", "reject-reasons", "重复上传 | 封面不符"},
      {"client", "port", "3306"},
      {"client", "host", "127.0.0.1"},
      {"client", "connect-timeout", "10"},
      {"client", "max-allowed-packet", "16M"},
      {"client", "net-buffer-length", "16K"},
      {"client", "compress", "0"},
      {"client", "ssl-verify-server-cert", "0"},
      {"client", "ssl-enforce", "1"},
      {"client", "local-infile", "0"},
      {"client", "disable-local-infile", "1"},
      {"client", "secure-auth", "1"},
      {"client", "report-data-truncation", "1"},
      {"client", "reconnect", "1"},
      {"client", "enable-cleartext-plugin", "0"},
      {"bookaudit", "port", "3306"},
  };
  struct Case {
    std::string file, option, shown;
  };
  std::vector<Case> cases;
  for (const auto& o : options)
    for (const auto& stray : strays)
      cases.push_back(
          {"[" + std::string(o.group) + "]\n" + o.option + " = " + o.value + stray.bytes + "\n",
           o.option, std::string(o.value) + stray.shown});
  // The reasons saved in GBK as a whole: pairs of its bytes that happen to be UTF-8 (Arabic,
  // Greek) GBK cannot hold either.
  cases.push_back({"[bookaudit]\nreject-reasons = \xD6\xD8\xB8\xB4\xC9\xCF\xB4\xAB\n",
                   "reject-reasons", "□□□□□□"});
  const int saved = desk.DbHandle;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.file));
    boxes.clear();
    const std::size_t mark = server().logMark();
    HomeFolder home(c.file.c_str());
    desk.window.raiseCreated();
    EXPECT_EQ(desk.DbHandle, 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, g("连接数据库失败\n原因：选项文件中的值无法识别（选项 ") +
                                 Text::ascii(c.option) + g("，文件 ") +
                                 gbkReplacing(home.path() + "/.my.cnf") + g("，值 “") +
                                 g(c.shown.c_str()) + g("”）"));
    EXPECT_TRUE(server().queriesSince(mark).empty());
  }
  desk.DbHandle = saved;
}

// The account's and the database's names go to the server as the file gives them, and it
// refuses them. The box says why: in the program's words for a refused login, in the server's
// own (as far as GBK shows them) for a database's name that is no UTF-8, which the program has
// no words for.
TEST_F(StartupTest, ANameGbkCannotShowIsRefusedByTheServerAndTheBoxSaysWhy) {
  const struct {
    const char* file;
    const char* reason;
  } cases[] = {
      {"[client]\nuser = bka\xF0\x9F\x98\x80\xC9\xF3\xFF\n", "账号或密码错误（错误号 1045）"},
      {"[client]\npassword = pw\xF0\x9F\x98\x80\xC9\xF3\xFF\n", "账号或密码错误（错误号 1045）"},
      {"[client]\ndatabase = db\xF0\x9F\x98\x80\xC9\xF3\xFF\n",
       "其他错误（错误号 1300：Invalid utf8mb4 character string"},
  };
  const int saved = desk.DbHandle;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.file)));
    boxes.clear();
    HomeFolder home(c.file);
    desk.window.raiseCreated();
    EXPECT_EQ(desk.DbHandle, 0);
    ASSERT_EQ(boxes.size(), 1u);
    const Text head = g("连接数据库失败\n原因：") + g(c.reason);
    EXPECT_EQ(boxes[0].text.substr(0, head.size()), head) << boxes[0].text;
    EXPECT_EQ(boxes[0].text.substr(boxes[0].text.size() - g("）").size()), g("）"));
  }
  desk.DbHandle = saved;
}

// The history table decides the team's features, asked once after the probe: with it they are
// on and the caption is as it always was; without it the program works as before and the
// caption says once why they are off. The team's settings come from the option files.
TEST_F(StartupTest, TheHistoryTableTurnsTheTeamsFeaturesOn) {
  server().exec("INSERT INTO book (Did, Auditing, ISBN) VALUES (1, X'CEB4C9F3BACB', '1')");
  const std::string probe = "SELECT Id FROM book_history LIMIT 0";
  const struct {
    const char* name;
    bool tableThere;
    const char* captionTail;  // after the handles
  } cases[] = {
      {"table there", true, ""},
      {"table missing", false, "  团队功能已关闭：历史表 book_history 不存在"},
      {"no right to the table", true, "  团队功能已关闭：该账号无权读取历史表 book_history"},
  };
  server().exec("DROP USER IF EXISTS 'bka_noteam'@'%'");
  ASSERT_TRUE(server().exec("CREATE USER 'bka_noteam'@'%' IDENTIFIED BY 'n8c3v6b1'"));
  ASSERT_TRUE(server().exec(std::string("GRANT ALL ON `") + BOOKAUDIT_DB_NAME +
                            "`.book TO 'bka_noteam'@'%'"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.tableThere) {
      ASSERT_TRUE(server().exec("RENAME TABLE book_history TO history_away"));
    }
    // The account without a right to the history: its own, named in the operator's file.
    const bool withRight = std::string(c.captionTail).find("无权") == std::string::npos;
    HomeFolder home(withRight
                        ? "[bookaudit]\nfour-eyes = on\nreject-reasons = 重复上传 | 封面不符\n"
                        : "[client]\nuser = bka_noteam\npassword = n8c3v6b1\n[bookaudit]\n"
                          "four-eyes = on\nreject-reasons = 重复上传 | 封面不符\n");
    boxes.clear();
    const std::size_t mark = server().logMark();
    desk.window.raiseCreated();
    const std::vector<std::string> seen = server().queriesSince(mark);
    if (!c.tableThere) {
      ASSERT_TRUE(server().exec("RENAME TABLE history_away TO book_history"));
    }
    EXPECT_EQ(desk.team.on, c.captionTail[0] == '\0');
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(desk.window.windowCaption(),
              g("MySql句柄:") + Text::ascii(std::to_string(desk.DbHandle)) + g("记录集句柄： ") +
                  Text::ascii(std::to_string(desk.startupResult)) + g(c.captionTail));
    // Asked once, right after the probe of the table; the first search follows as before.
    const auto probed = std::find(seen.begin(), seen.end(), "select Did from book");
    ASSERT_NE(probed, seen.end());
    ASSERT_NE(probed + 1, seen.end());
    EXPECT_EQ(*(probed + 1), probe);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), probe), 1);
    EXPECT_EQ(desk.window.gridRowCount("超级列表框1"), 1);
    EXPECT_TRUE(desk.team.settings.fourEyes);
    EXPECT_EQ(desk.team.settings.rejectReasons, (std::vector<Text>{g("重复上传"), g("封面不符")}));
  }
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
