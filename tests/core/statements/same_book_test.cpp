// The same-book statement on a real server: every spelling of one ISBN in the table is found,
// and nothing else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/settings.h"
#include "core/db/db.h"
#include "core/isbn/isbn.h"
#include "core/statements/listing_statements.h"
#include "support/db_read.h"
#include "support/gbk_bytes.h"
#include "support/test_server.h"

namespace {

// Two books, each stored under every spelling people use, and ISBNs that only look alike.
const struct {
  int did;
  const char* isbn;
  char book;  // 'A', 'B', or 0 for neither
} kStored[] = {
    {1, "978-7-111-07580-6", 'A'},
    {2, "9787111075806", 'A'},
    {3, "7-111-07580-3", 'A'},
    {4, "7111075803", 'A'},
    {5, " 7 111 07580 3 ", 'A'},
    {6, "978 7-111-07580-6", 'A'},
    {7, "7-111-07503-x", 'B'},
    {8, "711107503X", 'B'},
    {9, "978-7-111-07503-5", 'B'},
    {10, "9787111075035", 'B'},
    // Alike, not the same.
    {11, "7-111-07580-4", 0},
    {12, "97871110758060", 0},
    {13, "17111075803", 0},
    {14, "7-111-07580", 0},
    {15, "7111_75803", 0},
    {16, "7111%", 0},
    {17, "979-7-111-07580-6", 0},
    {18, "7111075803x", 0},
    {19, "", 0},
};

class SameBookTest : public testing::Test {
 protected:
  void SetUp() override {
    db = dbConnect(base, BOOKAUDIT_DB_HOST ""_gbk, BOOKAUDIT_DB_USER ""_gbk,
                   BOOKAUDIT_DB_PASSWORD ""_gbk, BOOKAUDIT_DB_NAME ""_gbk);
    ASSERT_NE(db, 0);
    testServer().resetBook();
    for (const auto& r : kStored)
      ASSERT_TRUE(testServer().exec("INSERT INTO book (Did, ISBN) VALUES (" +
                                    std::to_string(r.did) + ", '" + r.isbn + "')"));
    ASSERT_TRUE(testServer().exec("INSERT INTO book (Did, ISBN) VALUES (20, NULL)"));
  }

  // The Dids the statement finds for the record `did` showing `isbn`, as the action would ask.
  std::vector<int> found(const Text& isbn, int did, int limit = 200, int64_t lowest = 1,
                         int64_t highest = 20) {
    std::vector<Text> escaped;
    for (const std::string& s : isbnSpellings(isbn))
      escaped.push_back(dbEscape(base, db, Text::ascii(s)));
    EXPECT_FALSE(escaped.empty());
    EXPECT_TRUE(dbExecute(base, db,
                          sameBookStatementFor(escaped, Text::ascii(std::to_string(did)), lowest,
                                               highest, limit))
                    .ran);
    ResultHandle r = dbStoreResult(base, db);
    std::vector<int> dids;
    // The cursor stands on the first row; each read is followed by a step.
    for (uint64_t i = 0; i < dbRowCount(base, r); ++i, dbNextRow(base, r)) {
      Text value;
      readText(base, r, 0, value);
      dids.push_back(std::stoi(value.bytes()));
    }
    dbFreeResult(base, r);
    return dids;
  }

  Database base;
  int db = 0;
};

// From each stored spelling of a book, the statement finds every other record of it, highest
// Did first, and no record of the other book or one that only looks alike.
TEST_F(SameBookTest, FindsEverySpellingAndNothingElse) {
  for (const auto& shown : kStored) {
    if (!shown.book) continue;
    SCOPED_TRACE(shown.isbn);
    std::vector<int> expected;
    for (int i = static_cast<int>(std::size(kStored)) - 1; i >= 0; --i)
      if (kStored[i].book == shown.book && kStored[i].did != shown.did)
        expected.push_back(kStored[i].did);
    EXPECT_EQ(found(Text::ascii(shown.isbn), shown.did), expected);
  }
}

// A wrong check digit is looked for as written and as it should be; the limit bounds the list,
// and a slice of Dids is read with its ends.
TEST_F(SameBookTest, AWrongCheckDigitFindsTheBookAndTheLimitAndSliceHold) {
  EXPECT_EQ(found("7-111-07580-4"_gbk, 11), (std::vector<int>{6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(found("7-111-07580-4"_gbk, 11, 2), (std::vector<int>{6, 5}));
  EXPECT_EQ(found("7-111-07580-4"_gbk, 11, 200, 3, 5), (std::vector<int>{5, 4, 3}));
}

}  // namespace
