// A server whose default character set is ucs2, in which no client can write statements, with
// `book` in ucs2 too: GBK text cannot be saved through it, so the program sends no statement of
// its own and says at start-up that it could not connect, and why.
#include <gtest/gtest.h>

#include "app/startup.h"
#include "app/window_definition.h"
#include "core/db/db.h"
#include "core/text/gbk.h"
#include "support/gbk_bytes.h"
#include "support/test_server.h"
#include "toolkit/toolkit.h"

namespace {

TEST(NamesRefused, StartUpSaysTheConnectionFailedAndSendsNoValue) {
  Desk desk;
  std::vector<Text> boxes;
  desk.window.setMessageBoxSeam([&](const Text& text, int, const Text&) {
    boxes.push_back(text);
    return static_cast<int>(IdOk);
  });
  desk.window.setOpenInBrowserSeam([](const Text&) {});
  desk.window.setClipboardSeam([](const Text&) {});
  ASSERT_TRUE(testServer().exec("ALTER TABLE book CONVERT TO CHARACTER SET ucs2"));
  const std::size_t mark = testServer().logMark();
  createMainWindow(desk);
  desk.window.raiseCreated();
  EXPECT_EQ(desk.DbHandle, 0);
  EXPECT_EQ(boxes,
            std::vector<Text>{gbk("连接数据库失败\n原因：book 表的字符集不受支持，本程序只处理 "
                                  "GBK 编码的表（该表的字符集：ucs2）")});
  EXPECT_EQ(desk.window.windowCaption(),
            gbk("MySql句柄:") + "0"_gbk + gbk("记录集句柄： ") + "0"_gbk);
  // The only statement the server saw is the question about the table's character set.
  const std::vector<std::string> seen = testServer().queriesSince(mark);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].rfind("select distinct CHARACTER_SET_NAME from information_schema.COLUMNS", 0),
            0u);
}

}  // namespace
