// The journal of deleted records on disk: written and synced before the DELETE, private to the
// operator, replayable by the mariadb client alone, and outliving a process killed right after
// its delete.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTest>
#include <algorithm>
#include <fstream>
#include <functional>

#include "app/settings.h"
#include "browser/search.h"
#include "core/db/db.h"
#include "core/journal/journal.h"
#include "core/statements/change_statements.h"
#include "editor/restore.h"
#include "support/killed_child.h"
#include "support/operator_driver.h"
#include "support/record_fixture.h"
#include "support/test_server.h"
#include "toolkit/toolkit.h"

namespace {

// A record a careless journal would change: a zero byte with text after it, a backslash trail
// byte next to quotes, a literal \0, NULLs and an empty text.
Record awkwardRecord(int did) {
  Record r = sampleRecord(did);
  r[IntroductionColumn] = "A\0"_gbk + Text::fromGbk(std::string(1001, 'z'));
  r[BookNameColumn] = g("誠品") + "'\\0\\"_gbk;
  r[PasswordColumn] = ""_gbk;
  return r;
}

void insertAwkward(int did) {
  insertRecord(awkwardRecord(did));
  ASSERT_TRUE(testServer().exec("UPDATE book SET Translation = NULL, Cover = NULL WHERE Did = " +
                                std::to_string(did)));
}

std::string hexRow(int did) {
  std::string sql = "SELECT CONCAT_WS('|'";
  for (const RecordColumnName& c : kRowLayout)
    sql += std::string(",IFNULL(HEX(") + c.sql + "),'NULL')";
  return testServer().value(sql + ") FROM book WHERE Did = " + std::to_string(did));
}

// Every column as the server digests its bytes (NULL as NULL), and the introduction's length:
// a large record compared without carrying it to the test.
std::string digestRow(int did) {
  std::string sql = "SELECT CONCAT_WS('|'";
  for (const RecordColumnName& c : kRowLayout)
    sql += std::string(",IFNULL(SHA2(CAST(") + c.sql + " AS BINARY), 256),'NULL')";
  return testServer().value(sql +
                            ",LENGTH(Introduction)) FROM book WHERE Did = " + std::to_string(did));
}

StoredRecord stored(const Record& r) {
  StoredRecord s;
  for (int c = 0; c < kRecordColumnCount; ++c) s[c] = r[c];
  return s;
}

int modeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// The mariadb client, as the operator would run it, on the test server's socket.
int replayWithClient(const std::string& file, const std::string& sqlMode = "") {
  const char* user = std::getenv("USER");
  std::string cmd = "mariadb --socket=" + testServer().dir() + "/sock -u " +
                    (geteuid() == 0 ? std::string("root") : std::string(user ? user : "")) +
                    (sqlMode.empty() ? "" : " --init-command=\"SET sql_mode='" + sqlMode + "'\"") +
                    " " + BOOKAUDIT_DB_NAME + " < '" + file + "' 2>&1";
  int status = 0;
  runCommand(cmd, &status);
  return status;
}

class JournalTest : public AppTest {
 protected:
  void deleteShown() {
    answers = {IdYes};
    op::gridKey(Qt::Key_Delete);
    boxes.clear();
  }
};

TEST_F(JournalTest, AnEntryIsPrivateWrittenBeforeTheDeleteAndReplayableByTheClient) {
  insertAwkward(7);
  const std::string before = hexRow(7);
  runSearch(desk);
  ASSERT_EQ(desk.window.controlText("编辑框12"), "7"_gbk);

  deleteShown();
  ASSERT_TRUE(hexRow(7).empty());
  const auto entries = journalEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(modeOf(journalFolder()), 0700);
  EXPECT_EQ(modeOf(entries[0].path), 0600);
  const std::string text = readFile(entries[0].path);
  EXPECT_NE(text.find("INSERT INTO book (Auditing,Did,"), std::string::npos);
  EXPECT_EQ(text.find('\''), text.find("''"));  // no quoted text but the empty one
  for (unsigned char c : text) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << int(c);

  // Under every sql_mode that changes how quoted text is read, the client alone puts it back.
  for (const char* mode : {"", "NO_BACKSLASH_ESCAPES", "ANSI_QUOTES,NO_BACKSLASH_ESCAPES"}) {
    SCOPED_TRACE(mode);
    ASSERT_TRUE(server().exec("DELETE FROM book WHERE Did = 7"));
    EXPECT_EQ(replayWithClient(entries[0].path, mode), 0);
    EXPECT_EQ(hexRow(7), before);
  }
}

TEST_F(JournalTest, ARestoreUnderNoBackslashEscapesKeepsEveryByte) {
  insertAwkward(8);
  const std::string before = hexRow(8);
  runSearch(desk);
  deleteShown();
  ASSERT_TRUE(hexRow(8).empty());
  ASSERT_TRUE(
      dbExecute(desk.db, desk.DbHandle, "SET SESSION sql_mode = 'NO_BACKSLASH_ESCAPES'"_gbk));
  answers = {IdYes};
  op::press(Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier);
  dbExecute(desk.db, desk.DbHandle, "SET SESSION sql_mode = DEFAULT"_gbk);
  EXPECT_EQ(hexRow(8), before);
}

// A process deletes a record and is killed with SIGKILL the moment its DELETE has run; a
// process that never saw the record restores it from the journal, byte for byte.
TEST_F(JournalTest, ADeleteFollowedByKillIsRestoredByAnotherProcess) {
  insertAwkward(9);
  const std::string before = hexRow(9);
  // The deleting process: its own connection, the program's own delete path without the
  // window (the snapshot, the journal, the DELETE); then it waits to be killed.
  ASSERT_TRUE(workThenKill([this] {
    // The child has this thread alone: the desk's worker stayed with the parent.
    dbSetRoute(desk.db, nullptr);
    desk.DbHandle = dbConnect(desk.db, BOOKAUDIT_DB_HOST ""_gbk, BOOKAUDIT_DB_USER ""_gbk,
                              BOOKAUDIT_DB_PASSWORD ""_gbk, BOOKAUDIT_DB_NAME ""_gbk);
    std::vector<DeletedRecord> rows;
    std::vector<std::string> paths;
    return desk.DbHandle && readSnapshot(desk, "9"_gbk, rows) &&
           journalDeleted(rows, "2026-12-13 4:0:0"_gbk, paths) &&
           dbExecute(desk.db, desk.DbHandle, "DELETE FROM book where Did= '9'"_gbk);
  }));
  ASSERT_TRUE(hexRow(9).empty());

  answers = {IdYes};
  op::showWindow();
  op::press(Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier);
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes[0].text.rfind(g("是否恢复记录 9《") + awkwardRecord(9)[BookNameColumn] +
                                    g("》（删除于 2026-12-13 4:0:0）？"),
                                0),
            0u);
  EXPECT_EQ(hexRow(9), before);
  const auto entries = journalEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].restored);
}

// A 9,000,000-byte introduction, on a server with the default max_allowed_packet (16 MiB):
// its one INSERT would be 18 MB of hex. The entry is split into statements of at most 4 MiB in
// one transaction, which the program and the mariadb client (16 MiB by default as well) both
// replay byte for byte. The text repeats 9 bytes, so pieces cut at the limits would end inside
// a character (D5 5C at 1 MiB, C6 B7 at 64 KiB), which a gbk column refuses.
TEST_F(JournalTest, ARecordTooLargeForOneStatementIsSplitAndRestoredByteForByte) {
  insertRecord(sampleRecord(11));
  ASSERT_TRUE(server().exec(
      "UPDATE book SET Introduction = REPEAT(0x78275CD55C00C6B77A, 1000000) WHERE Did = 11"));
  const std::string before = digestRow(11);
  ASSERT_NE(before.find("|9000000"), std::string::npos) << before;
  // The test server allows more; the sessions made from here on get the default.
  struct Back {
    std::string was = testServer().value("SELECT @@GLOBAL.max_allowed_packet");
    ~Back() { testServer().exec("SET GLOBAL max_allowed_packet = " + was); }
  } back;
  ASSERT_TRUE(server().exec("SET GLOBAL max_allowed_packet = 16777216"));
  connectDb();  // a session under the new limit
  ASSERT_NE(desk.DbHandle, 0);
  runSearch(desk);
  ASSERT_EQ(desk.window.controlText("编辑框12"), "11"_gbk);

  deleteShown();
  ASSERT_TRUE(digestRow(11).empty());
  const auto entries = journalEntries();
  ASSERT_EQ(entries.size(), 1u);
  const std::string text = readFile(entries[0].path);
  EXPECT_NE(text.find("\nSTART TRANSACTION;\nINSERT INTO book (Auditing,Did,"), std::string::npos);
  EXPECT_EQ(text.compare(text.size() - 9, 9, "\nCOMMIT;\n"), 0);
  const std::string append = "UPDATE book SET Introduction = CONCAT(Introduction, 0x";
  std::size_t longest = 0, updates = 0;
  for (std::size_t from = 0; from < text.size();) {
    const std::size_t end = text.find('\n', from);
    longest = std::max(longest, end - from);
    updates += text.compare(from, append.size(), append) == 0;
    from = end + 1;
  }
  EXPECT_LE(longest, kJournalStatementLimit);
  EXPECT_EQ(updates, 9u);

  answers = {IdYes};
  op::press(Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier);
  ASSERT_EQ(boxes.size(), 1u) << boxes.back().text;
  EXPECT_EQ(digestRow(11), before);

  ASSERT_TRUE(server().exec("DELETE FROM book WHERE Did = 11"));
  EXPECT_EQ(replayWithClient(entries[0].path), 0);
  EXPECT_EQ(digestRow(11), before);
}

// Files that are no whole entry (cut short, a line that does not parse, a split entry without
// its COMMIT) are named in one message; the good entries are still offered, and "nothing to
// restore" is said only when nothing is damaged either.
TEST_F(JournalTest, DamagedEntriesAreNamedAndTheGoodOnesStillOffered) {
  Record big = sampleRecord(24);
  big[IntroductionColumn] = Text::fromGbk(std::string(std::size_t{3} << 20, 'i'));
  std::vector<std::string> files, paths;
  for (const Record& r : {sampleRecord(21), sampleRecord(22), sampleRecord(23), big}) {
    ASSERT_TRUE(journalDeleted({stored(r)}, "2026-12-13 1:0:0"_gbk, paths));
    files.push_back(paths.at(0));
  }
  const auto rewrite = [](const std::string& path, const std::function<void(std::string&)>& f) {
    std::string text = readFile(path);
    f(text);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  };
  rewrite(files[1], [](std::string& t) { t.resize(t.size() - 40); });
  rewrite(files[2], [](std::string& t) { t.replace(t.find(",0x"), 3, ",0y"); });
  rewrite(files[3], [](std::string& t) {
    ASSERT_EQ(t.compare(t.size() - 9, 9, "\nCOMMIT;\n"), 0);
    t.resize(t.size() - 8);
  });
  EXPECT_EQ(deletedRecordCount(), 1u);

  Text damaged = g("删除日志中以下文件已损坏，无法从中恢复记录：");
  for (int i : {3, 2, 1}) damaged += "\n"_gbk + Text::fromGbk(files[i]);
  answers = {IdOk, IdYes};
  op::press(Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, damaged);
  EXPECT_EQ(boxes[1].text.rfind(g("是否恢复记录 21《"), 0), 0u);
  EXPECT_TRUE(recordExists("21"));

  boxes.clear();
  op::press(Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, damaged);
}

// No journal, no delete: a folder that cannot be made leaves the record where it is.
TEST_F(JournalTest, ADeleteThatCannotBeJournaledIsNotSent) {
  insertRecord(sampleRecord(10));
  runSearch(desk);
  const std::string blocker = std::string(std::getenv("XDG_DATA_HOME")) + "/bookaudit";
  { std::ofstream(blocker) << "a file where the folder should be"; }
  answers = {IdYes};
  const std::size_t mark = server().logMark();
  op::gridKey(Qt::Key_Delete);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text.rfind(g("删除失败：无法写入删除日志"), 0), 0u);
  for (const std::string& q : server().queriesSince(mark))
    EXPECT_EQ(q.find("DELETE"), std::string::npos) << q;
  EXPECT_TRUE(recordExists("10"));
}

}  // namespace
