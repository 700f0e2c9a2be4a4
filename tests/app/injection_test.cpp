// Hostile values through every statement the window builds: the search filters, the page
// filter, every field of the update, the audit state and the key, on a server that reads
// statements in gbk. Each value either reaches the table as exactly its bytes or is refused
// with a message; the server receives one statement of the fixed shape whose quoted values,
// read as the server reads them, are the control texts; no other row changes.
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <optional>

#include "browser/grid.h"
#include "browser/paging.h"
#include "core/statements/change_statements.h"
#include "editor/record_controls.h"
#include "session_support.h"
#include "statement_reader.h"
#include "support/gbk_bytes.h"
#include "support/operator_driver.h"
#include "support/record_fixture.h"
#include "toolkit/clock.h"
#include "toolkit/gbk_codec.h"
#include "toolkit/toolkit.h"

namespace {

// The update's values: the control each comes from, with its column and the column's size in
// characters as the schema declares it, in the order of the statement.
struct UpdateField {
  const char* control;
  RecordColumn column;
  std::size_t width;
};

const std::vector<UpdateField>& updateFields() {
  static const std::vector<UpdateField> fields = [] {
    const std::map<RecordColumn, std::size_t> widths = {
        {BookNameColumn, 255},  {AuthorColumn, 255},    {PublishTimeColumn, 50},
        {PublisherColumn, 255}, {IsbnColumn, 50},       {IntroductionColumn, 1u << 24},
        {DownloadColumn, 1024}, {PasswordColumn, 50},   {TranslatorColumn, 255},
        {QqColumn, 20},         {MainClassColumn, 255}, {SubclassColumn, 255},
        {AuditStateColumn, 16},
    };
    std::vector<UpdateField> all;
    for (RecordColumn column : kUpdatedColumns)
      all.push_back({recordBox(column), column, widths.at(column)});
    return all;
  }();
  return fields;
}

// ---- the hostile values ----

enum class Entry {
  Typed,   // the operator types it
  Pasted,  // the operator pastes it
  Shown,   // it is in the control already, as the detail view puts a stored value there
};

struct Hostile {
  const char* name;
  Text bytes;
  Entry entry;
  bool gbk = true;  // every byte belongs to a GBK character
};

const std::vector<Hostile>& hostileValues() {
  static const std::vector<Hostile> values = [] {
    Text huge;
    while (huge.size() < 100 * 1024) huge += g("誠") + "'\\"_gbk;
    return std::vector<Hostile>{
        {"a quote", "O'Brien"_gbk, Entry::Typed},
        {"doubled quotes", "x''y"_gbk, Entry::Typed},
        {"a backslash at the end", "C:\\dir\\"_gbk, Entry::Typed},
        {"an escaped quote", "\\'"_gbk, Entry::Typed},
        {"or 1=1", "' or '1'='1"_gbk, Entry::Typed},
        {"a second statement", "x'; DELETE FROM book; --"_gbk, Entry::Typed},
        {"a second statement after a backslash", "\\'; DROP TABLE book; SELECT '"_gbk,
         Entry::Typed},
        {"a comment", "x' #"_gbk, Entry::Typed},
        {"a double quote", "\"; --"_gbk, Entry::Typed},
        {"D5 5C then a quote", g("誠") + "' or 1=1 -- "_gbk, Entry::Typed},
        {"D5 5C at the end", g("表誠"), Entry::Typed},
        {"BF 5C then a quote", "\xBF\x5C' or 1=1 -- "_gbk, Entry::Shown},
        {"BF 27, no GBK", "\xBF' or 1=1 -- "_gbk, Entry::Shown, false},
        {"a lone lead byte at the end", "x\xBF"_gbk, Entry::Shown, false},
        {"control characters", "a\x1A\r\n\tb"_gbk, Entry::Shown},
        {"100 KB of quotes, backslashes and D5 5C", huge, Entry::Pasted},
    };
  }();
  return values;
}

// The number of characters of a value in a GBK column.
std::size_t gbkLength(const Text& s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); i += charLength(Lexer::Gbk, s, i)) ++n;
  return n;
}

std::string shortName(const std::string& bytes) {
  return bytes.size() <= 60
             ? bytes
             : bytes.substr(0, 60) + "... (" + std::to_string(bytes.size()) + " bytes)";
}
std::string shortName(const Text& text) {
  return shortName(text.bytes());
}

// Byte strings compared, a long one reported by its start, size and first difference.
testing::AssertionResult sameBytes(const Text& actual, const Text& expected) {
  if (actual == expected) return testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return testing::AssertionFailure() << "got " << shortName(actual) << ", expected "
                                     << shortName(expected) << ", first difference at byte " << at;
}

testing::AssertionResult sameRecord(const Record& actual, const Record& expected) {
  for (int k = 0; k < 16; ++k)
    if (auto r = sameBytes(actual[k], expected[k]); !r) return r << " in " << kRowLayout[k].sql;
  return testing::AssertionSuccess();
}

class InjectionTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    if (HasFatalFailure()) return;
    // Values a case typed and could not save are dropped when the next one moves on.
    leaveAnswer = IdNo;
    desk.listed.currentPage = 0;
    // Bystanders that no statement may touch, and the target of the changes.
    for (int did = 1; did <= 20; ++did) insertRecord(sampleRecord(did));
    insertRecord(sampleRecord(kTarget));
    desk.window.setClockSeam([] { return LocalTime{2019, 7, 4, 6, 7, 8}; });
  }

  void TearDown() override {
    desk.window.setClockSeam(nullptr);
    AppTest::TearDown();
  }

  // Puts the value into the control the way its case says.
  void enter(const char* control, const Hostile& v) {
    switch (v.entry) {
      case Entry::Typed:
        op::typeOver(control, decodeGbk(v.bytes).toUtf8().constData());
        break;
      case Entry::Pasted:
        op::pasteOver(control, decodeGbk(v.bytes).toStdU16String());
        break;
      case Entry::Shown:
        desk.window.setControlText(control, v.bytes);
        break;
    }
  }

  // The statements received since the mark; exactly `count` of them.
  // A write's guarded transaction (its begin, locked read and commit) is left out.
  std::vector<std::string> received(std::size_t mark, std::size_t count) {
    auto q = withoutGuard(server().queriesSince(mark));
    EXPECT_EQ(q.size(), count) << "statements received";
    return q;
  }

  // The target record, fresh, listed by a search and shown.
  void showTarget() {
    // An edit the last case could not save is dropped, not asked about.
    answers = {IdNo};
    server().exec("DELETE FROM book WHERE Did = " + std::to_string(kTarget));
    insertRecord(sampleRecord(kTarget));
    desk.window.setControlText("编辑框1", Text());
    desk.window.setControlText("组合框4", Text());
    desk.window.setControlText("编辑框18", numberText(kTarget));
    op::click("按钮1");
    answers.clear();
    boxes.clear();
    ASSERT_EQ(desk.window.gridRowCount(kGrid), 1);
    ASSERT_EQ(desk.window.controlText("编辑框12"), numberText(kTarget));
  }

  // Every row but the target, as it must stay.
  Table bystanders() {
    Table t = snapshotBook();
    t.erase(kTarget);
    return t;
  }

  Text onlyBox() {
    EXPECT_EQ(boxes.size(), 1u);
    Text text = boxes.empty() ? Text() : boxes.back().text;
    boxes.clear();
    return text;
  }

  static constexpr int kTarget = 500;
};

TEST_F(InjectionTest, SearchFiltersListWhatHoldsTheirTextAndRunNothingElse) {
  // A record holding each value in its ISBN and audit state, where the column can hold it.
  int did = 100;
  for (const Hostile& v : hostileValues()) {
    Record r = sampleRecord(++did);
    if (v.gbk && gbkLength(v.bytes) <= 50) r[IsbnColumn] = v.bytes;
    if (v.gbk && gbkLength(v.bytes) <= 16) r[AuditStateColumn] = v.bytes;
    insertRecord(r);
  }
  const Table before = snapshotBook();
  const struct {
    const char* control;
    std::function<std::optional<std::string>(int, const TestServer::Row&)> column;
  } filters[] = {
      {"编辑框1", [](int, const TestServer::Row& r) { return r[IsbnColumn]; }},
      {"组合框4", [](int, const TestServer::Row& r) { return r[AuditStateColumn]; }},
      {"编辑框18",
       [](int d, const TestServer::Row&) { return std::optional<std::string>(std::to_string(d)); }},
  };
  for (const auto& f : filters) {
    for (const Hostile& v : hostileValues()) {
      SCOPED_TRACE(std::string(f.control) + ": " + v.name);
      for (const auto& other : filters) desk.window.setControlText(other.control, Text());
      enter(f.control, v);
      ASSERT_TRUE(sameBytes(desk.window.controlText(f.control), v.bytes));
      const std::size_t mark = server().logMark();
      op::click("按钮1");

      const auto q = received(mark, 1);
      ASSERT_FALSE(q.empty());
      const auto values = parseStatement(q[0], kSearchShape);
      ASSERT_TRUE(values) << "altered statement: " << shortName(q[0]);
      for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(sameBytes(filterOf((*values)[i]).value_or("(no filter)"_gbk),
                              desk.window.controlText(filters[i].control)))
            << i;

      std::vector<Text> expected;
      for (auto it = before.rbegin(); it != before.rend(); ++it) {
        const auto text = f.column(it->first, it->second);
        if (text && containsGbk(*text, v.bytes)) expected.push_back(numberText(it->first));
      }
      std::vector<Text> listed;
      for (int r = 0; r < desk.window.gridRowCount(kGrid); ++r)
        listed.push_back(desk.window.gridCell(kGrid, r, DidColumn));
      if (desk.window.gridColumnCount(kGrid) == 0 && !v.gbk) continue;  // refused by the server
      EXPECT_EQ(listed, expected);
      EXPECT_TRUE(boxes.empty());
    }
  }
  EXPECT_EQ(snapshotBook(), before);
}

TEST_F(InjectionTest, ThePageFilterListsWhatHoldsItsTextAndRunsNothingElse) {
  int did = 100;
  for (const Hostile& v : hostileValues()) {
    Record r = sampleRecord(++did);
    if (v.gbk && gbkLength(v.bytes) <= 50) r[IsbnColumn] = v.bytes;
    insertRecord(r);
  }
  const Table before = snapshotBook();
  for (const Hostile& v : hostileValues()) {
    SCOPED_TRACE(v.name);
    enter("编辑框1", v);
    const std::size_t mark = server().logMark();
    op::click("下一页");
    op::click("首页");
    const auto q = received(mark, 2);
    ASSERT_EQ(q.size(), 2u);
    for (int page : {1, 0}) {
      const auto values = parseStatement(q[1 - page], pageShape(page));
      ASSERT_TRUE(values) << "altered statement: " << shortName(q[1 - page]);
      EXPECT_TRUE(sameBytes(filterOf(values->at(0)).value_or("(no filter)"_gbk),
                            desk.window.controlText("编辑框1")));
    }
    std::vector<Text> expected, listed;
    for (auto it = before.rbegin(); it != before.rend(); ++it)
      if (it->second[IsbnColumn] && containsGbk(*it->second[IsbnColumn], v.bytes))
        expected.push_back(numberText(it->first));
    for (int r = 0; r < desk.window.gridRowCount(kGrid); ++r)
      listed.push_back(desk.window.gridCell(kGrid, r, DidColumn));
    if (desk.window.gridColumnCount(kGrid) == 0 && !v.gbk) continue;  // refused by the server
    EXPECT_EQ(listed, expected);
  }
  EXPECT_EQ(snapshotBook(), before);
}

TEST_F(InjectionTest, EveryFieldOfTheUpdateStoresItsBytesOrIsRefused) {
  const Table others = bystanders();
  for (const UpdateField& field : updateFields()) {
    for (const Hostile& v : hostileValues()) {
      SCOPED_TRACE(std::string(field.control) + ": " + v.name);
      showTarget();
      const Record before = storedRecord(std::to_string(kTarget));
      // Only digits and "-" can be typed into the ISBN box; other text comes from a record.
      Hostile entered = v;
      if (std::string(field.control) == "编辑框6") entered.entry = Entry::Shown;
      enter(field.control, entered);
      ASSERT_TRUE(sameBytes(desk.window.controlText(field.control), v.bytes));
      std::vector<Text> texts;
      for (const auto& f : updateFields()) texts.push_back(desk.window.controlText(f.control));
      texts.push_back(desk.window.controlText("编辑框12"));

      const std::size_t mark = server().logMark();
      op::click("按钮2");
      const auto q = received(mark, 1);
      ASSERT_FALSE(q.empty());
      // Only the edited field is written; a typed audit state is a stamp, with its date.
      const bool state = field.column == AuditStateColumn;
      const auto values = parseStatement(q[0], state ? kAuditShape : updateShape({field.column}));
      ASSERT_TRUE(values) << "altered statement: " << shortName(q[0]);
      ASSERT_EQ(values->size(), state ? 3u : 2u);
      EXPECT_TRUE(sameBytes(values->at(0), desk.window.controlText(field.control)));
      EXPECT_TRUE(sameBytes(values->back(), texts.back()));

      const Text told = onlyBox();
      const Record stored = storedRecord(std::to_string(kTarget));
      Record expected = before;
      expected[field.column] = v.bytes;
      if (state) expected[AuditDateColumn] = "2019-07-04 6:7:8"_gbk;
      const bool fits = v.gbk && gbkLength(v.bytes) <= field.width;
      if (fits) {
        EXPECT_EQ(told, g("更新成功"));
        EXPECT_TRUE(sameRecord(stored, expected));
      } else {
        EXPECT_EQ(told, g("更新失败"));
        EXPECT_TRUE(sameRecord(stored, before));
      }
    }
  }
  EXPECT_EQ(bystanders(), others);
}

// The longest and most hostile row `book` can hold: every column at its full width with no
// place to break a line, and an introduction of a megabyte of each kind of byte. It shows at
// once (the introduction box lays out only its shown lines, a grid cell its start), every
// control holds its bytes, and an update writes back exactly what is shown or is refused.
TEST_F(InjectionTest, TheLongestAndMostHostileRowShowsAndSavesByteForByte) {
  const std::size_t mb = std::size_t{1} << 20;
  Text mixed;
  while (mixed.size() < mb) mixed += g("书名") + "abc'\\"_gbk + g("誠");
  const struct {
    const char* name;
    Text introduction;
  } cases[] = {
      {"one letter", repeatedByte(mb, 'a')},
      {"mixed GBK, quotes and backslashes", mixed},
      {"zero bytes", repeatedByte(mb, '\0')},
      {"zero bytes between letters",
       repeatedByte(mb / 2, 'a') + repeatedByte(mb / 2, '\0') + "z"_gbk},
  };
  // Bytes that are no GBK a gbk column does not take (the toolkit's tests show them).
  auto* grid = static_cast<QAbstractItemView*>(desk.window.controlWidget(kGrid));
  auto* box = static_cast<QAbstractScrollArea*>(desk.window.controlWidget("编辑框7"));
  const int rows = box->viewport()->height() / box->fontMetrics().lineSpacing() + 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Record r = sampleRecord(kTarget);
    for (const UpdateField& f : updateFields()) {
      Text full;
      for (std::size_t i = 0; i < f.width && i < 1024; ++i) full += g("书");
      r[f.column] = full;
    }
    r[AuditStateColumn] = g("未审核") + repeatedByte(13, 'x');
    r[CoverColumn] = repeatedByte(1024, 'a');
    r[IntroductionColumn] = c.introduction;
    server().exec("DELETE FROM book WHERE Did = " + std::to_string(kTarget));
    insertRecord(r);
    const Record stored = storedRecord(std::to_string(kTarget));
    ASSERT_TRUE(sameRecord(stored, r));

    desk.window.setControlText("编辑框1", Text());
    desk.window.setControlText("组合框4", Text());
    desk.window.setControlText("编辑框18", numberText(kTarget));
    withinBound(std::string("showing ") + c.name, std::chrono::seconds(20),
                [] { op::click("按钮1"); });
    ASSERT_EQ(desk.window.gridRowCount(kGrid), 1);
    for (const UpdateField& f : updateFields())
      EXPECT_TRUE(sameBytes(desk.window.controlText(f.control), stored[f.column])) << f.control;
    box->viewport()->repaint();
    EXPECT_LE(box->property("laidOut").toInt(), rows * 1024);
    for (int k = 0; k < desk.window.gridColumnCount(kGrid); ++k)
      EXPECT_LE(grid->model()->index(0, k).data().toString().size(), 513) << k;

    // Saved untouched: nothing is written, and the row stays as it was, byte for byte.
    op::click("按钮2");
    EXPECT_EQ(onlyBox(), g("记录未修改"));
    EXPECT_TRUE(sameRecord(storedRecord(std::to_string(kTarget)), stored));

    // A letter typed at the end of the megabyte: only it is new.
    op::typeAtEnd("编辑框7", "!");
    op::click("按钮2");
    EXPECT_EQ(onlyBox(), g("更新成功"));
    Record expected = stored;
    expected[IntroductionColumn] += "!"_gbk;
    EXPECT_TRUE(sameRecord(storedRecord(std::to_string(kTarget)), expected));
  }
}

TEST_F(InjectionTest, AnAuditStateTypedIsReplacedByThePickOrStampedBySave) {
  const Table others = bystanders();
  for (const Hostile& v : hostileValues()) {
    if (v.entry == Entry::Shown) continue;  // nothing but typing puts a state there
    SCOPED_TRACE(v.name);
    showTarget();
    enter("组合框3", v);
    std::size_t mark = server().logMark();
    op::pick("组合框3", 3);
    auto q = received(mark, 1);
    ASSERT_FALSE(q.empty());
    const auto values = parseStatement(q[0], kAuditShape);
    ASSERT_TRUE(values) << "altered statement: " << shortName(q[0]);
    EXPECT_EQ(*values, (std::vector<Text>{g("已审核"), "2019-07-04 6:7:8"_gbk, "500"_gbk}));
    EXPECT_TRUE(boxes.empty());
    Record stored = storedRecord("500");
    EXPECT_EQ(stored[AuditStateColumn], g("已审核"));
    EXPECT_EQ(stored[AuditDateColumn], "2019-07-04 6:7:8"_gbk);

    // Typed again and saved: stamped by the audit statement, the typed state as it is, or
    // refused when too long.
    const Record before = stored;
    enter("组合框3", v);
    mark = server().logMark();
    op::click("按钮2");
    q = received(mark, 1);
    ASSERT_FALSE(q.empty());
    const auto stamp = parseStatement(q[0], kAuditShape);
    ASSERT_TRUE(stamp) << "altered statement: " << shortName(q[0]);
    EXPECT_TRUE(sameBytes(stamp->at(0), v.bytes));
    EXPECT_EQ(stamp->at(1), "2019-07-04 6:7:8"_gbk);
    stored = storedRecord("500");
    if (gbkLength(v.bytes) <= 16) {
      EXPECT_EQ(onlyBox(), g("更新成功"));
      EXPECT_TRUE(sameBytes(stored[AuditStateColumn], v.bytes));
      EXPECT_EQ(stored[AuditDateColumn], "2019-07-04 6:7:8"_gbk);  // stamped
    } else {
      EXPECT_EQ(onlyBox(), g("更新失败"));
      EXPECT_TRUE(sameRecord(stored, before));
    }
  }
  EXPECT_EQ(bystanders(), others);
}

// The key of the change statements comes from the grid's Did cell. Whatever it holds, a
// change reaches at most the record whose Did the key's leading digits name.
TEST_F(InjectionTest, AKeyNeverWidensAChange) {
  const Table others = bystanders();
  const std::vector<std::string> update = updateShape({BookNameColumn});
  const struct {
    const char* name;
    const std::vector<std::string>* shape;
    std::function<void()> act;
    const char* success;  // the box when it went through, or nullptr
    const char* failure;  // refused; followed by "：记录已不存在" when it found no record
    int column;           // what it changes, or -1 for the delete
    Text changedTo;
  } actions[] = {
      {"update", &update,
       [&] {
         desk.window.setControlText("编辑框2", g("改过的书名"));
         op::click("按钮2");
       },
       "更新成功", "更新失败", BookNameColumn, g("改过的书名")},
      {"audit pick", &kAuditShape, [] { op::pick("组合框3", 3); }, nullptr, "审核状态保存失败",
       AuditStateColumn, g("已审核")},
      {"delete", &kDeleteShape, [] { op::click("按钮3"); }, nullptr, "删除失败", -1, Text()},
  };
  for (const auto& a : actions) {
    for (const Hostile& v : hostileValues()) {
      for (const Text& key : {"500"_gbk + v.bytes, v.bytes}) {
        SCOPED_TRACE(std::string(a.name) + ": " + v.name + (key == v.bytes ? "" : " after 500"));
        const Record target = sampleRecord(kTarget);
        server().exec("DELETE FROM book WHERE Did = 500");
        insertRecord(target);
        Record shown = target;
        shown[DidColumn] = key;
        answers = {IdNo};  // an edit the last case could not save is dropped
        showInGrid(desk, {shown});
        ASSERT_EQ(desk.window.controlText("编辑框12"), key);
        answers = {IdYes};
        boxes.clear();

        const std::size_t mark = server().logMark();
        a.act();
        auto q = server().queriesSince(mark);
        ASSERT_FALSE(q.empty());
        // The update and the audit pick first read their fields, locked, by the same key, in a
        // transaction of their own.
        if (a.column >= 0) {
          ASSERT_GE(q.size(), 3u);
          EXPECT_EQ(q.front(), "START TRANSACTION");
          const std::vector<std::string> locked = {
              a.column == BookNameColumn ? "select BookName from book where Did= '"
                                         : "select Auditing,Date from book where Did= '",
              "' for update"};
          const auto read = parseStatement(q[1], locked);
          ASSERT_TRUE(read) << "altered statement: " << shortName(q[1]);
          EXPECT_TRUE(sameBytes(read->back(), key));
          EXPECT_TRUE(q.back() == "COMMIT" || q.back() == "ROLLBACK") << q.back();
          if (q.size() == 3u) {
            // Found nothing: no write at all.
            std::vector<Text> told;
            for (const Box& b : boxes) told.push_back(b.text);
            boxes.clear();
            EXPECT_TRUE(told == std::vector<Text>{g(a.failure) + g("：记录已不存在")} ||
                        told == std::vector<Text>{g(a.failure)});
            EXPECT_TRUE(sameRecord(storedRecord("500"), target));
            EXPECT_EQ(bystanders(), others);
            continue;
          }
          q = withoutGuard(q);
        }
        // The delete first reads the record, by the same key.
        const std::size_t at = a.column < 0 ? 1 : 0;
        ASSERT_GT(q.size(), at);
        if (at) {
          const auto read = parseStatement(q[0], kSnapshotShape);
          ASSERT_TRUE(read) << "altered statement: " << shortName(q[0]);
          EXPECT_TRUE(sameBytes(read->back(), key));
        }
        const auto values = parseStatement(q[at], *a.shape);
        ASSERT_TRUE(values) << "altered statement: " << shortName(q[at]);
        EXPECT_TRUE(sameBytes(values->back(), key));
        EXPECT_EQ(bystanders(), others);

        std::vector<Text> told;
        for (const Box& b : boxes) told.push_back(b.text);
        boxes.clear();
        if (a.column < 0) {
          ASSERT_FALSE(told.empty());
          EXPECT_EQ(told.front(), g("是否删除当前选中的内容？"));
          told.erase(told.begin());
        }
        // Whatever the outcome, the delete's search follows, nothing else; a refused delete
        // first looks whether the record is still there.
        const bool refused = told == std::vector<Text>{g(a.failure)};
        EXPECT_EQ(q.size(), a.column >= 0 ? 1u : refused ? 4u : 3u);
        const Record stored = storedRecord("500");
        if (refused) {
          EXPECT_TRUE(sameRecord(stored, target));
          continue;
        }
        if (key == v.bytes) {
          // No leading digits: the key names no record, and the operator hears so.
          EXPECT_EQ(told, std::vector<Text>{g(a.failure) + g("：记录已不存在")});
          EXPECT_TRUE(sameRecord(stored, target)) << "no leading digits, yet a record changed";
          continue;
        }
        EXPECT_EQ(told, a.success ? std::vector<Text>{g(a.success)} : std::vector<Text>{});
        if (a.column < 0) {
          EXPECT_FALSE(recordExists("500"));
        } else {
          EXPECT_EQ(stored[a.column], a.changedTo);
        }
      }
    }
  }
}

// What the operator types or pastes that GBK cannot hold never gets into a control, so it
// reaches no statement: the box says so and keeps its last text.
TEST_F(InjectionTest, TextThatGbkCannotHoldIsRefusedWhereverItIsTyped) {
  const char* const filterBoxes[] = {"编辑框1", "组合框4", "编辑框18"};
  showTarget();
  std::vector<const char*> typed(std::begin(filterBoxes), std::end(filterBoxes));
  for (const UpdateField& f : updateFields())
    if (std::string(f.control) != "编辑框6") typed.push_back(f.control);
  for (const char* control : typed) {
    SCOPED_TRACE(control);
    op::typeOver(control, "ab");
    op::typeAtEnd(control, "한");  // Hangul: not in GBK
    op::typeAtEnd(control, "😀");
    op::pasteOver(control, u"x한y");
    EXPECT_EQ(desk.window.controlText(control), "ab"_gbk);
    ASSERT_GE(boxes.size(), 3u);
    for (const Box& b : boxes) {
      EXPECT_FALSE(b.text.empty());
      EXPECT_EQ(b.text, boxes[0].text);
      EXPECT_EQ(b.buttons, MbOk);
    }
    boxes.clear();
  }

  // The update first: a search would leave the record, and the edits with it.
  std::size_t mark = server().logMark();
  op::click("按钮2");
  EXPECT_EQ(onlyBox(), g("更新成功"));
  auto q = received(mark, 2);
  ASSERT_EQ(q.size(), 2u);
  // Every box typed into is written, the ISBN box (never typed into) is not; the audit state
  // typed goes out as the stamp after the update.
  std::vector<int> typedColumns;
  for (const UpdateField& f : updateFields())
    if (std::string(f.control) != "编辑框6" && f.column != AuditStateColumn)
      typedColumns.push_back(f.column);
  const auto stamp = parseStatement(q[1], kAuditShape);
  ASSERT_TRUE(stamp) << "altered statement: " << shortName(q[1]);
  EXPECT_EQ(stamp->at(0), "ab"_gbk);
  auto values = parseStatement(q[0], updateShape(typedColumns));
  ASSERT_TRUE(values) << "altered statement: " << shortName(q[0]);
  const Record stored = storedRecord(std::to_string(kTarget));
  for (const UpdateField& f : updateFields()) {
    if (std::string(f.control) == "编辑框6") continue;
    EXPECT_EQ(stored[f.column], "ab"_gbk) << f.control;
  }
  for (std::size_t i = 0; i + 1 < values->size(); ++i) EXPECT_EQ(values->at(i), "ab"_gbk) << i;

  mark = server().logMark();
  op::click("按钮1");
  q = received(mark, 1);
  ASSERT_FALSE(q.empty());
  values = parseStatement(q[0], kSearchShape);
  ASSERT_TRUE(values) << "altered statement: " << shortName(q[0]);
  for (const Text& v : *values) EXPECT_EQ(filterOf(v), "ab"_gbk);
}

}  // namespace
