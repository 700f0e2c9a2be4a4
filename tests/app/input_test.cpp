// The operator's input on the real main window, typed and clicked, checked against what the
// server received and what it stored: combo boxes that are typed into never pick, and Tab
// walks the window's tab order from every control.
#include <QApplication>
#include <functional>
#include <string>
#include <vector>

#include "app/window_definition.h"
#include "support/gbk_bytes.h"
#include "support/operator_driver.h"
#include "support/record_fixture.h"
#include "toolkit/clock.h"
#include "toolkit/toolkit.h"

namespace {

// The update statement of one field the operator changed: only that field is written, keyed
// by the record's Did. The typed values hold no quote or backslash.
Text updateOf(int column, const Text& value, const Text& did) {
  return "update book set "_gbk + Text::ascii(sqlColumnName(static_cast<RecordColumn>(column))) +
         " = '"_gbk + value + "'where Did= '"_gbk + did + "'"_gbk;
}

// The clock of the saves here, and the stamp a typed audit state is saved with.
constexpr LocalTime kSaveTime{2020, 2, 3, 4, 5, 6};
const char* const kSaveStamp = "2020-02-03 4:5:6";

// The statements received without the guarded transaction around a write.
std::vector<std::string> withoutGuard(const std::vector<std::string>& statements) {
  std::vector<std::string> writes;
  for (const std::string& q : statements)
    if (q != "START TRANSACTION" && q != "COMMIT" && q.find(" for update") == std::string::npos)
      writes.push_back(q);
  return writes;
}

Text searchOf(const char* auditState) {
  return g("select * from book where ISBN like '%%' and Auditing like '%") + g(auditState) +
         g("%'and Did like '%%' ORDER BY  Did DESC LIMIT 0 , 100");
}

class InputTest : public AppTest {};

// Each combo box is typed into, with an item's whole text or a part of one; the focus then
// leaves by Tab or by a click elsewhere, or Enter is pressed in it, and the operator saves or
// searches. Only what was typed reaches the server, in the one statement asked for: no
// refilled subclass list, no completed text, and no audit stamp but the save's own of a typed
// audit state (a stamp, with the save's date).
TEST_F(InputTest, TypedComboTextsReachTheServerAsTyped) {
  enum Leave { ByTab, ByClick, ByEnter };
  struct Case {
    const char* combo;
    int column;  // of the update; -1: the search filter
    const char* typed;
    Leave leave;
  } cases[] = {
      {"组合框4", -1, "审核", ByTab},
      {"组合框4", -1, "审核中", ByClick},
      {"组合框4", -1, "已", ByEnter},
      {"组合框3", AuditStateColumn, "已", ByTab},
      {"组合框3", AuditStateColumn, "已审核", ByClick},
      {"组合框3", AuditStateColumn, "已审核", ByEnter},
      {"组合框1", MainClassColumn, "外语原版", ByTab},
      {"组合框1", MainClassColumn, "B 哲学", ByClick},
      {"组合框1", MainClassColumn, "b 哲学、宗教",
       ByEnter},  // an item but for the case of a letter
      {"组合框2", SubclassColumn, "英语", ByTab},
      {"组合框2", SubclassColumn, "I2 中国", ByClick},
  };
  desk.window.setClockSeam([] { return kSaveTime; });
  int did = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.combo) + " " + c.typed);
    Record r = sampleRecord(++did);
    insertRecord(r);
    showInGrid(desk, {r});
    const int subclasses = desk.window.comboItemCount("组合框2");
    const std::size_t mark = server().logMark();
    op::typeOver(c.combo, c.typed);
    if (c.leave == ByTab)
      op::tab();
    else if (c.leave == ByClick)
      op::click("编辑框2");
    else
      op::press(Qt::Key_Return);
    EXPECT_EQ(desk.window.controlText(c.combo), g(c.typed));
    EXPECT_EQ(desk.window.comboItemCount("组合框2"), subclasses);
    EXPECT_TRUE(server().queriesSince(mark).empty()) << "sent before any click";

    op::click(c.column < 0 ? "按钮1" : "按钮2");
    Record expected = r;
    if (c.column >= 0) expected[c.column] = g(c.typed);
    const bool stamp = c.column == AuditStateColumn;
    if (stamp) expected[AuditDateColumn] = Text::ascii(kSaveStamp);
    const std::vector<std::string> received = withoutGuard(server().queriesSince(mark));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0],
              (c.column < 0 ? searchOf(c.typed)
               : stamp      ? "update book set Auditing = '"_gbk + g(c.typed) + "',Date = '"_gbk +
                             Text::ascii(kSaveStamp) + "'where Did= '"_gbk + r[DidColumn] + "'"_gbk
                       : updateOf(c.column, g(c.typed), r[DidColumn]))
                  .bytes());
    EXPECT_EQ(storedRecord(r[DidColumn]), expected);  // Date included: stamped only by a state
    boxes.clear();
  }
}

// From every control that takes the focus, Tab moves it to the next one of the tab order and
// Shift+Tab to the previous one, round the whole window; nothing is typed, no row changes and
// nothing reaches the server.
TEST_F(InputTest, TabAndShiftTabWalkTheTabOrderFromEveryControl) {
  std::vector<Record> records = {sampleRecord(1), sampleRecord(2), sampleRecord(3)};
  for (const Record& r : records) insertRecord(r);
  showInGrid(desk, records, 1);
  std::vector<std::string> order;
  for (const ControlDef& def : mainWindowControls()) {
    const bool takesFocus = def.kind == ControlKind::EditBox || def.kind == ControlKind::ComboBox ||
                            def.kind == ControlKind::Button || def.kind == ControlKind::Grid;
    if (takesFocus && desk.window.controlVisible(def.name) && desk.window.controlEnabled(def.name))
      order.push_back(def.name);
  }
  ASSERT_GT(order.size(), 10u);
  const Text intro = desk.window.controlText("编辑框7");
  const std::size_t mark = server().logMark();

  op::click(order[0].c_str());
  ASSERT_EQ(op::focused(), order[0]);
  for (std::size_t i = 1; i <= order.size(); ++i) {
    op::tab();
    EXPECT_EQ(op::focused(), order[i % order.size()]) << "Tab from " << order[i - 1];
  }
  for (std::size_t i = order.size(); i-- > 0;) {
    op::backtab();
    EXPECT_EQ(op::focused(), order[i]) << "Shift+Tab from " << order[(i + 1) % order.size()];
  }
  EXPECT_EQ(desk.window.controlText("编辑框7"), intro);
  EXPECT_EQ(desk.window.gridCurrentRow("超级列表框1"), 1);
  EXPECT_TRUE(server().queriesSince(mark).empty());
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
