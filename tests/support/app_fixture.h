#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "core/text/text.h"
#include "desk/desk.h"
#include "support/gbk_bytes.h"
#include "support/test_server.h"

// A desk of its own with MainWindow as the program builds it (controls and bindings), not
// shown, its desk.DbHandle connected to the test process's server and `book` emptied. Message boxes
// are answered from `answers` (OK when it is empty) and recorded in `boxes`.
class AppTest : public testing::Test {
 protected:
  struct Box {
    Text text;
    int buttons;
    Text title;
  };

  void SetUp() override;
  void TearDown() override;

  // Connects the desk's desk.DbHandle again (tests that stop the server set it to 0 or reuse it).
  void connectDb();

  Desk desk;

  std::vector<Box> boxes;
  std::deque<int> answers;
  // When set (IdNo, IdYes), the question about unsaved edits is answered so without being
  // recorded or taking an answer: for tests about other things that leave edits behind.
  int leaveAnswer = -1;
  TestServer& server() { return testServer(); }
};

// UTF-8 source text as GBK Text.
Text g(const char* utf8);
