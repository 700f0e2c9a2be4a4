#include "browser/search.h"

#include "browser/controls.h"
#include "browser/grid.h"
#include "core/db/db.h"
#include "core/statements/listing_statements.h"
#include "toolkit/toolkit.h"

namespace {

// A filter text as the body of a quoted LIKE pattern: quotes and backslashes become literal
// characters, "%" and "_" stay wildcards.
Text likeFilter(const char* control) {
  return dbEscape(DbHandle, controlText(control), true);
}

}  // namespace

Text searchStatement() {
  const Text isbn = likeFilter(kIsbnFilter);
  const Text auditState = likeFilter(kAuditStateFilter);
  const Text did = likeFilter(kDidFilter);
  return searchStatementFor(isbn, auditState, did);
}

void runSearch() {
  dbExecute(DbHandle, searchStatement());
  listResult(dbStoreResult(DbHandle), searchHeaders);
}
