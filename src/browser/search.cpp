#include "browser/search.h"

#include "browser/controls.h"
#include "browser/grid.h"
#include "browser/listing_run.h"
#include "core/db/db.h"
#include "core/statements/listing_statements.h"
#include "toolkit/toolkit.h"

namespace {

// A filter text as the body of a quoted LIKE pattern: quotes and backslashes become literal
// characters, "%" and "_" stay wildcards.
Text likeFilter(Desk& d, const char* control) {
  return dbEscape(d.db, d.DbHandle, d.window.controlText(control), true);
}

}  // namespace

Text searchStatement(Desk& d) {
  const Text isbn = likeFilter(d, kIsbnFilter);
  const Text auditState = likeFilter(d, kAuditStateFilter);
  const Text did = likeFilter(d, kDidFilter);
  return searchStatementFor(isbn, auditState, did);
}

void runSearch(Desk& d) {
  listInBackground(d, searchStatement(d), searchHeaders);
}
