// The listing statements byte for byte, from filter texts already escaped: no window, no
// server.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "browser/statements.h"

namespace {

TEST(ListingStatements, SearchJoinsTheFiltersIntoTheFixedFragments) {
  struct Case {
    const char* name;
    Text isbn, auditState, did, statement;
  } cases[] = {
      {"empty filters", "", "", "",
       "select * from book where ISBN like '%%' and Auditing like '%%'and Did like '%%' "
       "ORDER BY  Did DESC LIMIT 0 , 100"},
      // 未审核 in GBK.
      {"start-up", "", "\xCE\xB4\xC9\xF3\xBA\xCB", "",
       "select * from book where ISBN like '%%' and Auditing like '%\xCE\xB4\xC9\xF3\xBA\xCB%'"
       "and Did like '%%' ORDER BY  Did DESC LIMIT 0 , 100"},
      {"each filter in its own place", "7-111", "a", "12",
       "select * from book where ISBN like '%7-111%' and Auditing like '%a%'and Did like "
       "'%12%' ORDER BY  Did DESC LIMIT 0 , 100"},
      // Escaping is the caller's: what comes in goes out untouched, a GBK trail byte 5C and
      // the wildcards included.
      {"escaped values unchanged", "\\'\\\\", "\x95\x5C%_", "\\\"",
       "select * from book where ISBN like '%\\'\\\\%' and Auditing like '%\x95\x5C%_%'and "
       "Did like '%\\\"%' ORDER BY  Did DESC LIMIT 0 , 100"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(searchStatementFor(c.isbn, c.auditState, c.did), c.statement) << c.name;
}

TEST(ListingStatements, PageOffsetIsAHundredPerPageInDecimal) {
  const Text head = "select * from book where ISBN like '%7-1%' ORDER BY  Did DESC LIMIT ";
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
    EXPECT_EQ(pageStatementFor("7-1", c.page), head + c.offset + " , 100 ") << c.page;
  EXPECT_EQ(pageStatementFor("", 0),
            "select * from book where ISBN like '%%' ORDER BY  Did DESC LIMIT 0 , 100 ");
}

}  // namespace
