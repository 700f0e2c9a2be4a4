// Deleted records put back with Ctrl+Alt+Z on the real window, checked column by column with
// the server's HEX(). Built twice: on a gbk server, and on a latin1 legacy server whose `book`
// keeps GBK and latin1 bytes in latin1 columns.
#include <mysql.h>
#include <unistd.h>

#include <QTest>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/settings.h"
#include "browser/grid.h"
#include "core/db/db.h"
#include "core/journal/journal.h"
#include "editor/restore.h"
#include "support/gbk_bytes.h"
#include "support/operator_driver.h"
#include "support/record_fixture.h"
#include "toolkit/toolkit.h"

namespace {

const bool kLatin1 = std::string(BOOKAUDIT_TEST_DB) == "latin1";

// The search the window starts with, as the restore and the delete run it.
const char* const kStartSearch =
    "select * from book where ISBN like '%%' and Auditing like '%未审核%'and Did like '%%' "
    "ORDER BY  Did DESC LIMIT 0 , 100";

DeletedRecord fromRecord(const Record& r) {
  DeletedRecord d;
  for (int c = 0; c < 16; ++c) d[c] = r[c];
  return d;
}

struct Case {
  const char* name;
  DeletedRecord record;
};

// Records whose bytes a careless restore would change.
std::vector<Case> cases() {
  std::vector<Case> all;
  all.push_back({"plain", fromRecord(sampleRecord(101))});

  DeletedRecord quoted = fromRecord(sampleRecord(102));
  quoted[BookNameColumn] = g("誠品書店") + "'\\"_gbk;  // D5 5C: the second byte is a backslash
  quoted[AuthorColumn] = "\xB1\x5C'\\\\''\""_gbk;
  quoted[PasswordColumn] = "\\"_gbk;
  quoted[DownloadColumn] = "http://x/\\0%_"_gbk;
  all.push_back({"0x5C trail bytes, quotes and backslashes", quoted});

  DeletedRecord longText = fromRecord(sampleRecord(103));
  Text introduction;
  while (introduction.size() < 4096)
    introduction += g("第一行：'誠'\\表%") + "\r\n"_gbk + g("第二行") + "\n"_gbk;
  longText[IntroductionColumn] = introduction;
  all.push_back({"a 4 KB introduction", longText});

  DeletedRecord nulls = fromRecord(sampleRecord(104));
  for (int c : {TranslatorColumn, PublishTimeColumn, PublisherColumn, IsbnColumn, CoverColumn,
                MainClassColumn, SubclassColumn, AuditDateColumn})
    nulls[c].reset();
  nulls[QqColumn] = ""_gbk;  // an empty text next to the NULLs
  all.push_back({"NULLs and an empty text", nulls});

  DeletedRecord zero = fromRecord(sampleRecord(105));
  zero[IntroductionColumn] = "before\0after\0"_gbk;
  all.push_back({"zero bytes", zero});

  if (kLatin1) {
    DeletedRecord legacy = fromRecord(sampleRecord(106));
    legacy[BookNameColumn] = "Caf\xE9 \xA9 \xFF\x5C'\xE9"_gbk;
    legacy[AuthorColumn] = "\x80\x81\x8D\x8F\x90\x9D\xA0"_gbk;
    all.push_back({"latin1 bytes", legacy});
  }
  return all;
}

// Inserted as they are: hex literals carry any bytes, NULL stays NULL.
void insertRaw(const DeletedRecord& r) {
  std::string sql = "INSERT INTO book (";
  for (int c = 0; c < 16; ++c)
    sql += std::string(c ? "," : "") + sqlColumnName(static_cast<RecordColumn>(c));
  sql += ") VALUES (";
  for (int c = 0; c < 16; ++c)
    sql += std::string(c ? "," : "") + (!r[c]            ? "NULL"
                                        : c == DidColumn ? r[c]->bytes()
                                                         : hexLiteral(*r[c]));
  ASSERT_TRUE(testServer().exec(sql + ")")) << sql.substr(0, 300);
}

// The stored row as the server spells it: HEX() of every column, NULL as nullopt.
std::vector<TestServer::Row> hexRow(const Text& did) {
  std::string sql = "SELECT ";
  for (int c = 0; c < 16; ++c)
    sql += std::string(c ? "," : "") + "HEX(" + sqlColumnName(static_cast<RecordColumn>(c)) + ")";
  return testServer().rows(sql + " FROM book WHERE Did = " + did.bytes());
}

void showInGrid(Desk& desk, const std::vector<DeletedRecord>& records, int current) {
  std::vector<Record> shown;
  for (const DeletedRecord& d : records) {
    Record r;
    for (int c = 0; c < 16; ++c) r[c] = d[c].value_or(""_gbk);
    shown.push_back(r);
  }
  ::showInGrid(desk, shown, current);
}

// A transaction on a connection of the test's own, whose locks last until it ends or the
// server dies. Not the root connection: killHard closes that first, which ends its
// transaction and lets the waiting INSERT through before the kill.
class LockHolder {
 public:
  LockHolder() : m_(mysql_init(nullptr)) {
    const std::string socket = testServer().dir() + "/sock";
    if (!mysql_real_connect(m_, "localhost", geteuid() == 0 ? "root" : std::getenv("USER"), nullptr,
                            BOOKAUDIT_DB_NAME, 0, socket.c_str(), 0))
      ADD_FAILURE() << "lock holder: " << mysql_error(m_);
  }
  ~LockHolder() { mysql_close(m_); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  // Locks the gap where a record under `did` would go: an INSERT of it waits.
  bool lockGapOf(const Text& did) {
    return exec("START TRANSACTION") &&
           exec("SELECT Did FROM book WHERE Did = " + did.bytes() + " FOR UPDATE");
  }
  bool rollback() { return exec("ROLLBACK"); }

 private:
  bool exec(const std::string& sql) {
    const bool ok = mysql_real_query(m_, sql.data(), sql.size()) == 0;
    if (!ok) ADD_FAILURE() << sql << ": " << mysql_error(m_);
    if (MYSQL_RES* r = mysql_store_result(m_)) mysql_free_result(r);
    return ok;
  }
  MYSQL* m_;
};

void pressRestore() {
  op::press(Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier);
}

class RestoreTest : public AppTest {
 protected:
  // The legacy table is latin1 before the first connection: the session follows the table.
  static void SetUpTestSuite() {
    if (kLatin1) {
      ASSERT_TRUE(testServer().exec("ALTER TABLE book CONVERT TO CHARACTER SET latin1"));
    }
  }
  // Deletes the shown record with the grid's Delete key, answering Yes.
  void deleteShown() {
    answers = {IdYes};
    op::gridKey(Qt::Key_Delete);
    ASSERT_EQ(boxes.size(), 1u) << (boxes.size() > 1 ? boxes[1].text : Text());
    boxes.clear();
  }

  // Ctrl+Alt+Z, its boxes answered in turn by `given`; the texts of the boxes shown, each
  // question about a record up to the time of its delete.
  std::vector<Text> restore(std::deque<int> given = {IdYes}) {
    answers = std::move(given);
    boxes.clear();
    pressRestore();
    std::vector<Text> texts;
    for (const Box& b : boxes) {
      const std::size_t when = b.text.find(g("（删除于 "));
      EXPECT_EQ(b.buttons, when == Text::npos ? b.buttons : MbYesNoCancel);
      texts.push_back(b.text.substr(0, when));
    }
    boxes.clear();
    return texts;
  }
  std::vector<Text> restore(int answer) { return restore(std::deque<int>{answer}); }

  static Text question(const DeletedRecord& r) {
    return g("是否恢复记录 ") + *r[DidColumn] + g("《") + r[BookNameColumn].value_or(Text()) +
           g("》");
  }
};

// However many records were deleted, Ctrl+Alt+Z puts back the newest 50 of them, newest first,
// and then says there is nothing left; the older ones are gone for good.
TEST_F(RestoreTest, EveryJournaledDeleteIsOfferedNewestFirst) {
  std::vector<DeletedRecord> deleted;
  std::vector<std::string> paths;
  for (int did = 1; did <= 60; ++did) {
    deleted.push_back(fromRecord(sampleRecord(did)));
    // One delete after the other, as the window runs them.
    ASSERT_TRUE(journalDeleted({deleted.back()}, "2026-01-01 0:0:0"_gbk, paths));
  }
  EXPECT_EQ(deletedRecordCount(), 60u);
  for (int i = 0; i < 60; ++i) {
    const DeletedRecord& expected = deleted[59 - i];
    ASSERT_EQ(restore(), std::vector<Text>{question(expected)}) << "restore " << i + 1;
    ASSERT_TRUE(recordExists(*expected[DidColumn]));
  }
  EXPECT_EQ(restore(), std::vector<Text>{g("没有可恢复的记录")});
  // Restored entries stay in the journal, marked.
  EXPECT_EQ(journalEntries().size(), 60u);
  EXPECT_EQ(deletedRecordCount(), 0u);
}

TEST_F(RestoreTest, ARestoredRecordIsTheDeletedOneByteForByte) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    server().resetBook();
    // A newer record is listed above it, so the restored one is not the first row.
    DeletedRecord newer = fromRecord(sampleRecord(900));
    insertRaw(newer);
    insertRaw(c.record);
    const Text did = *c.record[DidColumn];
    const auto before = hexRow(did);
    ASSERT_EQ(before.size(), 1u);
    showInGrid(desk, {newer, c.record}, 1);

    std::size_t mark = server().logMark();
    deleteShown();
    EXPECT_EQ(
        server().queriesSince(mark),
        (std::vector<std::string>{("select * from book where Did= '"_gbk + did + "'"_gbk).bytes(),
                                  ("DELETE FROM book where Did= '"_gbk + did + "'"_gbk).bytes(),
                                  g(kStartSearch).bytes()}));
    ASSERT_TRUE(hexRow(did).empty());

    mark = server().logMark();
    EXPECT_EQ(restore(), std::vector<Text>{question(c.record)});
    EXPECT_EQ(hexRow(did), before);
    EXPECT_EQ(hexRow("900"_gbk).size(), 1u);
    const auto sent = server().queriesSince(mark);
    ASSERT_EQ(sent.size(), 3u);
    // The record under its Did is read whole first: one identical to it is already back.
    EXPECT_EQ(sent[0], ("select * from book where Did= '"_gbk + did + "'"_gbk).bytes());
    EXPECT_EQ(sent[1].rfind("INSERT INTO book (Auditing,Did,", 0), 0u);
    EXPECT_EQ(sent[2], g(kStartSearch).bytes());
    // Made the current row when the search lists it; a NULL ISBN matches no LIKE, and then
    // the first row stays the current one.
    const bool listed = c.record[IsbnColumn].has_value();
    EXPECT_EQ(desk.window.controlText("编辑框12"), listed ? did : "900"_gbk);
    EXPECT_EQ(desk.window.gridCurrentRow(kGrid), listed ? 1 : 0);
    EXPECT_EQ(desk.window.gridRowCount(kGrid), listed ? 2 : 1);

    EXPECT_EQ(restore(), std::vector<Text>{g("没有可恢复的记录")});
  }
}

TEST_F(RestoreTest, SeveralDeletesAreRestoredNewestFirst) {
  std::vector<DeletedRecord> records;
  for (const Case& c : cases()) {
    records.push_back(c.record);
    insertRaw(c.record);
  }
  // Deleted in table order, each shown first.
  for (const DeletedRecord& r : records) {
    showInGrid(desk, {r}, 0);
    deleteShown();
  }
  EXPECT_EQ(server().value("SELECT COUNT(*) FROM book"), "0");

  // 否 goes on to the next older record, 取消 stops; neither restores anything, and the next
  // time the newest is offered first again.
  EXPECT_EQ(restore({IdNo, IdCancel}),
            (std::vector<Text>{question(records.back()), question(records[records.size() - 2])}));
  EXPECT_EQ(server().value("SELECT COUNT(*) FROM book"), "0");

  // The key is pressed from each kind of control in turn; none keeps it for itself (the
  // multi-line box would take Ctrl+Z as its own undo).
  const char* const focus[] = {"编辑框7", "编辑框2", "组合框1", op::kMainGrid};
  std::size_t n = 0;
  for (auto r = records.rbegin(); r != records.rend(); ++r) {
    const char* control = focus[n++ % 4];
    SCOPED_TRACE(control);
    if (control == op::kMainGrid)
      op::clickGridRow(0);
    else
      op::click(control);
    EXPECT_EQ(restore(), std::vector<Text>{question(*r)});
    EXPECT_EQ(hexRow(*(*r)[DidColumn]).size(), 1u);
  }
  EXPECT_EQ(server().value("SELECT COUNT(*) FROM book"), std::to_string(records.size()));
  EXPECT_EQ(restore(), std::vector<Text>{g("没有可恢复的记录")});
}

// Another insert took the Did meanwhile: it is never overwritten. Asked, the operator may
// restore under a new Did; otherwise the entry stays until its Did is free again.
TEST_F(RestoreTest, ATakenDidIsNotOverwritten) {
  const DeletedRecord r = cases()[1].record;
  insertRaw(r);
  const auto before = hexRow(*r[DidColumn]);
  showInGrid(desk, {r}, 0);
  deleteShown();

  DeletedRecord other = fromRecord(sampleRecord(102));
  other[BookNameColumn] = g("后来的书");
  insertRaw(other);
  const auto occupant = hexRow(*r[DidColumn]);
  const std::size_t mark = server().logMark();
  const Text taken = g("序号 102 已被另一条记录占用，不会覆盖它。是否以新序号恢复？");
  EXPECT_EQ(restore({IdYes, IdNo}), (std::vector<Text>{question(r), taken}));
  EXPECT_EQ(server().queriesSince(mark),
            std::vector<std::string>{"select * from book where Did= '102'"});
  EXPECT_EQ(hexRow(*r[DidColumn]), occupant);
  EXPECT_EQ(deletedRecordCount(), 1u);

  // Agreed to, it goes in under a new Did, every other column as it was.
  EXPECT_EQ(restore({IdYes, IdYes}), (std::vector<Text>{question(r), taken}));
  EXPECT_EQ(hexRow(*r[DidColumn]), occupant);
  const std::string newDid = server().value("SELECT MAX(Did) FROM book");
  ASSERT_NE(newDid, "102");
  auto restored = hexRow(Text::fromGbk(newDid));
  ASSERT_EQ(restored.size(), 1u);
  restored[0][DidColumn] = before[0][DidColumn];
  EXPECT_EQ(restored, before);
  EXPECT_EQ(deletedRecordCount(), 0u);
  EXPECT_EQ(restore(), std::vector<Text>{g("没有可恢复的记录")});
}

TEST_F(RestoreTest, ARestoreAfterTheServerRestartedReconnects) {
  const DeletedRecord r = cases()[2].record;
  insertRaw(r);
  const auto before = hexRow(*r[DidColumn]);
  showInGrid(desk, {r}, 0);
  deleteShown();
  ASSERT_TRUE(server().restart());
  EXPECT_EQ(restore(), std::vector<Text>{question(r)});
  EXPECT_EQ(hexRow(*r[DidColumn]), before);
}

// The INSERT is refused (a trigger): the operator is told, and the record is still kept.
TEST_F(RestoreTest, ARefusedRestoreIsReportedAndCanBeTriedAgain) {
  const DeletedRecord r = cases()[0].record;
  insertRaw(r);
  showInGrid(desk, {r}, 0);
  deleteShown();
  ASSERT_TRUE(
      server().exec("CREATE TRIGGER book_closed BEFORE INSERT ON book FOR EACH ROW "
                    "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'closed'"));
  EXPECT_EQ(restore(), (std::vector<Text>{question(r), g("恢复失败")}));
  ASSERT_TRUE(server().exec("DROP TRIGGER book_closed"));
  EXPECT_TRUE(hexRow(*r[DidColumn]).empty());
  EXPECT_EQ(restore(), std::vector<Text>{question(r)});
  EXPECT_EQ(hexRow(*r[DidColumn]).size(), 1u);
}

// The INSERT waits on a gap lock a second connection holds where the record would go. The
// server ends the wait with its error: the operator is told it failed, nothing runs once the
// lock is gone, and the entry is offered again and put back once.
TEST_F(RestoreTest, ARestoreThatWaitsOnALockFailsAndNeverRunsLater) {
  const DeletedRecord r = cases()[0].record;
  const Text did = *r[DidColumn];
  insertRaw(r);
  const auto before = hexRow(did);
  showInGrid(desk, {r}, 0);
  deleteShown();
  // The wait ends after 1 s instead of the session's 10: the same refusal, sooner.
  ASSERT_TRUE(dbExecute(desk.db, desk.DbHandle, "SET SESSION innodb_lock_wait_timeout = 1"_gbk));
  LockHolder holder;
  ASSERT_TRUE(holder.lockGapOf(did));
  EXPECT_EQ(restore(), (std::vector<Text>{question(r), g("恢复失败")}));
  ASSERT_TRUE(holder.rollback());
  EXPECT_EQ(server().value("SELECT COUNT(*) FROM information_schema.PROCESSLIST "
                           "WHERE INFO LIKE 'INSERT INTO book%'"),
            "0");
  EXPECT_TRUE(hexRow(did).empty());
  EXPECT_EQ(deletedRecordCount(), 1u);
  EXPECT_EQ(restore(), std::vector<Text>{question(r)});
  EXPECT_EQ(hexRow(did), before);
}

// The server dies while the INSERT waits: its reply never comes. The operator is told the
// outcome is not known (not that it failed), the entry stays, and the next Ctrl+Alt+Z looks
// at the table first and puts it back once.
TEST_F(RestoreTest, ARestoreWhoseReplyIsLostIsToldAsUnknown) {
  const DeletedRecord r = cases()[0].record;
  const Text did = *r[DidColumn];
  insertRaw(r);
  const auto before = hexRow(did);
  showInGrid(desk, {r}, 0);
  deleteShown();
  LockHolder holder;
  ASSERT_TRUE(holder.lockGapOf(did));
  std::atomic<bool> done{false};
  // Killed once the INSERT reached the server; the lock outlives it, so it cannot have run.
  std::thread crash([&done] {
    while (!done) {
      if (testServer().value("SELECT COUNT(*) FROM information_schema.PROCESSLIST "
                             "WHERE INFO LIKE 'INSERT INTO book%'") != "0") {
        testServer().killHard();
        return;
      }
      usleep(10000);
    }
  });
  const std::vector<Text> told = restore();
  done = true;
  crash.join();
  ASSERT_TRUE(server().start());
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0], question(r));
  EXPECT_EQ(told[1].rfind(g("恢复结果未知：记录 ") + did, 0), 0u) << told[1];
  EXPECT_TRUE(hexRow(did).empty());
  EXPECT_EQ(deletedRecordCount(), 1u);
  EXPECT_EQ(restore(), std::vector<Text>{question(r)});
  EXPECT_EQ(hexRow(did), before);
  EXPECT_EQ(restore(), std::vector<Text>{g("没有可恢复的记录")});
}

// A restore that ran but whose entry was never marked (the process died between the commit
// and the mark, or the reply was lost): the next Ctrl+Alt+Z finds the record back, marks the
// entry and offers nothing; no second copy. Under a new Did too, where it is looked for under
// the Did noted before the commit.
TEST_F(RestoreTest, ARestoreThatRanButWasNotMarkedIsNotRepeated) {
  for (const bool newDid : {false, true}) {
    SCOPED_TRACE(newDid ? "under a new Did" : "under its own Did");
    server().resetBook();
    const DeletedRecord r = cases()[1].record;
    insertRaw(r);
    showInGrid(desk, {r}, 0);
    deleteShown();
    if (newDid) insertRaw(fromRecord(sampleRecord(102)));
    ASSERT_EQ(restore(newDid ? std::deque<int>{IdYes, IdYes} : std::deque<int>{IdYes}).size(),
              newDid ? 2u : 1u);
    const std::string count = server().value("SELECT COUNT(*) FROM book");
    ASSERT_EQ(count, newDid ? "2" : "1");

    const std::string path = journalEntries().front().path;
    std::string text = readFile(path);
    const std::size_t mark = text.find("-- restored at: ");
    ASSERT_NE(mark, std::string::npos);
    text.erase(mark);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    ASSERT_EQ(deletedRecordCount(), 1u);

    EXPECT_EQ(restore(), std::vector<Text>{g("没有可恢复的记录")});
    EXPECT_EQ(server().value("SELECT COUNT(*) FROM book"), count);
    EXPECT_EQ(deletedRecordCount(), 0u);
  }
}

// Without a copy of the record, the record is not deleted.
TEST_F(RestoreTest, ADeleteWhoseRecordCannotBeReadSendsNoDelete) {
  const DeletedRecord r = cases()[0].record;
  insertRaw(r);
  showInGrid(desk, {r}, 0);
  const std::string user = std::string("'") + BOOKAUDIT_DB_USER + "'@'%'";
  const std::string db = std::string("`") + BOOKAUDIT_DB_NAME + "`";
  // Table privileges count from the next statement on: DELETE without SELECT.
  ASSERT_TRUE(server().exec("REVOKE ALL ON " + db + ".* FROM " + user));
  ASSERT_TRUE(server().exec("GRANT DELETE ON " + db + ".book TO " + user));
  struct Regrant {
    std::string user, db;
    ~Regrant() {
      testServer().exec("REVOKE ALL ON " + db + ".book FROM " + user);
      testServer().exec("GRANT ALL ON " + db + ".* TO " + user);
    }
  } regrant{user, db};
  // The connection's database privileges were read when it was made: a new one is needed.
  const int kept = desk.DbHandle;
  connectDb();
  ASSERT_NE(desk.DbHandle, 0);

  answers = {IdYes};
  const std::size_t mark = server().logMark();
  op::gridKey(Qt::Key_Delete);
  desk.DbHandle = kept;
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, g("删除失败"));
  for (const std::string& q : server().queriesSince(mark))
    EXPECT_EQ(q.find("DELETE"), std::string::npos) << q;
  EXPECT_EQ(hexRow(*r[DidColumn]).size(), 1u);
  EXPECT_EQ(deletedRecordCount(), 0u);
}

}  // namespace
