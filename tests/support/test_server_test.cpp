// The throwaway server that the tests and the benchmark share: a kept folder keeps its records
// for the next run, a fresh folder is gone at the end, and a file of SQL runs as root.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "support/test_server.h"

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::string freshFolder() {
  const char* root = std::getenv("BOOKAUDIT_TEST_ROOT");
  std::string tmpl = std::string(root && *root ? root : "/tmp") + "/rig.XXXXXX";
  return mkdtemp(tmpl.data()) ? tmpl : std::string();
}

TEST(TestServerRig, AKeptFolderKeepsItsRecordsAndAFreshOneGoes) {
  const std::string root = freshFolder();
  ASSERT_FALSE(root.empty());
  const std::string kept = root + "/kept", fill = root + "/fill.sql";
  // UTF-8 on the client's side, as bench/fill.sql is written; stored as GBK.
  std::ofstream(fill) << "SET NAMES utf8mb4;\n"
                         "INSERT INTO book (Did, BookName) VALUES (7, '围城'), (8, 'x');\n";
  {
    TestServer server("gbk", kept);
    ASSERT_TRUE(server.start());
    EXPECT_EQ(server.dir(), kept);
    EXPECT_TRUE(server.runSqlFile(fill));
    EXPECT_EQ(server.value("SELECT HEX(BookName) FROM book WHERE Did = 7"), "CEA7B3C7");
    // A file the server refuses says so.
    std::ofstream(root + "/bad.sql") << "INSERT INTO book (Nope) VALUES (1);\n";
    EXPECT_FALSE(server.runSqlFile(root + "/bad.sql"));
    EXPECT_FALSE(server.runSqlFile(root + "/missing.sql"));
  }
  ASSERT_TRUE(exists(kept + "/data"));
  {
    TestServer again("gbk", kept);
    ASSERT_TRUE(again.start());
    EXPECT_EQ(again.value("SELECT COUNT(*) FROM book"), "2");
    EXPECT_EQ(again.value("SELECT HEX(BookName) FROM book WHERE Did = 7"), "CEA7B3C7");
  }
  std::string freshDir;
  {
    TestServer fresh;
    ASSERT_TRUE(fresh.start());
    freshDir = fresh.dir();
    EXPECT_EQ(fresh.value("SELECT COUNT(*) FROM book"), "0");
  }
  if (!std::getenv("BOOKAUDIT_KEEP_TEST_DIRS")) {
    EXPECT_FALSE(exists(freshDir));
  }
  int status;
  runCommand("rm -rf '" + root + "'", &status);
}

}  // namespace
