// The option files as the program reads them for what Connector/C leaves alone: its own keys,
// and which files hold a password.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "core/db/option_files.h"
#include "support/test_server.h"

namespace {

// Each test gets a fresh scratch directory under BOOKAUDIT_TEST_ROOT, or /tmp when that variable
// is unset or empty, and loses it in TearDown.
class OptionFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* root = std::getenv("BOOKAUDIT_TEST_ROOT");
    std::string tmpl = std::string(root && *root ? root : "/tmp") + "/options.XXXXXX";
    // mkdtemp rewrites the trailing XXXXXX of tmpl in place, so dir takes the created name; a
    // failed ASSERT here ends the test before its body runs.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    int status;
    runCommand("rm -rf '" + dir + "'", &status);
  }
  std::string write(const std::string& name, const std::string& text, mode_t mode = 0600) {
    const std::string path = dir + "/" + name;
    // The temporary stream is flushed and closed at the end of this statement, so chmod and every
    // later read see the whole text.
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
    return path;
  }
  std::string dir;
};

TEST_F(OptionFilesTest, LaterLinesWinAcrossGroupsIncludesAndFiles) {
  // write creates no directories, so conf.d must exist before its files are written.
  mkdir((dir + "/conf.d").c_str(), 0700);
  // The files are written out of name order, so 20-b.cnf can win only by name order; 30-c.txt is
  // skipped because it does not end in .cnf.
  write("conf.d/20-b.cnf", "[bookaudit]\ncover-host = from-includedir-b\n");
  write("conf.d/10-a.cnf", "[bookaudit]\ncover-host = from-includedir-a\nssl_ca=/a.pem\n");
  write("conf.d/30-c.txt", "[bookaudit]\ncover-host = not-a-cnf-file\n");
  write("included.cnf", "[client]\nuser = \"quoted user\"\n");
  // The !include and !includedir lines come after cover-host=first, so their values are read later
  // and replace it.
  const std::string first =
      write("first.cnf",
            "# comment\n[client]\nuser=client-user\nhost=db.example\n[mysql]\nhost=other-program\n"
            "[bookaudit]\ncover-host=first\n!include " +
                dir + "/included.cnf\n!includedir " + dir + "/conf.d\n; comment\n");
  const std::string second =
      write("second.cnf", "[client-mariadb]\nport=3307\n[bookaudit]\nssl-enforce\n");
  // second.cnf comes after first.cnf, so its [client-mariadb] port and bare ssl-enforce are added
  // to the keys of the first file.
  const OptionValues v = readOptionFiles(clientOptionGroups(), {first, second});
  const std::map<std::string, std::string> expected = {
      {"user", "quoted user"},              // the included file comes later in the first
      {"host", "db.example"},               // [mysql] is another program's
      {"cover-host", "from-includedir-b"},  // the includedir's files in name order, .cnf only
      {"ssl-ca", "/a.pem"},                 // '_' read as '-'
      {"port", "3307"},
      {"ssl-enforce", ""},  // a key without a value
  };
  EXPECT_EQ(v.values, expected);
  // With only kOptionGroup and only the first file, the [client] user and host drop out, and only
  // the keys written under [bookaudit] remain.
  EXPECT_EQ(readOptionFiles({kOptionGroup}, {first}).values,
            (std::map<std::string, std::string>{{"cover-host", "from-includedir-b"},
                                                {"ssl-ca", "/a.pem"}}));
}

// Keys and values as the client programs read them: `loose-` and `_` in keys, a comment after a
// blank, quotes, and the other names Connector/C gives an option; each value with its file.
TEST_F(OptionFilesTest, KeysAndValuesAreReadAsTheClientProgramsReadThem) {
  // The whitespace before # is what ends a value: "db.example   # ..." and "do 1\t# ..." are cut
  // there, while "ab#cd" and the quoted user keep their '#'.
  const std::string first = write("first.cnf",
                                  "[client]\n"
                                  "loose-ssl-enforce = 1\n"
                                  "loose_ssl_verify_server_cert\n"
                                  "host = db.example   # the main server\n"
                                  "password = ab#cd\n"
                                  "user = \"quoted # not a comment\"\n"
                                  "tls-ca = /etc/ca.pem\n"
                                  "ssl-fp-list = /etc/pins\n"
                                  "init-command=do 1\t# tab before\n");
  // tls_fplist is read as ssl-fplist, so this later file replaces the ssl-fp-list from first.cnf,
  // and files records second.cnf for that key.
  const std::string second = write("second.cnf", "[bookaudit]\ntls_fplist=/etc/other-pins\n");
  const OptionValues v = readOptionFiles(clientOptionGroups(), {first, second});
  const std::map<std::string, std::string> expected = {
      {"ssl-enforce", "1"},
      {"ssl-verify-server-cert", ""},
      {"host", "db.example"},
      {"password", "ab#cd"},  // a '#' inside a word is the password's
      {"user", "quoted # not a comment"},
      {"ssl-ca", "/etc/ca.pem"},
      {"ssl-fplist", "/etc/other-pins"},
      {"init-command", "do 1"},
  };
  EXPECT_EQ(v.values, expected);
  std::map<std::string, std::string> files;
  // Every expected key comes from first.cnf except the ssl-fplist that second.cnf replaced.
  for (const auto& [key, value] : expected) files[key] = first;
  files["ssl-fplist"] = second;
  EXPECT_EQ(v.files, files);
}

TEST(OptionBooleanTest, BooleansAsTheClientProgramsAcceptThem) {
  // The empty string counts as true, as for a key written with no value.
  for (const char* on : {"", "1", "on", "ON", "On", "true", "TRUE", "True"})
    EXPECT_EQ(optionBoolean(on), std::optional<bool>(true)) << on;
  for (const char* off : {"0", "off", "OFF", "false", "FALSE", "False"})
    EXPECT_EQ(optionBoolean(off), std::optional<bool>(false)) << off;
  // "1 # x" is refused, so optionBoolean strips no comments; the file reader must do that first.
  for (const char* neither : {"yes", "no", "2", "-1", "01", "enabled", "o n", "1 # x"})
    EXPECT_EQ(optionBoolean(neither), std::nullopt) << neither;
}

// As the mariadb client warns: a file that gives a password must be its owner's alone.
TEST_F(OptionFilesTest, PasswordFilesOthersCanReadAreNamed) {
  struct Case {
    const char* name;
    const char* text;
    mode_t mode;
    bool named;
  } cases[] = {
      {"own.cnf", "[client]\npassword=secret\n", 0600, false},
      {"world.cnf", "[client]\npassword=secret\n", 0644, true},
      {"group.cnf", "[bookaudit]\npassword=secret\n", 0640, true},
      {"no-password.cnf", "[client]\nuser=u\n", 0644, false},
      {"other-program.cnf", "[mysqldump]\npassword=secret\n", 0644, false},
  };
  // named is filled in the order the files are given, so the result is checked for order as well
  // as for content.
  std::vector<std::string> files, named;
  for (const Case& c : cases) {
    files.push_back(write(c.name, c.text, c.mode));
    if (c.named) named.push_back(files.back());
  }
  EXPECT_EQ(passwordFilesOpenToOthers(readOptionFiles(clientOptionGroups(), files)), named);
}

TEST_F(OptionFilesTest, TheStandardFilesEndWithTheHomeFile) {
  const std::string saved = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", dir.c_str(), 1);
  // Before ~/.my.cnf exists, the list may be empty or end with some other file.
  EXPECT_TRUE(standardOptionFiles().empty() || standardOptionFiles().back() != dir + "/.my.cnf");
  const std::string mine = write(".my.cnf", "[client]\n");
  // Once the file exists, it is the last one in the list.
  EXPECT_EQ(standardOptionFiles().back(), mine);
  setenv("HOME", saved.c_str(), 1);
}

}  // namespace
