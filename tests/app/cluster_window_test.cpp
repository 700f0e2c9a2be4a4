// The window on a Galera cluster that the test starts itself: the option file lists two
// nodes, and the node the window uses is killed while an edit is still unsaved.
#include <gtest/gtest.h>

#include <QTest>
#include <cstdlib>
#include <fstream>

#include "app/window_definition.h"
#include "db/db.h"
#include "editor/controls.h"
#include "platform/gbk.h"
#include "platform/toolkit.h"
#include "support/cluster.h"
#include "support/operator_driver.h"

TEST(ClusterWindowTest, AKilledNodeCostsTheOperatorOneCaptionLineAndNoWork) {
  TestCluster& c = testCluster();
  if (!c.up()) {
    GTEST_SKIP() << "the Galera cluster did not start: " << c.why();
  }
  const char* root = std::getenv("BOOKAUDIT_TEST_ROOT");
  std::string home = std::string(root && *root ? root : "/tmp") + "/home.XXXXXX";
  ASSERT_TRUE(mkdtemp(home.data()));
  setenv("HOME", home.c_str(), 1);
  std::ofstream(home + "/.my.cnf") << "[client]\nhost=" << c.hostList() << "\n";
  ASSERT_TRUE(c.exec(1,
                     "DELETE FROM book; INSERT INTO book (Did, ISBN, Auditing, BookName) VALUES "
                     "(7, '9787', " +
                         hexLiteral(gbk("未审核")) + ", 'old title')"));

  std::vector<Text> boxes;
  setMessageBoxSeam([&boxes](const Text& text, int, const Text&) {
    boxes.push_back(text);
    return static_cast<int>(IdOk);
  });
  createMainWindow();
  raiseCreated();
  ASSERT_TRUE(boxes.empty());
  ASSERT_EQ(gridRowCount(op::kMainGrid), 1);
  const Text handles = windowCaption();

  op::typeOver(kBookNameBox, "新书名");
  ASSERT_TRUE(c.kill(1));
  op::click(kUpdateButton);

  EXPECT_EQ(boxes, std::vector<Text>{gbk("更新成功")});
  EXPECT_EQ(c.value(2, "select BookName from book where Did = 7"), gbk("新书名"));
  const Text told = handles + gbk("  已切换到数据库节点 127.0.0.1:") + std::to_string(c.port(2));
  EXPECT_EQ(windowCaption(), told);
  // The next actions go on where they are, and say nothing more.
  op::click("按钮1");
  EXPECT_EQ(gridRowCount(op::kMainGrid), 1);
  EXPECT_EQ(controlText(kBookNameBox), gbk("新书名"));
  EXPECT_EQ(windowCaption(), told);
  EXPECT_EQ(boxes.size(), 1u);

  destroyWindow();
  setMessageBoxSeam(nullptr);
  dbSetNodeListener(nullptr);
  int status;
  runCommand("rm -rf '" + home + "'", &status);
}
