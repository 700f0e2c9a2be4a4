// A server whose default character set is ucs2, in which no client can write statements: the
// session cannot be made to read what the escaping writes, so the program sends nothing that
// carries a value and says at start-up that it could not connect.
#include <gtest/gtest.h>

#include "app/startup.h"
#include "app/window_definition.h"
#include "db/db.h"
#include "platform/desktop.h"
#include "platform/gbk.h"
#include "platform/toolkit.h"
#include "support/test_server.h"

namespace {

TEST(NamesRefused, StartUpSaysTheConnectionFailedAndSendsNoValue) {
  std::vector<Text> boxes;
  setMessageBoxSeam([&](const Text& text, int, const Text&) {
    boxes.push_back(text);
    return static_cast<int>(IdOk);
  });
  setOpenInBrowserSeam([](const Text&) {});
  setClipboardSeam([](const Text&) {});
  const std::size_t mark = testServer().logMark();
  createMainWindow();
  raiseCreated();
  EXPECT_EQ(DbHandle, 0);
  EXPECT_EQ(boxes, std::vector<Text>{gbk("连接数据库失败")});
  EXPECT_EQ(windowCaption(), gbk("MySql句柄:") + "0" + gbk("记录集句柄： ") + "0");
  // The only statement the server saw is the SET NAMES it refused.
  EXPECT_EQ(testServer().queriesSince(mark), std::vector<std::string>{"SET NAMES ucs2"});
  destroyWindow();
  setMessageBoxSeam(nullptr);
}

}  // namespace
