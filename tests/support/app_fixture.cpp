#include "support/app_fixture.h"

#include <cstdlib>
#include <string>

#include "app/settings.h"
#include "app/window_definition.h"
#include "core/db/db.h"
#include "core/text/gbk.h"
#include "toolkit/toolkit.h"

Text g(const char* utf8) {
  return gbk(utf8);
}

void AppTest::connectDb() {
  connectDesk(desk, BOOKAUDIT_DB_HOST ""_gbk, BOOKAUDIT_DB_USER ""_gbk,
              BOOKAUDIT_DB_PASSWORD ""_gbk, BOOKAUDIT_DB_NAME ""_gbk);
}

void AppTest::SetUp() {
  if (!testServer().running()) {
    ASSERT_TRUE(testServer().restart());
  }
  testServer().resetBook();
  // The journal of deleted records goes to a fresh scratch folder of each test, never to the
  // home folder.
  const char* root = std::getenv("BOOKAUDIT_TEST_ROOT");
  std::string scratch = std::string(root && *root ? root : "/tmp") + "/data-XXXXXX";
  ASSERT_NE(mkdtemp(scratch.data()), nullptr);
  setenv("XDG_DATA_HOME", scratch.c_str(), 1);
  desk.window.setMessageBoxSeam([this](const Text& text, int buttons, const Text& title) {
    if (leaveAnswer >= 0 && text == g("当前记录已修改，是否保存？")) return leaveAnswer;
    boxes.push_back({text, buttons, title});
    if (answers.empty()) return static_cast<int>(IdOk);
    int a = answers.front();
    answers.pop_front();
    return a;
  });
  // Nothing a test does may reach the real desktop.
  desk.window.setOpenInBrowserSeam([](const Text&) {});
  desk.window.setClipboardSeam([](const Text&) {});
  createMainWindow(desk);
  // A listing's action returns once its result is shown: the tests of what listings show read
  // it at once. The tests of listing in the background turn this off.
  desk.listingRun.settleBeforeReturning = true;
  connectDb();
  ASSERT_NE(desk.DbHandle, 0);
}

void AppTest::TearDown() {
  // The window goes before the test's fixture: nothing it raises may reach a test's recorder.
  desk.window.destroyWindow();
}
