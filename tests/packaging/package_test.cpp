// The package an operator installs: CPack's Debian package, unpacked with dpkg-deb into a
// scratch root, holds the program, its desktop entry and icon, declares what the program needs
// at run time, and the unpacked program comes up against the throwaway server.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/test_server.h"

namespace {

std::string shellWord(const std::string& s) {
  return "'" + s + "'";  // our own paths: no quotes in them
}

// Runs a shell command; its output, errors included, goes to the returned string.
std::string run(const std::string& command, int* status) {
  return runCommand(command + " 2>&1", status);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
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
  for (const char* package : {"libqt6widgets6", "libqt6gui6", "libqt6core6", "libmariadb3",
                              "libcurl4", "libjpeg62-turbo", "libgif7", "qt6-translations-l10n"})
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
}

// The unpacked program, not the one in the build folder, lists its first page.
TEST_F(PackageTest, UnpackedProgramComesUp) {
  TestServer& server = testServer();
  const std::size_t mark = server.logMark();
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const ProgramStart start =
      startProgramUntilListed(server, mark, {unpackedPath("/usr/bin/bookaudit")});
  ASSERT_TRUE(start.spawned);
  EXPECT_TRUE(start.listed) << "the unpacked program did not come up";
  EXPECT_FALSE(start.ended) << "the unpacked program ended by itself, status " << start.status;
}

}  // namespace
