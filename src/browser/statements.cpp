#include "browser/statements.h"

#include <string>

namespace {
constexpr int64_t kPageSize = 100;
}  // namespace

// The fragments are kept as the server has always received them, blanks included.
Text searchStatementFor(const Text& isbn, const Text& auditState, const Text& did) {
  return "select * from book where ISBN like '%" + isbn + "%' and Auditing like '%" + auditState +
         "%'and Did like '%" + did + "%' ORDER BY  Did DESC LIMIT 0 , 100";
}

Text pageStatementFor(const Text& isbn, int32_t page) {
  // In 64 bits: past page 21474836 the offset no longer fits in 32.
  const int64_t offset = int64_t{page} * kPageSize;
  return "select * from book where ISBN like '%" + isbn + "%' ORDER BY  Did DESC LIMIT " +
         std::to_string(offset) + " , 100 ";
}
