// The detail view and the classification picker on the real main window.
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <string>
#include <vector>

#include "app/window_definition.h"
#include "browser/grid.h"
#include "core/statements/classification.h"
#include "desk/schedule.h"
#include "editor/cover.h"
#include "editor/detail.h"
#include "editor/record_controls.h"
#include "editor/subclasses.h"
#include "support/gbk_bytes.h"
#include "support/operator_driver.h"
#include "support/record_fixture.h"
#include "toolkit/toolkit.h"

namespace {

std::vector<Text> comboItems(Window& window, const char* combo) {
  std::vector<Text> items;
  for (int i = 0; i < window.comboItemCount(combo); ++i)
    items.push_back(window.comboItem(combo, i));
  return items;
}

std::vector<Text> gbkList(std::initializer_list<const char*> utf8) {
  std::vector<Text> out;
  for (const char* s : utf8) out.push_back(g(s));
  return out;
}

// The cover host start-up would pass in; not the compiled-in one, so the value given is seen
// to be the one used.
const Text kCoverHost = "127.0.0.1:18089"_gbk;

// Written out here rather than taken from the code under test.
Text expectedCover(const Text& isbn) {
  return "http://"_gbk + kCoverHost + "/Cover/"_gbk + isbn + ".jpg"_gbk;
}

// The detail view's controls as the window shows them, beside their labels: the map the code
// keeps once, written out here rather than taken from it.
const struct {
  const char* control;
  int column;
} kWindowLayout[] = {
    {"编辑框12", DidColumn},       {"编辑框14", QqColumn},          {"编辑框2", BookNameColumn},
    {"编辑框3", AuthorColumn},     {"编辑框13", TranslatorColumn},  {"编辑框4", PublishTimeColumn},
    {"编辑框5", PublisherColumn},  {"编辑框6", IsbnColumn},         {"编辑框7", IntroductionColumn},
    {"编辑框9", DownloadColumn},   {"编辑框10", PasswordColumn},    {"编辑框11", CoverColumn},
    {"组合框1", MainClassColumn},  {"组合框2", SubclassColumn},     {"组合框3", AuditStateColumn},
    {"编辑框17", AuditDateColumn}, {"超级链接框1", DownloadColumn},
};

class DetailTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    setCoverHost(desk, kCoverHost);
  }
};

TEST(RecordControls, EachControlShowsTheColumnBesideItsLabel) {
  ASSERT_EQ(std::size(kRecordControls), std::size(kWindowLayout));
  for (std::size_t i = 0; i < std::size(kWindowLayout); ++i) {
    SCOPED_TRACE(kWindowLayout[i].control);
    EXPECT_EQ(std::string(kRecordControls[i].control), kWindowLayout[i].control);
    EXPECT_EQ(kRecordControls[i].column, kWindowLayout[i].column);
  }
  // The change actions read each column back from its box, never from the link.
  for (int column = 0; column < kRecordColumnCount; ++column)
    EXPECT_STRNE(recordBox(static_cast<RecordColumn>(column)), "超级链接框1");
}

TEST_F(DetailTest, FullRowFillsEveryDetailControl) {
  Record r = sampleRecord(1001);
  const std::size_t mark = server().logMark();
  showInGrid(desk, {r});

  for (const ShownControl& shown : shownControls()) {
    SCOPED_TRACE(shown.control);
    EXPECT_EQ(desk.window.controlText(shown.control), r[shown.column]);
  }
  // The stored cover address (column 12) is replaced by the one derived from the ISBN.
  EXPECT_EQ(desk.window.controlText("编辑框11"), expectedCover(r[IsbnColumn]));
  // Texts only: the lists and their current items are untouched.
  EXPECT_EQ(desk.window.comboCurrentIndex("组合框1"), 0);
  EXPECT_EQ(desk.window.comboCurrentIndex("组合框3"), -1);
  EXPECT_EQ(desk.window.comboItemCount("组合框2"), 0);
  // Showing a record writes nothing to the database.
  EXPECT_TRUE(server().queriesSince(mark).empty());
}

TEST_F(DetailTest, AnotherRowReplacesEveryValueAndAnEmptyCellEmptiesItsControl) {
  Record first = sampleRecord(1);
  Record second;  // all empty but the key and the ISBN
  second[DidColumn] = "2"_gbk;
  second[IsbnColumn] = "7-111-12345-6"_gbk;
  showInGrid(desk, {first, second});
  desk.window.gridSetCurrentRow(kGrid, 1);

  for (const ShownControl& shown : shownControls()) {
    SCOPED_TRACE(shown.control);
    EXPECT_EQ(desk.window.controlText(shown.control), second[shown.column]);
  }
  EXPECT_EQ(desk.window.controlText("编辑框11"), expectedCover("7-111-12345-6"_gbk));
}

TEST_F(DetailTest, NoCurrentRowEmptiesEveryControl) {
  showInGrid(desk, {sampleRecord(1001)});
  desk.window.gridRemoveAllRows(kGrid);  // no row is current any more
  showRecordDetails(desk);               // as the focused-row-changed event would run it

  for (const ShownControl& shown : shownControls()) {
    SCOPED_TRACE(shown.control);
    EXPECT_EQ(desk.window.controlText(shown.control), ""_gbk);
  }
  EXPECT_EQ(desk.window.controlText("编辑框11"), "http://"_gbk + kCoverHost + "/Cover/.jpg"_gbk);
}

TEST_F(DetailTest, CoverAddressIsBuiltFromTheIsbnByteForByte) {
  const Text isbns[] = {
      "7-111-12345-6"_gbk, ""_gbk,
      " 978 7 "_gbk,           // nothing trimmed
      g("誠") + "%20/?#"_gbk,  // nothing encoded: GBK D5 5C and URL characters as they are
  };
  for (const Text& isbn : isbns) {
    SCOPED_TRACE(isbn);
    Record r = sampleRecord(5);
    r[IsbnColumn] = isbn;
    r[CoverColumn] = "http://127.0.0.1:1/Cover/other.jpg"_gbk;
    showInGrid(desk, {r});
    EXPECT_EQ(desk.window.controlText("编辑框11"), expectedCover(isbn));
    EXPECT_EQ(coverAddress(desk, isbn), expectedCover(isbn));
  }
}

TEST_F(DetailTest, MainClassThatIsNoItemIsShownAndTheSubclassListStays) {
  op::pick("组合框1", g("外语原版"));
  const auto subclassesBefore = comboItems(desk.window, "组合框2");
  ASSERT_EQ(subclassesBefore, gbkList({"英语", "其他语言"}));

  const struct {
    const char* bigClass;
    const char* smallClass;
  } cases[] = {
      {"", ""},
      {"计算机", "程序设计"},
      {"=====请选择=====", "=====请选择====="},
      {"I 文学", "I2 中国文学"},  // an item: showing it is still no pick
  };
  int id = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bigClass);
    Record r = sampleRecord(id++);
    r[MainClassColumn] = g(c.bigClass);
    r[SubclassColumn] = g(c.smallClass);
    showInGrid(desk, {r});
    EXPECT_EQ(desk.window.controlText("组合框1"), g(c.bigClass));
    EXPECT_EQ(desk.window.controlText("组合框2"), g(c.smallClass));
    EXPECT_EQ(comboItems(desk.window, "组合框2"), subclassesBefore);
    EXPECT_EQ(desk.window.comboCurrentIndex("组合框1"), 24);  // still the earlier pick
  }
}

// The main window with the derivation counted and watched: which texts it saw when it ran.
class CoverAddressTest : public DetailTest {
 protected:
  void SetUp() override {
    DetailTest::SetUp();
    std::vector<Binding> bindings = bindToDesk(desk, mainWindowBindings());
    for (Binding& binding : bindings)
      if (binding.event == Event::TextChanged && std::string(binding.control) == "编辑框11")
        binding.action = [this] {
          ++derivations;
          isbnSeenByDerivation = desk.window.controlText("编辑框6");
          mainClassSeenByDerivation = desk.window.controlText("组合框1");
          deriveCoverAddress(desk);
        };
    desk.window.createWindow(mainWindowControls(), bindings);
  }
  int derivations = 0;
  Text isbnSeenByDerivation, mainClassSeenByDerivation;
};

TEST_F(CoverAddressTest, DerivedOnceWhenTheCoverAddressIsWrittenBeforeTheClasses) {
  Record first = sampleRecord(1);
  Record second = sampleRecord(2);
  second[IsbnColumn] = "7-111-12345-6"_gbk;
  second[MainClassColumn] = g("外语原版");
  showInGrid(desk, {first, second});
  derivations = 0;

  desk.window.gridSetCurrentRow(kGrid, 1);
  EXPECT_EQ(derivations, 1);
  // It ran with the new row's ISBN in place and the old row's main class still shown.
  EXPECT_EQ(isbnSeenByDerivation, "7-111-12345-6"_gbk);
  EXPECT_EQ(mainClassSeenByDerivation, first[MainClassColumn]);
  EXPECT_EQ(desk.window.controlText("编辑框11"), expectedCover("7-111-12345-6"_gbk));
}

TEST_F(CoverAddressTest, TypingIntoTheCoverBoxIsUndoneAtOnce) {
  Record r = sampleRecord(3);
  showInGrid(desk, {r});
  const Text shown = expectedCover(r[IsbnColumn]);

  derivations = 0;
  op::typeAtEnd("编辑框11", "x");
  EXPECT_EQ(desk.window.controlText("编辑框11"), shown);
  EXPECT_GE(derivations, 1);
  EXPECT_LE(derivations, 2);  // bounded: its own write does not start it again and again

  auto* edit = static_cast<QLineEdit*>(desk.window.controlWidget("编辑框11"));
  derivations = 0;
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Backspace);
  EXPECT_EQ(desk.window.controlText("编辑框11"), shown);
  EXPECT_EQ(edit->text(), QString::fromLatin1(shown.c_str()));
  EXPECT_LE(derivations, 2);

  // A changed ISBN shows in the cover box only with the box's next change.
  op::typeAtEnd("编辑框6", "7");
  EXPECT_EQ(desk.window.controlText("编辑框11"), shown);
  op::typeAtEnd("编辑框11", "y");
  EXPECT_EQ(desk.window.controlText("编辑框11"), expectedCover(r[IsbnColumn] + "7"_gbk));
}

// The ISBN box drawn red with the reason in its tooltip, on show and as the operator types;
// an empty box and a valid ISBN in either form are plain.
TEST_F(DetailTest, AWrongIsbnIsMarkedWithItsReason) {
  const auto expectMark = [this](const char* tip) {
    EXPECT_EQ(desk.window.controlFaulty("编辑框6"), *tip != 0);
    EXPECT_EQ(desk.window.controlTooltip("编辑框6"), g(tip));
  };
  struct Shown {
    const char* isbn;
    const char* tip;
  } shown[] = {
      {"7-111-07580-4", "ISBN 校验位错误：应为 3"},
      {"978-7-111-07580-6", ""},
      {"7-111-07503-x", ""},
      {"", ""},
      {"979-10-90636-07-2", "ISBN 校验位错误：应为 1"},
      {"7-111-0758", "ISBN 位数错误：应为 10 位或 13 位，现为 8 位"},
      {"ISBN 7111075803", "ISBN 第 1 位不是数字"},
  };
  std::vector<Record> records;
  for (const Shown& s : shown) {
    records.push_back(sampleRecord(static_cast<int>(records.size()) + 1));
    records.back()[IsbnColumn] = Text::ascii(s.isbn);
  }
  showInGrid(desk, records);
  // Each row shown in turn, and back to the first: a plain box after a marked one and the
  // other way round.
  for (int row : {0, 1, 2, 3, 4, 5, 6, 0}) {
    SCOPED_TRACE(row);
    desk.window.gridSetCurrentRow(kGrid, row);
    expectMark(shown[row].tip);
  }

  // Typed: marked and unmarked as each key lands.
  op::typeOver("编辑框6", "978-7-111-07580-");
  expectMark("ISBN 位数错误：应为 10 位或 13 位，现为 12 位");
  op::type("7");
  expectMark("ISBN 校验位错误：应为 6");
  op::press(Qt::Key_Backspace);
  op::type("6");
  expectMark("");
  op::typeOver("编辑框6", "9771234567003");
  expectMark("13 位 ISBN 应以 978 或 979 开头");
  op::clearByKeys("编辑框6");
  expectMark("");
  // The box takes no typed X; a pasted one in the wrong place is named.
  op::pasteOver("编辑框6", u"97871110X5035");
  expectMark("ISBN 中的 X 只能是 10 位 ISBN 的最后一位");

  // It only warns: a wrong ISBN is saved as typed, and stays marked.
  insertRecord(records[0]);
  op::typeOver("编辑框6", "7-111-07580-5");
  op::click("按钮2");
  EXPECT_EQ(storedRecord("1")[IsbnColumn], "7-111-07580-5"_gbk);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, g("更新成功"));
  expectMark("ISBN 校验位错误：应为 3");
}

// The classification picker.
using SubclassTest = DetailTest;

TEST_F(SubclassTest, EveryMainClassListsItsSubclassesAndShowsTheFirst) {
  const auto& table = classificationTable();
  ASSERT_EQ(table.size(), 25u);
  std::vector<Text> mains;
  for (const auto& entry : table) mains.push_back(entry.mainClass);
  EXPECT_EQ(comboItems(desk.window, "组合框1"), mains);

  std::size_t total = 0;
  for (int i = 0; i < 25; ++i) {
    SCOPED_TRACE(i);
    op::pick("组合框1", i);
    EXPECT_EQ(comboItems(desk.window, "组合框2"), table[i].subclasses);
    EXPECT_EQ(desk.window.comboCurrentIndex("组合框2"), 0);
    EXPECT_EQ(desk.window.controlText("组合框2"), table[i].subclasses.front());
    total += desk.window.comboItemCount("组合框2");
  }
  EXPECT_EQ(total, 252u);
}

TEST_F(SubclassTest, ListsOfChosenMainClasses) {
  op::pick("组合框1", g("外语原版"));
  EXPECT_EQ(comboItems(desk.window, "组合框2"), gbkList({"英语", "其他语言"}));
  EXPECT_EQ(desk.window.controlText("组合框2"), g("英语"));

  op::pick("组合框1", g("其他未分类"));
  EXPECT_EQ(comboItems(desk.window, "组合框2"), gbkList({"其他未分类"}));

  op::pick("组合框1", g("Z 综合性图书"));
  const auto z = comboItems(desk.window, "组合框2");
  auto z3 = std::find(z.begin(), z.end(), g("Z3 辞典"));
  ASSERT_NE(z3, z.end());
  ASSERT_NE(z3, z.begin());
  ASSERT_NE(z3 + 1, z.end());
  EXPECT_EQ(*(z3 - 1), g("Z2 百科全书、类书"));
  EXPECT_EQ(*(z3 + 1), g("Z4 论文集、全集、选集、杂著"));

  op::pick("组合框1", g("K 历史、地理"));
  ASSERT_GT(desk.window.comboItemCount("组合框2"), 0);
  EXPECT_EQ(desk.window.comboItem("组合框2", desk.window.comboItemCount("组合框2") - 1),
            g("K9 地理"));
  EXPECT_EQ(desk.window.controlText("组合框2"), g("K0 史学理论"));
}

TEST_F(SubclassTest, PickingTheShownMainClassAgainRebuildsTheListAndResetsTheSubclass) {
  op::pick("组合框1", g("B 哲学、宗教"));
  op::pick("组合框2", 13);
  op::typeAtEnd("组合框2", "typed");
  op::pick("组合框1", g("B 哲学、宗教"));
  EXPECT_EQ(desk.window.comboItemCount("组合框2"), 15);
  EXPECT_EQ(desk.window.comboCurrentIndex("组合框2"), 0);
  EXPECT_EQ(desk.window.controlText("组合框2"), g("B-4 哲学教育与普及"));
}

TEST_F(SubclassTest, TypingAMainClassRefillsNothing) {
  op::pick("组合框1", g("外语原版"));
  op::typeOver("组合框1", "港澳台繁体");
  QTest::keyClick(static_cast<QComboBox*>(desk.window.controlWidget("组合框1"))->lineEdit(),
                  Qt::Key_Return);
  EXPECT_EQ(desk.window.controlText("组合框1"), g("港澳台繁体"));
  EXPECT_EQ(comboItems(desk.window, "组合框2"), gbkList({"英语", "其他语言"}));
}

TEST_F(SubclassTest, TextThatIsNoMainClassEmptiesTheListAndKeepsTheSubclassText) {
  const Text nearMisses[] = {g("外语原版 "), g("外语"), g(" 外语原版"), ""_gbk,
                             g("外语原版") + "x"_gbk};
  for (const Text& text : nearMisses) {
    SCOPED_TRACE(text);
    op::pick("组合框1", g("外语原版"));
    desk.window.setControlText("组合框2", g("英语"));
    desk.window.setControlText("组合框1", text);
    fillSubclassList(desk);  // run as a pick would run it
    EXPECT_EQ(desk.window.comboItemCount("组合框2"), 0);
    EXPECT_EQ(desk.window.controlText("组合框2"), g("英语"));
  }
}

}  // namespace
