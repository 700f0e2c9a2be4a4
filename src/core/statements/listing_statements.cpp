#include "core/statements/listing_statements.h"

#include <string>

namespace {
constexpr int64_t kPageSize = 100;
}  // namespace

// The fragments are kept as the server has always received them, blanks included.
Text searchStatementFor(const Text& isbn, const Text& auditState, const Text& did) {
  return Text::ascii("select * from book where ISBN like '%") + isbn +
         Text::ascii("%' and Auditing like '%") + auditState + Text::ascii("%'and Did like '%") +
         did + Text::ascii("%' ORDER BY  Did DESC LIMIT 0 , 100");
}

Text pageStatementFor(const Text& isbn, int32_t page) {
  // In 64 bits: past page 21474836 the offset no longer fits in 32.
  const int64_t offset = int64_t{page} * kPageSize;
  return Text::ascii("select * from book where ISBN like '%") + isbn +
         Text::ascii("%' ORDER BY  Did DESC LIMIT ") + Text::ascii(std::to_string(offset)) +
         Text::ascii(" , 100 ");
}

// Counted under the page statement's own filter: a record it leaves out (a NULL ISBN) must not
// move the place of the ones it lists.
Text placeStatementFor(const Text& isbn, const Text& did) {
  return Text::ascii("SELECT COUNT(*) FROM book WHERE ISBN like '%") + isbn +
         Text::ascii("%' AND Did > ") + did;
}

Text didBoundsStatement() {
  return Text::ascii("SELECT MIN(Did), MAX(Did) FROM book");
}

// The ISBN is compared as written in the table, so every record of the slice is read (no index
// serves a REPLACE); the limit bounds what comes back, not the scan.
Text sameBookStatementFor(const std::vector<Text>& spellings, const Text& did, int64_t lowest,
                          int64_t highest, int limit) {
  Text in;
  for (const Text& spelling : spellings) {
    if (!in.empty()) in += ',';
    in += Text::ascii("'") + spelling + Text::ascii("'");
  }
  return Text::ascii("SELECT Did, ISBN, BookName, Auditing FROM book WHERE Did BETWEEN ") +
         Text::ascii(std::to_string(lowest)) + Text::ascii(" AND ") +
         Text::ascii(std::to_string(highest)) + Text::ascii(" AND Did <> '") + did +
         Text::ascii("' AND UPPER(REPLACE(REPLACE(ISBN, '-', ''), ' ', '')) IN (") + in +
         Text::ascii(") ORDER BY Did DESC LIMIT ") + Text::ascii(std::to_string(limit));
}
