// A scripted session of an operator on the real main window against the throwaway server:
// searches, page actions, row switches, updates, audit picks and deletes in a fixed random
// order, all through the controls. A model of the table predicts every listing and every
// change; afterwards the table must hold exactly the model's bytes, the server must have
// received only the statements the actions build, and the heap must not have grown.
#include <malloc.h>

#include <QCoreApplication>
#include <QEvent>
#include <algorithm>
#include <array>
#include <cstdio>
#include <random>

#include "browser/grid.h"
#include "browser/paging.h"
#include "core/statements/classification.h"
#include "loopback/http_server.h"
#include "session_support.h"
#include "statement_reader.h"
#include "support/gbk_bytes.h"
#include "support/operator_driver.h"
#include "support/picture_samples.h"
#include "support/record_fixture.h"
#include "toolkit/clock.h"
#include "toolkit/toolkit.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DRILL_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define DRILL_UNDER_ASAN 1
#endif
#ifdef DRILL_UNDER_ASAN
#include <sanitizer/allocator_interface.h>
#endif

namespace {

using Row = TestServer::Row;

// Bytes of heap in use by the whole process (the cover server's threads included).
std::size_t heapInUse() {
#ifdef DRILL_UNDER_ASAN
  // ASan's allocator replaces malloc; its count leaves freed memory in quarantine out.
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;  // small chunks in use, and large ones mapped on their own
#endif
}

// The growth allowed between the measurement after the warm-up and the one at the end, with
// the window in the same state. Without faults it is about 0.3 MB: Qt's text caches still
// filling, and the cover server of this test keeping every request it served. Every record
// carries an introduction of 4 KB and some 800 records are shown after the warm-up, so
// keeping one shown record's Texts per show would add more than 3 MB, and keeping the result
// set of every listing (about 400, of up to 100 rows) far more.
constexpr std::size_t kHeapGrowthBound = 2u << 20;

constexpr int kSearches = 200, kPageActions = 200, kRowSwitches = 500, kUpdates = 50,
              kAuditPicks = 50, kDeletes = 20;
constexpr int kWarmUpActions = 100;

const char* const kAuditItems[] = {"未审核", "审核中", "未通过", "已审核", "已失效", "已修改"};

bool containsGbk(const std::optional<std::string>& field, const Text& part) {
  return field && containsGbk(*field, part);  // NULL is never LIKE anything
}

// Reports the rows and fields where the table differs from the model.
void expectTable(const Table& actual, const Table& expected) {
  int reported = 0;
  for (const auto& [did, row] : expected) {
    auto it = actual.find(did);
    if (it == actual.end()) {
      ADD_FAILURE() << "record " << did << " is missing";
    } else {
      for (int k = 0; k < 16; ++k)
        if (it->second[k] != row[k])
          ADD_FAILURE() << "record " << did << ", " << kRowLayout[k].sql << ": stored "
                        << it->second[k].value_or("NULL").substr(0, 80) << ", expected "
                        << row[k].value_or("NULL").substr(0, 80);
    }
    if (testing::Test::HasFailure() && ++reported > 5) return;
  }
  for (const auto& [did, row] : actual)
    if (!expected.count(did)) ADD_FAILURE() << "record " << did << " should not be there";
}

Text stampOf(const LocalTime& t) {
  char s[64];
  std::snprintf(s, sizeof s, "%d-%02d-%02d %d:%d:%d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return Text::ascii(s);
}

class DrillTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    if (HasFatalFailure()) return;
    // Every eighth record's cover is a real JPEG from this server; the others point at a port
    // where nothing listens, so their fetch fails at once.
    jpeg = writeJpeg(quadrantPicture());
    covers.setFallback([this](const HttpRequest&) { return HttpReply(200, jpeg); });
    insertRecords();
    model = snapshotBook();
    ASSERT_EQ(model.size(), 600u);
    desk.listed.currentPage = 0;
    filters = {Text(), g("未审核"), Text()};  // as the window starts
    clock = {2024, 1, 1, 0, 0, 0};
    desk.window.setClockSeam([this] { return clock; });
  }

  void insertRecords() {
    const auto& classes = classificationTable();
    std::string sql;
    int inBatch = 0;
    for (int did = 1; did <= 700; ++did) {
      if (did % 7 == 0) continue;  // gaps, so the Did filter meets missing numbers
      Record r;
      r[AuditStateColumn] = did % 13 == 0 ? g("复核中") : g(kAuditItems[(did * 7) % 6]);
      r[DidColumn] = numberText(did);
      r[QqColumn] = numberText(10000 + did * 37);
      static const char* const marks[] = {"'引号'", "\\反斜杠", "誠", "%_", "表"};
      r[BookNameColumn] = g("书名") + numberText(did) + g(marks[did % 5]);
      r[AuthorColumn] = Text::ascii("author" + std::to_string(did));
      r[TranslatorColumn] = g("译者") + numberText(did);
      r[PublishTimeColumn] =
          Text::ascii("19" + std::to_string(50 + did % 50) + "-0" + std::to_string(1 + did % 9));
      r[PublisherColumn] = g("出版社") + numberText(did % 17);
      char isbn[32];
      std::snprintf(isbn, sizeof isbn, "978-7-%05d-%d", (did * 7919) % 100000, did % 10);
      r[IsbnColumn] = Text::ascii(isbn);
      for (int n = 0; r[IntroductionColumn].size() < 4000; ++n)
        r[IntroductionColumn] +=
            g("第") + numberText(n) + g("段：内容简介，含'引号'、\\反斜杠与誠。") + "\r\n"_gbk;
      r[DownloadColumn] = Text::ascii("http://pan.example.com/s/" + std::to_string(did));
      r[PasswordColumn] = Text::ascii("pw" + std::to_string(did));
      r[CoverColumn] =
          Text::ascii(did % 8 == 0 ? covers.url("/Cover/" + std::to_string(did) + ".jpg")
                                   : "http://127.0.0.1:1/Cover/" + std::to_string(did) + ".jpg");
      const ClassificationEntry& c = classes[did % classes.size()];
      r[MainClassColumn] = c.mainClass;
      r[SubclassColumn] = c.subclasses[did % c.subclasses.size()];
      r[AuditDateColumn] = Text::ascii("2013-05-" + std::to_string(10 + did % 20) +
                                       " 9:5:" + std::to_string(did % 60));
      sql += std::string(inBatch ? "," : "") + "(";
      for (int k = 0; k < 16; ++k) {
        std::string v = k == DidColumn ? r[k].bytes() : hexLiteral(r[k]);
        // A few NULLs, which no filter matches and the update turns into empty texts.
        if ((k == AuditStateColumn && did % 41 == 0) || (k == IsbnColumn && did % 53 == 0) ||
            (k == TranslatorColumn && did % 3 == 0))
          v = "NULL";
        sql += (k ? "," : "") + v;
      }
      sql += ")";
      if (++inBatch == 100) {
        ASSERT_TRUE(server().exec("INSERT INTO book VALUES " + sql));
        sql.clear();
        inBatch = 0;
      }
    }
    if (inBatch) {
      ASSERT_TRUE(server().exec("INSERT INTO book VALUES " + sql));
    }
  }

  // ---- what the model predicts ----

  std::vector<Row> searchListing() const {
    std::vector<Row> out;
    for (auto it = model.rbegin(); it != model.rend() && out.size() < 100; ++it) {
      const Row& r = it->second;
      if (containsGbk(r[IsbnColumn], filters[0]) && containsGbk(r[AuditStateColumn], filters[1]) &&
          containsGbk(std::to_string(it->first), filters[2]))
        out.push_back(r);
    }
    return out;
  }

  std::vector<Row> pageListing() const {
    std::vector<Row> out;
    long skip = static_cast<long>(page) * 100;
    for (auto it = model.rbegin(); it != model.rend() && out.size() < 100; ++it)
      if (containsGbk(it->second[IsbnColumn], filters[0]) && skip-- <= 0) out.push_back(it->second);
    return out;
  }

  // A listing has just been loaded: the grid must hold exactly `rows`, and when there are any,
  // row 0 is shown.
  void expectListing(const std::vector<Row>& rows, const char* what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(desk.window.gridRowCount(kGrid), static_cast<int>(rows.size()));
    if (rows.empty()) {
      ASSERT_EQ(desk.window.gridColumnCount(kGrid),
                16);  // titled, empty; the details stay as they were
      return;
    }
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
      const std::vector<Text> expected = shownRow(rows[r]);
      for (int k = 0; k < 16; ++k)
        ASSERT_EQ(desk.window.gridCell(kGrid, r, k), expected[k]) << "row " << r << " column " << k;
    }
    loaded = rows;
    expectShown(0);
  }

  // Row `row` of the last listing has just become current: the detail controls show it, as
  // it was when it was listed, and the picture is its cover.
  void expectShown(int row) {
    ++shows;
    ASSERT_EQ(desk.window.gridCurrentRow(kGrid), row);
    const std::vector<Text> cells = shownRow(loaded[row]);
    for (const ShownControl& d : shownControls()) {
      shown[d.control] = cells[d.column];
      ASSERT_EQ(desk.window.controlText(d.control), cells[d.column]) << d.control;
    }
    ASSERT_TRUE(op::waitForPicture(desk.window));
    ASSERT_EQ(desk.window.pictureShown("图片框1"), std::stoi(cells[DidColumn].bytes()) % 8 == 0)
        << cells[DidColumn];
  }

  void expectNoBoxes() { ASSERT_TRUE(boxes.empty()) << "unexpected message box"; }

  void expectOneBox(const char* utf8) {
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, g(utf8));
    boxes.clear();
  }

  // ---- the operator's actions ----

  // Most picks by keyboard, one in five by mouse: a mouse pick waits out a double-click
  // interval between opening the list and choosing.
  op::Pick pickHow() { return pick(5) == 0 ? op::Pick::Mouse : op::Pick::Keyboard; }

  void setFilterBox(const char* control, const Text& value, const char* utf8) {
    if (desk.window.controlText(control) == value) return;
    if (value.empty())
      op::clearByKeys(control);
    else
      op::typeOver(control, utf8);
  }

  void search(const char* isbn, const char* auditState, const char* did, bool byEnter) {
    filters = {g(isbn), g(auditState), g(did)};
    setFilterBox("编辑框1", filters[0], isbn);
    const auto item = std::find_if(std::begin(kAuditItems), std::end(kAuditItems),
                                   [&](const char* s) { return g(s) == filters[1]; });
    if (item != std::end(kAuditItems))
      op::pick("组合框4", static_cast<int>(item - std::begin(kAuditItems)), pickHow());
    else
      setFilterBox("组合框4", filters[1], auditState);
    setFilterBox("编辑框18", filters[2], did);
    ++listings;
    if (byEnter)
      op::pressIn("编辑框1", Qt::Key_Return);
    else
      op::click("按钮1");
    expectNoBoxes();
    expectListing(searchListing(), "search");
  }

  void randomSearch() {
    static const char* const isbns[] = {"", "", "978", "7-1", "-3", "12", "9", "0-", "55", "-0"};
    static const char* const states[] = {"未审核", "审核中", "未通过", "已审核", "已失效", "已修改",
                                         "审核",   "未",     "已",     "",       "复核",   ""};
    static const char* const dids[] = {"", "", "", "1", "12", "3", "60", "100", "5", "44"};
    const int i = pick(10), s = pick(12), d = pick(10);
    search(isbns[i], states[s], dids[d], pick(2) == 0);
  }

  void pageAction() {
    if (pick(10) == 0) {
      static const char* const isbns[] = {"", "978", "7-", "1"};
      const char* isbn = isbns[pick(4)];
      filters[0] = g(isbn);
      setFilterBox("编辑框1", filters[0], isbn);
    }
    const int kind = pick(20);
    const char* button = kind < 3 ? "首页" : kind < 10 ? "上一页" : "下一页";
    if (!desk.window.controlEnabled(button)) {
      // After the first page, 首页 and 上一页 are off until the next page: a click does nothing.
      const std::size_t mark = server().logMark();
      const int rows = desk.window.gridRowCount(kGrid);
      op::click(button);
      ASSERT_TRUE(server().queriesSince(mark).empty()) << button;
      ASSERT_EQ(desk.window.gridRowCount(kGrid), rows);
      button = "下一页";
    }
    ++listings;
    op::click(button);
    if (button == std::string("首页")) {
      page = 0;
      EXPECT_FALSE(desk.window.controlEnabled("首页"));
      EXPECT_FALSE(desk.window.controlEnabled("上一页"));
    } else if (button == std::string("上一页")) {
      page = std::max(0, page - 1);  // page 0 lists page 0 again
    } else {
      ++page;
      EXPECT_TRUE(desk.window.controlEnabled("首页"));
      EXPECT_TRUE(desk.window.controlEnabled("上一页"));
    }
    EXPECT_TRUE(desk.window.controlEnabled("下一页"));
    EXPECT_EQ(desk.listed.currentPage, page);
    expectNoBoxes();
    expectListing(pageListing(), "page");
  }

  // The grid needs rows for a row switch or a change; a broad search brings them back.
  void ensureRows(int atLeast) {
    if (desk.window.gridRowCount(kGrid) >= atLeast) return;
    search("", "", "", false);
  }

  // Moves to another row by key or click. Now and then the focused row is clicked first,
  // which runs nothing.
  void rowSwitch() {
    ensureRows(2);
    const int n = desk.window.gridRowCount(kGrid), current = desk.window.gridCurrentRow(kGrid);
    // Now and then an edit is left unsaved: leaving the row asks, and 否 drops it.
    const bool unsaved = pick(10) == 0;
    if (unsaved) {
      const std::size_t mark = server().logMark();
      op::typeAtEnd("编辑框2", "x");
      op::clickGridRow(current);
      ASSERT_EQ(desk.window.controlText("编辑框2"), shown["编辑框2"] + "x"_gbk);  // not shown again
      ASSERT_TRUE(server().queriesSince(mark).empty());
      shown["编辑框2"] += "x"_gbk;
      answers = {IdNo};
    }
    int target;
    switch (pick(3)) {
      case 0:
        target = current + 1 < n ? current + 1 : current - 1;
        op::gridKey(target > current ? Qt::Key_Down : Qt::Key_Up);
        break;
      case 1:
        target = current > 0 ? current - 1 : current + 1;
        op::gridKey(target > current ? Qt::Key_Down : Qt::Key_Up);
        break;
      default:
        target = (current + 1 + pick(n - 1)) % n;
        op::clickGridRow(target);
        break;
    }
    if (unsaved) expectOneBox("当前记录已修改，是否保存？");
    expectNoBoxes();
    expectShown(target);
  }

  // Edits one to three fields through their controls, then saves them.
  void update() {
    ensureRows(1);
    static const char* const texts[] = {"新书名",       "O'Brien", "C:\\dir\\",   "誠品书店",
                                        "表\\n",        "a\"b;--", "纯_度100%",   "一二三 456",
                                        "x' or '1'='1", "誠'",     "中文，标点。"};
    static const char* const lineBoxes[] = {"编辑框2", "编辑框3",  "编辑框4",  "编辑框5",
                                            "编辑框9", "编辑框10", "编辑框13", "编辑框14"};
    const int edits = 1 + pick(3);
    for (int e = 0; e < edits; ++e) {
      switch (pick(7)) {
        case 0:
        case 1: {
          const char* box = lineBoxes[pick(8)];
          const char* text = texts[pick(11)];
          op::typeOver(box, text);
          shown[box] = g(text);
          break;
        }
        case 2: {
          const char* text = texts[pick(11)];
          op::typeAtEnd("编辑框7", text);
          shown["编辑框7"] += g(text);
          break;
        }
        case 3: {
          const std::string isbn =
              "978-7-" + std::to_string(pick(100000)) + "-" + std::to_string(pick(10));
          op::typeOver("编辑框6", isbn.c_str());
          shown["编辑框6"] = Text::ascii(isbn);
          break;
        }
        case 4: {  // a main class, which fills the subclass list and shows its first item
          const auto& table = classificationTable();
          const int k = pick(static_cast<int>(table.size()));
          op::pick("组合框1", k, pickHow());
          subclasses = table[k].subclasses;
          shown["组合框1"] = table[k].mainClass;
          shown["组合框2"] = subclasses[0];
          break;
        }
        case 5:
          if (!subclasses.empty()) {
            const int k = pick(static_cast<int>(subclasses.size()));
            op::pick("组合框2", k, pickHow());
            shown["组合框2"] = subclasses[k];
          }
          break;
        case 6: {
          static const char* const states[] = {"复核中", "已审核", "待定'", "退回\\"};
          const char* state = states[pick(4)];
          op::typeOver("组合框3", state);
          shown["组合框3"] = g(state);
          break;
        }
      }
    }
    // One edit that always changes something: an update with nothing changed sends nothing.
    op::typeAtEnd("编辑框7", "!");
    shown["编辑框7"] += "!"_gbk;
    expectNoBoxes();
    for (const ShownControl& d : shownControls()) {
      if (d.updated) {
        ASSERT_EQ(desk.window.controlText(d.control), shown[d.control]) << d.control;
      }
    }

    // A state typed over the one shown is saved as a stamp: its date is the time of the save.
    bool stamped = false;
    for (const Row& row : loaded)
      if (row[DidColumn] == shown["编辑框12"].bytes())
        stamped = shown["组合框3"].bytes() != row[AuditStateColumn].value_or("");
    const Text stamp = stampOf(clock);

    op::click("按钮2");
    expectOneBox("更新成功");
    ++changes;
    if (stamped) {
      ++typedStamps;
      ASSERT_EQ(desk.window.controlText("编辑框17"), stamp);
      shown["编辑框17"] = stamp;
    }
    // The grid row now shows what was written, as the record will when shown again.
    for (Row& row : loaded)
      if (row[DidColumn] == shown["编辑框12"].bytes()) {
        for (const ShownControl& d : shownControls())
          if (d.updated && shown[d.control].bytes() != row[d.column].value_or(""))
            row[d.column] = shown[d.control].bytes();
        if (stamped) row[AuditDateColumn] = stamp.bytes();
      }
    // A record deleted while its details stayed on show is matched by nothing.
    auto it = model.find(std::stoi(shown["编辑框12"].bytes()));
    if (it == model.end()) return;
    if (stamped) it->second[AuditDateColumn] = stamp.bytes();
    // Only the fields that differ from what was shown are written; the rest, NULL
    // included, stay as stored.
    for (const ShownControl& d : shownControls())
      if (d.updated && shown[d.control].bytes() != it->second[d.column].value_or(""))
        it->second[d.column] = shown[d.control].bytes();
  }

  void auditPick() {
    ensureRows(1);
    const int item = pick(6);
    clock.second = (clock.second + 1) % 60;
    if (clock.second == 0) clock.minute = (clock.minute + 1) % 60;
    if (clock.second == 0 && clock.minute == 0) ++clock.hour;
    op::pick("组合框3", item, pickHow());
    expectNoBoxes();
    ++changes;
    const Text stamp = stampOf(clock);
    ASSERT_EQ(desk.window.controlText("编辑框17"), stamp);
    shown["组合框3"] = g(kAuditItems[item]);
    shown["编辑框17"] = stamp;
    for (Row& row : loaded)
      if (row[DidColumn] == shown["编辑框12"].bytes()) {
        row[AuditStateColumn] = shown["组合框3"].bytes();
        row[AuditDateColumn] = stamp.bytes();
      }
    auto it = model.find(std::stoi(shown["编辑框12"].bytes()));
    if (it == model.end()) return;
    it->second[AuditStateColumn] = shown["组合框3"].bytes();
    it->second[AuditDateColumn] = stamp.bytes();
  }

  // Deletes the shown record (or, now and then, answers No and keeps it).
  bool deleteShown() {
    ensureRows(1);
    const bool yes = pick(4) != 0;
    answers = {yes ? IdYes : IdNo};
    const int did = std::stoi(shown["编辑框12"].bytes());
    op::click("按钮3");
    expectOneBox("是否删除当前选中的内容？");
    if (!yes) return false;
    ++changes;
    ++listings;  // the delete searches again
    model.erase(did);
    expectListing(searchListing(), "search after delete");
    return true;
  }

  // The same listing before both measurements, so the window holds the same rows.
  std::size_t measureHeap() {
    search("", "", "", false);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    return heapInUse();
  }

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }

  HttpServer covers;
  std::string jpeg;
  Table model;
  std::vector<Row> loaded;            // the rows of the last listing, as they were then
  std::map<std::string, Text> shown;  // what the detail controls hold
  std::vector<Text> subclasses;       // the list of 组合框2
  std::array<Text, 3> filters;        // 编辑框1, 组合框4, 编辑框18
  int page = 0;
  LocalTime clock{};
  std::mt19937 random{20240611};
  int listings = 0, changes = 0, shows = 0;
  int typedStamps = 0;  // saves whose typed audit state went out as a stamp too
};

TEST_F(DrillTest, ScriptedSessionChangesExactlyWhatWasAskedWithFlatMemory) {
  enum Kind { Search, Page, Switch, Update, Audit, Delete };
  std::vector<Kind> plan;
  plan.insert(plan.end(), kSearches, Search);
  plan.insert(plan.end(), kPageActions, Page);
  plan.insert(plan.end(), kRowSwitches, Switch);
  plan.insert(plan.end(), kUpdates, Update);
  plan.insert(plan.end(), kAuditPicks, Audit);
  std::shuffle(plan.begin(), plan.end(), random);
  // Deletes answered Yes are counted; a No is an extra action.
  int deletes = 0;
  const std::size_t logStart = server().logMark();

  // The first search, as start-up runs it.
  search("", "未审核", "", false);
  ASSERT_FALSE(HasFailure());

  std::size_t heapAfterWarmUp = 0;
  int showsAtWarmUp = 0;
  std::uniform_int_distribution<int> deleteChance(0, static_cast<int>(plan.size()) / kDeletes);
  for (std::size_t step = 0; step < plan.size() || deletes < kDeletes; ++step) {
    if (step == kWarmUpActions) {
      expectTable(snapshotBook(), model);
      ASSERT_FALSE(HasFailure()) << "after " << step << " actions";
      heapAfterWarmUp = measureHeap();
      showsAtWarmUp = shows;
    }
    SCOPED_TRACE("action " + std::to_string(step));
    if (deletes < kDeletes && (step >= plan.size() || deleteChance(random) == 0)) {
      if (deleteShown()) ++deletes;
    }
    if (step < plan.size()) {
      switch (plan[step]) {
        case Search:
          randomSearch();
          break;
        case Page:
          pageAction();
          break;
        case Switch:
          rowSwitch();
          break;
        case Update:
          update();
          break;
        case Audit:
          auditPick();
          break;
        case Delete:
          break;
      }
    }
    if (HasFailure()) return;  // the model no longer follows the window
  }
  const std::size_t heapAtEnd = measureHeap();

  // Exactly the intended changes, every other byte as before.
  expectTable(snapshotBook(), model);
  EXPECT_EQ(model.size(), 600u - kDeletes);

  // The server received the listings and the changes and nothing else.
  int selects = 0, updates = 0, deleted = 0, kept = 0, guarded = 0;
  for (const std::string& q : server().queriesSince(logStart)) {
    if (q == "START TRANSACTION" || q == "COMMIT")
      ++guarded;  // each change's transaction: begun, and committed
    else if (q.rfind("select ", 0) == 0 && q.size() > 11 &&
             q.compare(q.size() - 11, 11, " for update") == 0)
      ++guarded;  // the locked read of the fields a change writes
    else if (q.rfind("select * from book where ISBN like '%", 0) == 0)
      ++selects;
    else if (q.rfind("select * from book where Did= '", 0) == 0)
      ++kept;  // the copy of a record read before its delete
    else if (q.rfind("update book set ", 0) == 0)
      ++updates;
    else if (q.rfind("DELETE FROM book where Did= '", 0) == 0)
      ++deleted;
    else
      ADD_FAILURE() << "unexpected statement: " << q.substr(0, 200);
  }
  EXPECT_EQ(selects, listings);
  // A save with a typed audit state sends its UPDATE and the stamp, in one transaction.
  EXPECT_EQ(updates, kUpdates + kAuditPicks + typedStamps);
  EXPECT_EQ(guarded, 3 * (kUpdates + kAuditPicks));
  EXPECT_EQ(deleted, kDeletes);
  EXPECT_EQ(kept, kDeletes);
  EXPECT_EQ(changes, kUpdates + kAuditPicks + kDeletes);
  EXPECT_GT(covers.requestCount(), 0u);  // real pictures were fetched and shown on the way

  const long growth = static_cast<long>(heapAtEnd) - static_cast<long>(heapAfterWarmUp);
  std::printf("%d listings, %d updates, %d deletes, %d records shown after the warm-up\n", listings,
              updates, deleted, shows - showsAtWarmUp);
  std::printf("heap in use: %zu bytes after the warm-up, %zu at the end (%+ld)\n", heapAfterWarmUp,
              heapAtEnd, growth);
  EXPECT_LT(growth, static_cast<long>(kHeapGrowthBound));
}

}  // namespace
