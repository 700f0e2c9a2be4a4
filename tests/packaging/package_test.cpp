// The package an operator installs: CPack's Debian package, unpacked with dpkg-deb into a
// scratch root, holds the program, its desktop entry and icon, declares what the program needs
// at run time, and the unpacked program comes up against the throwaway server.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/settings.h"
#include "support/test_server.h"

namespace {

std::string shellWord(const std::string& s) {
  return "'" + s + "'";  // our own paths: no quotes in them
}

// Runs a shell command; its output, errors included, goes to the returned string.
std::string run(const std::string& command, int* status) {
  return runCommand(command + " 2>&1", status);
}

class PackageTest : public testing::Test {
 protected:
  // One package for every test: making it takes a few seconds.
  static void SetUpTestSuite() {
    const char* root = std::getenv("BOOKAUDIT_TEST_ROOT");
    std::string tmpl = std::string(root && *root ? root : "/tmp") + "/bookaudit-package.XXXXXX";
    if (!mkdtemp(tmpl.data())) return;
    scratch_ = tmpl;
    int status = 0;
    cpackLog_ = run("cpack --config " + shellWord(BOOKAUDIT_CPACK_CONFIG) + " -B " +
                        shellWord(scratch_ + "/out"),
                    &status);
    if (status != 0) return;
    arch_ = run("dpkg --print-architecture", &status);
    while (!arch_.empty() && arch_.back() == '\n') arch_.pop_back();
    deb_ = scratch_ + "/out/bookaudit_" BOOKAUDIT_VERSION "_" + arch_ + ".deb";
    unpackLog_ =
        run("dpkg-deb -x " + shellWord(deb_) + " " + shellWord(scratch_ + "/root"), &status);
    unpacked_ = status == 0;
  }

  static void TearDownTestSuite() {
    if (!scratch_.empty() && !std::getenv("BOOKAUDIT_KEEP_TEST_DIRS")) {
      int status = 0;
      run("rm -rf " + shellWord(scratch_), &status);
    }
  }

  void SetUp() override {
    ASSERT_FALSE(scratch_.empty()) << "no scratch folder";
    ASSERT_TRUE(unpacked_) << "cpack:\n" << cpackLog_ << "\ndpkg-deb:\n" << unpackLog_;
  }

  static std::string unpackedPath(const std::string& path) { return scratch_ + "/root" + path; }

  static inline std::string scratch_, cpackLog_, unpackLog_, arch_, deb_;
  static inline bool unpacked_ = false;
};

TEST_F(PackageTest, DeclaresWhatTheProgramNeedsAtRunTime) {
  int status = 0;
  std::string depends = run("dpkg-deb -f " + shellWord(deb_) + " Depends", &status);
  ASSERT_EQ(status, 0) << depends;
  for (const char* package :
       {"libqt6widgets6", "libqt6gui6", "libqt6core6", "libqt6charts6", "libmariadb3", "libcurl4",
        "libjpeg62-turbo", "libgif7", "qt6-translations-l10n"})
    EXPECT_NE(depends.find(package), std::string::npos) << package << " missing in: " << depends;
}

TEST_F(PackageTest, InstallsTheProgramItsDesktopEntryAndIcon) {
  struct stat st {};
  ASSERT_EQ(stat(unpackedPath("/usr/bin/bookaudit").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);

  const std::string entry = readFile(unpackedPath("/usr/share/applications/bookaudit.desktop"));
  for (const char* line : {"[Desktop Entry]\n", "\nType=Application\n", "\nName=bookaudit\n",
                           "\nName[zh_CN]=电子书审核\n", "\nExec=bookaudit\n", "\nIcon=bookaudit\n",
                           "\nCategories=Office;Database;\n"})
    EXPECT_NE(entry.find(line), std::string::npos) << "no line " << line << " in:\n" << entry;

  const std::string icon =
      readFile(unpackedPath("/usr/share/icons/hicolor/scalable/apps/bookaudit.svg"));
  EXPECT_NE(icon.find("<svg"), std::string::npos);

  // The site installs the team's rules (or the history table alone) from the package alone.
  for (const char* file : {"history.sql", "team.sql"})
    EXPECT_EQ(readFile(unpackedPath(std::string("/usr/share/bookaudit/") + file)),
              readFile(sourcePath(std::string("sql/") + file)))
        << file;
}

// The package carries no password. Without an option file, the build's program logs in to
// the throwaway server with the compiled-in account; the packaged one is refused for want of
// the password, and says why on standard error.
TEST_F(PackageTest, HoldsNoPassword) {
  const std::string home = scratch_ + "/empty-home";
  ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
  struct Case {
    std::string program;
    const char* expected;
  } cases[] = {
      {BOOKAUDIT_BUILD_PROGRAM, nullptr},
      {unpackedPath("/usr/bin/bookaudit"), "原因：账号或密码错误（错误号 1045）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    int status = 0;
    // The box of a failed start waits for the operator; the time-out ends it.
    const std::string err =
        runCommand("HOME=" + shellWord(home) + " QT_QPA_PLATFORM=offscreen timeout 5 " +
                       shellWord(c.program) + " 2>&1 >/dev/null",
                   &status);
    if (c.expected)
      EXPECT_NE(err.find(c.expected), std::string::npos) << err;
    else
      EXPECT_EQ(err.find("连接数据库失败"), std::string::npos) << err;
  }
}

TEST_F(PackageTest, TheDesktopEntryIsValid) {
  int status = 0;
  const std::string out =
      run("desktop-file-validate " +
              shellWord(unpackedPath("/usr/share/applications/bookaudit.desktop")),
          &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "");
}

// As a site deploys it: the unpacked program, given only a ~/.my.cnf, reaches a server it was
// not built for, with an account that is REQUIRE SSL, over TLS verified against the site's CA,
// and lists its first page.
TEST_F(PackageTest, UnpackedProgramListsOverVerifiedTlsFromTheOptionFile) {
  const std::string certs = makeTestCertificates();
  ASSERT_FALSE(certs.empty());
  TestServer server("gbk");
  server.setServerOptions(tlsServerOptions(certs));
  ASSERT_TRUE(server.start());
  ASSERT_TRUE(
      server.exec("CREATE DATABASE site_books CHARACTER SET gbk; USE site_books; "
                  "CREATE TABLE book LIKE " BOOKAUDIT_DB_NAME ".book; "
                  "INSERT INTO book (Did, Auditing, ISBN) VALUES (7, X'CEB4C9F3BACB', '978'); "
                  "CREATE USER site_operator IDENTIFIED BY 'site-secret' REQUIRE SSL; "
                  "GRANT SELECT, INSERT, UPDATE, DELETE ON site_books.book TO site_operator"));
  const std::string home = scratch_ + "/home";
  ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
  const std::string file = home + "/.my.cnf";
  std::ofstream(file) << "[client]\nhost=localhost\nport=" << server.port()
                      << "\nuser=site_operator\npassword=site-secret\ndatabase=site_books\n"
                         "ssl-ca="
                      << certs << "/ca.pem\nssl-verify-server-cert=1\n[bookaudit]\nssl-enforce=1\n";
  chmod(file.c_str(), 0600);
  const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", home.c_str(), 1);
  // The build's port must not lead it: only the option file says where the server is.
  const std::string savedPort = std::getenv("MYSQL_TCP_PORT") ? std::getenv("MYSQL_TCP_PORT") : "";
  unsetenv("MYSQL_TCP_PORT");
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const std::size_t mark = server.logMark();
  const ProgramStart start =
      startProgramUntilListed(server, mark, {unpackedPath("/usr/bin/bookaudit")});
  setenv("HOME", savedHome.c_str(), 1);
  setenv("MYSQL_TCP_PORT", savedPort.c_str(), 1);
  ASSERT_TRUE(start.spawned);
  EXPECT_TRUE(start.listed) << "the unpacked program did not come up";
  EXPECT_FALSE(start.ended) << "the unpacked program ended by itself, status " << start.status;
  // Its session was the account's, which the server lets in over TLS only; the log says so.
  std::ifstream log(server.dir() + "/general.log");
  std::string line;
  bool overTls = false;
  while (std::getline(log, line))
    overTls = overTls || (line.find("Connect\tsite_operator@") != std::string::npos &&
                          line.find("using SSL/TLS") != std::string::npos);
  EXPECT_TRUE(overTls) << "no TLS session of site_operator in " << server.dir() << "/general.log";
  int status;
  runCommand("rm -rf '" + certs + "'", &status);
}

}  // namespace
