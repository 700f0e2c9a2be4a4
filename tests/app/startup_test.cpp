// Start-up and shutdown against the throwaway server: caption, probe, the failure box, and the
// message loop ending with exit code 0.

#include <sys/wait.h>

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
    for (const char* table : {"book_history", "book_settings"})
      if (!server().value(std::string("SHOW TABLES LIKE '") + table + "_away'").empty())
        server().exec(std::string("RENAME TABLE ") + table + "_away TO " + table);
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

// The team's tables decide the team's features, asked once after the probe. With the settings
// table of sql/team.sql the server writes the history and the settings are the site's: the
// operator's own values of them are ignored, and the caption names them. With the history table
// alone the program writes the events and the option files give the settings. Without a table,
// or without the right to read it, the program works as before and the caption says why.
TEST_F(StartupTest, TheTeamsTablesTurnTheTeamsFeaturesOnAndTheSitesSettingsWin) {
  server().exec("INSERT INTO book (Did, Auditing, ISBN) VALUES (1, X'CEB4C9F3BACB', '1')");
  // 質 is D9 7C in GBK: its second byte is the '|' between reasons.
  ASSERT_TRUE(
      server().exec("UPDATE book_settings SET FourEyes = 1, ClaimMinutes = 20, RejectReasons = " +
                    hexLiteral(g("重复上传|質量差 | |封面不符 "))));
  const std::string probe = "SELECT Id FROM book_history LIMIT 0";
  const std::string settings =
      "SELECT FourEyes, ClaimMinutes, RejectReasons FROM book_settings WHERE Id = 1";
  const std::vector<Text> siteReasons{g("重复上传"), g("質量差"), g("封面不符")};
  const std::vector<Text> ownReasons{g("退回"), g("封面不符")};
  const char* const own =
      "[bookaudit]\nfour-eyes = 0\nclaim-minutes = 1\n"
      "reject-reasons = 退回 | 封面不符\n";
  const struct {
    const char* name;
    std::vector<const char*> away;  // tables renamed away for the start
    const char* grants;             // the account's own rights; nullptr: the compiled-in account
    const char* captionTail;        // after the handles
    HistoryWriter writer;
    bool fourEyes;
    int claimMinutes;
    const std::vector<Text>* reasons;
  } cases[] = {
      {"sql/team.sql: the site's settings",
       {},
       nullptr,
       "  已忽略选项文件中的 claim-minutes、four-eyes、reject-reasons（以站点设置为准）",
       HistoryWriter::Server,
       true,
       20,
       &siteReasons},
      {"sql/team.sql from before the claims table: the site's settings, the stamps' clock",
       {"book_claims"},
       nullptr,
       "  已忽略选项文件中的 claim-minutes、four-eyes、reject-reasons（以站点设置为准）",
       HistoryWriter::Server,
       true,
       20,
       &siteReasons},
      {"sql/history.sql alone: the operator's settings",
       {"book_settings"},
       nullptr,
       "",
       HistoryWriter::Client,
       false,
       1,
       &ownReasons},
      {"no history table",
       {"book_history"},
       nullptr,
       "  团队功能已关闭：历史表 book_history 不存在",
       HistoryWriter::None,
       false,
       1,
       &ownReasons},
      {"no right to the history",
       {},
       "ALL ON book",
       "  团队功能已关闭：该账号无权读取历史表 book_history",
       HistoryWriter::None,
       false,
       1,
       &ownReasons},
      {"no right to the settings",
       {},
       "ALL ON book|SELECT ON book_history",
       "  团队功能已关闭：该账号无权读取设置表 book_settings",
       HistoryWriter::None,
       false,
       1,
       &ownReasons},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* table : c.away)
      ASSERT_TRUE(server().exec(std::string("RENAME TABLE ") + table + " TO " + table + "_away"));
    std::string file = own;
    if (c.grants) {
      // An account of the test's own, named in the operator's file.
      server().exec("DROP USER IF EXISTS 'bka_noteam'@'%'");
      ASSERT_TRUE(server().exec("CREATE USER 'bka_noteam'@'%' IDENTIFIED BY 'n8c3v6b1'"));
      std::string grants = c.grants;
      for (std::size_t at = 0; at <= grants.size();) {
        std::size_t bar = grants.find('|', at);
        if (bar == std::string::npos) bar = grants.size();
        const std::string grant = grants.substr(at, bar - at);
        const std::size_t on = grant.find(" ON ");
        ASSERT_TRUE(server().exec("GRANT " + grant.substr(0, on) + " ON `" + BOOKAUDIT_DB_NAME +
                                  "`." + grant.substr(on + 4) + " TO 'bka_noteam'@'%'"));
        at = bar + 1;
      }
      file = "[client]\nuser = bka_noteam\npassword = n8c3v6b1\n" + file;
    }
    HomeFolder home(file.c_str());
    boxes.clear();
    const std::size_t mark = server().logMark();
    desk.window.raiseCreated();
    const std::vector<std::string> seen = server().queriesSince(mark);
    for (const char* table : c.away)
      ASSERT_TRUE(server().exec(std::string("RENAME TABLE ") + table + "_away TO " + table));
    EXPECT_EQ(desk.team.on, c.writer != HistoryWriter::None);
    EXPECT_EQ(desk.team.writer, c.writer);
    // Claims are the server's where its table is there.
    const bool claimsAway = std::any_of(c.away.begin(), c.away.end(), [](const char* table) {
      return std::string(table) == "book_claims";
    });
    EXPECT_EQ(desk.team.serverClaims, c.writer == HistoryWriter::Server && !claimsAway);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(desk.window.windowCaption(),
              g("MySql句柄:") + Text::ascii(std::to_string(desk.DbHandle)) + g("记录集句柄： ") +
                  Text::ascii(std::to_string(desk.startupResult)) + g(c.captionTail));
    // Asked once, right after the probe of the table (the settings right after the history);
    // the first search follows as before.
    const auto probed = std::find(seen.begin(), seen.end(), "select Did from book");
    ASSERT_NE(probed, seen.end());
    ASSERT_NE(probed + 1, seen.end());
    EXPECT_EQ(*(probed + 1), probe);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), probe), 1);
    const bool historyRead =
        (c.away.empty() || std::string(c.away[0]) != "book_history") &&
        (!c.grants || std::string(c.grants).find("book_history") != std::string::npos);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), settings), historyRead ? 1 : 0);
    EXPECT_EQ(desk.window.gridRowCount("超级列表框1"), 1);
    EXPECT_EQ(desk.team.settings.fourEyes, c.fourEyes);
    EXPECT_EQ(desk.team.settings.claimMinutes, c.claimMinutes);
    EXPECT_EQ(desk.team.settings.rejectReasons, *c.reasons);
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

// A stop (SIGTERM, as a session manager sends at a logout) or a hang-up (SIGHUP) ends the
// program by its own way out, which gives its claims back: it exits with 128 + the signal's
// number, rather than being ended by the signal.
// It is the one test in which the real program ends by its own way out, so a sanitizer build
// checks its end for leaks: fontconfig has no frame pointers, and only the slow unwinder gives
// the stacks of what Qt's font cache keeps the names that tests/lsan.supp gives.
TEST_F(StartupTest, ASigtermOrSighupEndsTheProgramThroughItsOwnWayOut) {
  struct SlowUnwinder {
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string saved = asan ? asan : "";
    SlowUnwinder() {
      if (asan) setenv("ASAN_OPTIONS", (saved + ":fast_unwind_on_malloc=0").c_str(), 1);
    }
    ~SlowUnwinder() {
      if (asan) setenv("ASAN_OPTIONS", saved.c_str(), 1);
    }
  } slowUnwinder;
  for (int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    const std::size_t mark = server().logMark();
    const ProgramStart start = startProgramUntilListed(server(), mark, {BOOKAUDIT_PROGRAM}, signal);
    ASSERT_TRUE(start.listed) << "the program did not come up";
    ASSERT_TRUE(WIFEXITED(start.status)) << "ended by the signal itself";
    EXPECT_EQ(WEXITSTATUS(start.status), 128 + signal);
  }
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
