#include "claim_raw.h"

#include <mysql.h>

#include "core/team/team_statements.h"
#include "core/text/gbk.h"
#include "run.h"

// The raw client's claim: the statements claimNext sends, from the same builders, its values
// used as they came (digits, and states and stamps that hold no quote or backslash).
std::optional<Claim> rawClaimBelow(RawClient& raw, const std::string& below, const Text& stamp,
                                   const Text& stale, const Text& token) {
  MYSQL* m = raw.handle();
  const Text candidate = token.empty() ? claimCandidateStatementFor(Text::ascii(below), stale)
                                       : liveClaimCandidateStatementFor(Text::ascii(below));
  MYSQL_RES* r = raw.store(candidate.bytes());
  MYSQL_ROW row = r ? mysql_fetch_row(r) : nullptr;
  if (!row || !row[0]) {
    if (r) mysql_free_result(r);
    return std::nullopt;
  }
  const auto value = [&row](int k) {
    return row[k] ? std::optional<Text>(Text::fromGbk(row[k])) : std::nullopt;
  };
  Claim c{Text::ascii(row[0]), stamp, value(1), value(2)};
  mysql_free_result(r);
  const auto exec = [m](const Text& sql) {
    return mysql_real_query(m, sql.bytes().data(), sql.bytes().size()) == 0;
  };
  // The server's triggers write the claim's event; the session only says what kind it is.
  if (!exec(Text::ascii("START TRANSACTION")) ||
      !exec(changeKindStatementFor(TeamAction::Claim, std::nullopt)) ||
      !exec(claimStatementFor(c.did, c.stateBefore, c.stampBefore, stamp)) ||
      mysql_affected_rows(m) != 1 || !exec(changeKindEndStatement()) ||
      (!token.empty() && !exec(takeClaimStatementFor(c.did, token))) ||
      !exec(Text::ascii("COMMIT")))
    fail("the raw claim of " + c.did.bytes() + " failed: " + mysql_error(m));
  return c;
}
