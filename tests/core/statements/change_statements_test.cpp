// The statements that change a record, byte for byte, from values already escaped: no window,
// no server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/statements/change_statements.h"
#include "support/gbk_bytes.h"

namespace {

// Each field a different letter, column 0 "a" to column 15 "p", so a field written under the
// wrong name, or one that should not be written, shows in the bytes.
RecordFields lettered() {
  RecordFields r;
  for (int k = 0; k < kRecordColumnCount; ++k)
    r[k] = Text::ascii(std::string(1, static_cast<char>('a' + k)));
  return r;
}

TEST(ChangeStatements, UpdateWritesEveryEditableFieldInItsOrderKeyedByDid) {
  RecordFields empty;
  RecordFields escaped = lettered();
  escaped[BookNameColumn] = "it\\'s"_gbk;
  escaped[IntroductionColumn] = "\xB1\xED\\\\\r\n"_gbk;  // 表 and an escaped backslash
  struct Case {
    const char* name;
    RecordFields record;
    Text statement;
  } cases[] = {
      {"lettered", lettered(),
       "update book set BookName = 'd',Author = 'e',PublishTime = 'g',Publishing = 'h',ISBN = "
       "'i',Introduction = 'j',Download = 'k',PassWord = 'l',Translation = 'f',QQ = "
       "'c',BigClass = 'n',SmallClass = 'o',Auditing = 'a'where Did= 'b'"_gbk},
      {"empty", empty,
       "update book set BookName = '',Author = '',PublishTime = '',Publishing = '',ISBN = "
       "'',Introduction = '',Download = '',PassWord = '',Translation = '',QQ = '',BigClass = "
       "'',SmallClass = '',Auditing = ''where Did= ''"_gbk},
      {"escaped values unchanged", escaped,
       "update book set BookName = 'it\\'s',Author = 'e',PublishTime = 'g',Publishing = "
       "'h',ISBN = 'i',Introduction = '\xB1\xED\\\\\r\n',Download = 'k',PassWord = "
       "'l',Translation = 'f',QQ = 'c',BigClass = 'n',SmallClass = 'o',Auditing = 'a'where "
       "Did= 'b'"_gbk},
  };
  for (const Case& c : cases) EXPECT_EQ(updateStatementFor(c.record), c.statement) << c.name;
}

TEST(ChangeStatements, AuditAndDeleteAreKeyedByDid) {
  // 已审核 in GBK.
  EXPECT_EQ(auditStatementFor("\xD2\xD1\xC9\xF3\xBA\xCB"_gbk, "2012-11-03 10:21:45"_gbk, "7"_gbk),
            "update book set Auditing = '\xD2\xD1\xC9\xF3\xBA\xCB',Date = '2012-11-03 "
            "10:21:45'where Did= '7'"_gbk);
  EXPECT_EQ(auditStatementFor(""_gbk, ""_gbk, ""_gbk),
            "update book set Auditing = '',Date = ''where Did= ''"_gbk);
  EXPECT_EQ(auditStatementFor("a\\'"_gbk, "b"_gbk, "1\\' or \\'1"_gbk),
            "update book set Auditing = 'a\\'',Date = 'b'where Did= '1\\' or \\'1'"_gbk);

  EXPECT_EQ(deleteStatementFor("7"_gbk), "DELETE FROM book where Did= '7'"_gbk);
  EXPECT_EQ(deleteStatementFor(""_gbk), "DELETE FROM book where Did= ''"_gbk);
  EXPECT_EQ(deleteStatementFor("1\\' or \\'1"_gbk),
            "DELETE FROM book where Did= '1\\' or \\'1'"_gbk);
}

TEST(RestoreStatements, AreBuiltFromEscapedValuesExactly) {
  EXPECT_EQ(snapshotStatementFor("12"_gbk), "select * from book where Did= '12'"_gbk);
  EXPECT_EQ(snapshotStatementFor("\\'"_gbk), "select * from book where Did= '\\''"_gbk);
  EXPECT_EQ(didTakenStatementFor("12"_gbk), "select Did from book where Did= '12'"_gbk);
  // The guarded write's read, locked and not.
  EXPECT_EQ(lockedReadStatementFor({BookNameColumn, AuditStateColumn}, "12"_gbk),
            "select BookName,Auditing from book where Did= '12' for update"_gbk);
  EXPECT_EQ(readStatementFor({AuditStateColumn, AuditDateColumn}, "1\\' or \\'1"_gbk),
            "select Auditing,Date from book where Did= '1\\' or \\'1'"_gbk);

  StoredRecord r;
  for (int c = 0; c < 16; ++c) r[c] = Text::ascii("v" + std::to_string(c));
  r[DidColumn] = "7"_gbk;
  r[QqColumn].reset();
  r[AuditDateColumn] = ""_gbk;
  r[BookNameColumn] = "\xD5\x5C\\'"_gbk;   // already escaped: passed on as it is
  r[BookNameColumn] = "\xD5\x5C'\0z"_gbk;  // a backslash trail byte, a quote, a zero byte
  EXPECT_EQ(journalInsertFor(r, true),
            "INSERT INTO book (Auditing,Did,QQ,BookName,Author,Translation,PublishTime,"
            "Publishing,ISBN,Introduction,Download,PassWord,Cover,BigClass,SmallClass,Date) "
            "VALUES (0x7630,7,NULL,0xD55C27007A,0x7634,0x7635,0x7636,0x7637,0x7638,0x7639,"
            "0x763130,0x763131,0x763132,0x763133,0x763134,'')"_gbk);
  // Without Did the server numbers it; a Did that is no number is never written as one.
  EXPECT_EQ(journalInsertFor(r, false).rfind("INSERT INTO book (Auditing,QQ,BookName,"_gbk, 0), 0u);
  EXPECT_EQ(journalInsertFor(r, false).find(",7,"_gbk), Text::npos);
  r[DidColumn] = "7 or 1"_gbk;
  EXPECT_NE(journalInsertFor(r, true).find("0x7630,NULL,NULL,"_gbk), Text::npos);
  r[DidColumn] = "-3"_gbk;
  EXPECT_NE(journalInsertFor(r, true).find("0x7630,-3,NULL,"_gbk), Text::npos);
}

// The split form's pieces: each as long as its limit allows, never ending inside a GBK
// character (a lead byte 81-FE takes the next byte), together the whole text.
TEST(JournalPieces, EndOnCharacterBoundariesWithinTheLimits) {
  const auto repeat = [](const std::string& unit, std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) text += unit;
    return Text::fromGbk(text.substr(0, bytes));
  };
  const struct {
    const char* name;
    Text value;
  } cases[] = {
      {"short", "a\xD5\x5C"_gbk},
      {"ASCII", repeat("a", 3'000'000)},
      {"two-byte characters, odd lengths before each limit", repeat("x\xD5\x5C", 2'500'001)},
      {"a lead byte at the very end", repeat("\xC6\xB7", 1'200'001)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::size_t> ends = journalPieceEnds(c.value);
    ASSERT_FALSE(ends.empty());
    EXPECT_EQ(ends.back(), c.value.size());
    std::vector<bool> boundary(c.value.size() + 1, false);
    for (std::size_t i = 0; i < c.value.size();) {
      boundary[i] = true;
      i += static_cast<unsigned char>(c.value[i]) >= 0x81 ? 2 : 1;
    }
    boundary[c.value.size()] = true;
    for (std::size_t k = 0, start = 0; k < ends.size(); start = ends[k++]) {
      const std::size_t limit = k == 0 ? kJournalHeadBytes : kJournalChunkBytes;
      EXPECT_TRUE(boundary[ends[k]]) << "piece " << k << " ends at " << ends[k];
      EXPECT_GT(ends[k], start);
      EXPECT_LE(ends[k] - start, limit);
      if (k + 1 < ends.size()) {
        EXPECT_GE(ends[k] - start, limit - 1);  // not cut early
      }
    }
  }
  // One INSERT while it fits the statement limit, hex doubling counted.
  StoredRecord r;
  r[IntroductionColumn] = Text::fromGbk(std::string(kJournalStatementLimit / 2 - 2048, 'a'));
  EXPECT_FALSE(journalNeedsSplit(r));
  EXPECT_LE(journalInsertFor(r, true).size(), kJournalStatementLimit);
  r[IntroductionColumn] = Text::fromGbk(std::string(kJournalStatementLimit / 2, 'a'));
  EXPECT_TRUE(journalNeedsSplit(r));
}

}  // namespace
