// The listing statements byte for byte, from filter texts already escaped: no window, no
// server.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "core/statements/listing_statements.h"
#include "support/gbk_bytes.h"

namespace {

TEST(ListingStatements, SearchJoinsTheFiltersIntoTheFixedFragments) {
  struct Case {
    const char* name;
    Text isbn, auditState, did, statement;
  } cases[] = {
      {"empty filters", ""_gbk, ""_gbk, ""_gbk,
       "select * from book where ISBN like '%%' and Auditing like '%%'and Did like '%%' "
       "ORDER BY  Did DESC LIMIT 0 , 100"_gbk},
      // 未审核 in GBK.
      {"start-up", ""_gbk, "\xCE\xB4\xC9\xF3\xBA\xCB"_gbk, ""_gbk,
       "select * from book where ISBN like '%%' and Auditing like '%\xCE\xB4\xC9\xF3\xBA\xCB%'"
       "and Did like '%%' ORDER BY  Did DESC LIMIT 0 , 100"_gbk},
      {"each filter in its own place", "7-111"_gbk, "a"_gbk, "12"_gbk,
       "select * from book where ISBN like '%7-111%' and Auditing like '%a%'and Did like "
       "'%12%' ORDER BY  Did DESC LIMIT 0 , 100"_gbk},
      // Escaping is the caller's: what comes in goes out untouched, a GBK trail byte 5C and
      // the wildcards included.
      {"escaped values unchanged", "\\'\\\\"_gbk, "\x95\x5C%_"_gbk, "\\\""_gbk,
       "select * from book where ISBN like '%\\'\\\\%' and Auditing like '%\x95\x5C%_%'and "
       "Did like '%\\\"%' ORDER BY  Did DESC LIMIT 0 , 100"_gbk},
  };
  for (const Case& c : cases)
    EXPECT_EQ(searchStatementFor(c.isbn, c.auditState, c.did), c.statement) << c.name;
}

TEST(ListingStatements, PageOffsetIsAHundredPerPageInDecimal) {
  const Text head = "select * from book where ISBN like '%7-1%' ORDER BY  Did DESC LIMIT "_gbk;
  struct Case {
    int32_t page;
    const char* offset;
  } cases[] = {
      {0, "0"},
      {1, "100"},
      {25, "2500"},
      // Past page 21474836 the offset needs more than 32 bits.
      {21474837, "2147483700"},
      {std::numeric_limits<int32_t>::max(), "214748364700"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pageStatementFor("7-1"_gbk, c.page), head + Text::ascii(c.offset) + " , 100 "_gbk)
        << c.page;
  EXPECT_EQ(pageStatementFor(Text(), 0),
            "select * from book where ISBN like '%%' ORDER BY  Did DESC LIMIT 0 , 100 "_gbk);
}

// The same-book statement joins the spellings, already escaped, into its IN list as they come.
TEST(ListingStatements, SameBookComparesTheIsbnWithoutHyphensAndBlanks) {
  EXPECT_EQ(sameBookStatementFor({"7111075803"_gbk, "9787111075806"_gbk}, "12"_gbk, 1, 200000, 200),
            "SELECT Did, ISBN, BookName, Auditing FROM book WHERE Did BETWEEN 1 AND 200000 AND "
            "Did <> '12' AND "
            "UPPER(REPLACE(REPLACE(ISBN, '-', ''), ' ', '')) IN ('7111075803','9787111075806') "
            "ORDER BY Did DESC LIMIT 200"_gbk);
  EXPECT_EQ(sameBookStatementFor({"\\\'"_gbk}, ""_gbk, -5, 2147483647, 1),
            "SELECT Did, ISBN, BookName, Auditing FROM book WHERE Did BETWEEN -5 AND 2147483647 "
            "AND Did <> '' AND "
            "UPPER(REPLACE(REPLACE(ISBN, '-', ''), ' ', '')) IN ('\\\'') "
            "ORDER BY Did DESC LIMIT 1"_gbk);
}

}  // namespace
