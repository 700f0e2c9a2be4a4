#include "team/claims.h"

#include <algorithm>
#include <optional>
#include <string>

#include "browser/paging.h"
#include "core/db/db.h"
#include "core/stamp/stamp_text.h"
#include "core/statements/audit_states.h"
#include "core/statements/change_statements.h"
#include "core/team/team_statements.h"
#include "core/text/gbk.h"
#include "editor/baseline.h"
#include "editor/change_texts.h"
#include "editor/holder.h"
#include "editor/team_events.h"
#include "toolkit/toolkit.h"

namespace {

// A record found waiting, with its state and stamp as read (nullopt: NULL).
struct Candidate {
  Text did;
  std::optional<Text> state, stamp;
};

// The next candidate below `below` (empty: from the top). False when the question failed.
// With a token the server's claims say which records are held; without, the stamps' age.
bool readCandidate(Database& db, int connection, const Text& token, const Text& below,
                   const Text& stale, std::optional<Candidate>& next, DbOutcome& failed) {
  next.reset();
  if (!(failed = dbExecute(db, connection,
                           token.empty() ? claimCandidateStatementFor(below, stale)
                                         : liveClaimCandidateStatementFor(below))))
    return false;
  const ResultHandle r = dbStoreResult(db, connection);
  if (!r) return false;
  Candidate c;
  std::optional<Text> did;
  bool read = true;
  if (dbRowCount(db, r) > 0) {
    read = dbReadValue(db, r, 0, did) && dbReadValue(db, r, 1, c.state) &&
           dbReadValue(db, r, 2, c.stamp) && did && allDigits(*did);
    if (read) {
      c.did = *did;
      next = c;
    }
  }
  dbFreeResult(db, r);
  return read;
}

std::optional<Text> escaped(Database& db, int connection, const std::optional<Text>& value) {
  if (!value) return std::nullopt;
  return dbEscape(db, connection, *value);
}

enum class Took { Claimed, Taken, Failed, Unknown };

// One try: the compare-and-set and its event in one transaction. Taken when another desk had
// it first (no row matched what was read, or the cluster gave the transaction up).
Took tryClaim(Database& db, int connection, HistoryWriter writer, const Text& token,
              const Candidate& c, const Text& stamp, DbOutcome& failed) {
  const auto giveUp = [&] {
    // A lost connection took its transaction with it.
    if (failed.error < kDbClientErrors) dbExecute(db, connection, rollbackStatement());
    return failed.error == kDbDeadlock ? Took::Taken : Took::Failed;
  };
  if (!(failed = dbExecute(db, connection, beginStatement()))) return giveUp();
  if (!(failed = announceChange(db, connection, writer, TeamAction::Claim))) return giveUp();
  const std::optional<Text> state = escaped(db, connection, c.state);
  const DbChange change = dbChangeRecord(
      db, connection, claimStatementFor(c.did, state, escaped(db, connection, c.stamp), stamp),
      failed);
  const DbOutcome ended = endChange(db, connection, writer, failed.error);
  if (change == DbChange::Refused) return giveUp();
  if (!ended) {
    failed = ended;
    return giveUp();
  }
  if (change == DbChange::NoRecord) {
    dbExecute(db, connection, rollbackStatement());
    return Took::Taken;
  }
  // The server's claim, in the same transaction: another's live claim refuses it by the key.
  if (!token.empty() &&
      !(failed = dbExecute(db, connection, takeClaimStatementFor(c.did, token)))) {
    if (failed.error != kDbDuplicateKey) return giveUp();
    dbExecute(db, connection, rollbackStatement());
    return Took::Taken;
  }
  if (writer == HistoryWriter::Client) {
    const TeamEvent event{c.did,
                          TeamAction::Claim,
                          AuditStateColumn,
                          state,
                          dbEscape(db, connection, underReview()),
                          std::nullopt};
    if (!(failed = dbExecute(db, connection, historyInsertFor(event)))) return giveUp();
  }
  if (!(failed = dbExecute(db, connection, commitStatement())))
    return failed.replyLost ? Took::Unknown : giveUp();
  return Took::Claimed;
}

Text why(const DbOutcome& failed) {
  return failed.errorText.empty() ? Text() : gbk("：") + Text::fromGbk(failed.errorText);
}

// Gives one claim back, told when the server refused.
void releaseClaim(Desk& d, const Claim& c) {
  DbOutcome failed;
  const auto giveUp = [&] {
    if (failed.error < kDbClientErrors) dbExecute(d.db, d.DbHandle, rollbackStatement());
    d.window.messageBox(gbk("未能交还记录 ") + c.did + why(failed));
  };
  if (!(failed = dbExecute(d.db, d.DbHandle, beginStatement()))) return giveUp();
  if (!(failed = announceChange(d.db, d.DbHandle, d.team.writer, TeamAction::Release)))
    return giveUp();
  const std::optional<Text> stateBefore = escaped(d.db, d.DbHandle, c.stateBefore);
  const Text claimStamp = dbEscape(d.db, d.DbHandle, c.stamp);
  const std::optional<Text> stampBefore = escaped(d.db, d.DbHandle, c.stampBefore);
  // With the server's claims the record goes back only while this window's token holds it: a
  // claim whose COMMIT was never made, then taken by another in the same second, is theirs.
  const bool server = d.team.serverClaims && !d.team.token.empty();
  const DbChange change = dbChangeRecord(
      d.db, d.DbHandle,
      server
          ? releaseOwnClaimStatementFor(c.did, d.team.token, claimStamp, stateBefore, stampBefore)
          : releaseStatementFor(c.did, claimStamp, stateBefore, stampBefore),
      failed);
  const DbOutcome ended = endChange(d.db, d.DbHandle, d.team.writer, failed.error);
  if (change == DbChange::Refused) return giveUp();
  if (!ended) {
    failed = ended;
    return giveUp();
  }
  if (server && !(failed = dbExecute(d.db, d.DbHandle, endClaimStatementFor(c.did, d.team.token))))
    return giveUp();
  if (change == DbChange::NoRecord) {
    // Stamped, or taken over, by someone else meanwhile: theirs now (this window's own row in
    // the claims table, if any is left, ends all the same).
    if (server) {
      if (!(failed = dbExecute(d.db, d.DbHandle, commitStatement())) && !failed.replyLost) giveUp();
    } else {
      dbExecute(d.db, d.DbHandle, rollbackStatement());
    }
    return;
  }
  if (d.team.writer == HistoryWriter::Client) {
    const TeamEvent event{c.did,
                          TeamAction::Release,
                          AuditStateColumn,
                          dbEscape(d.db, d.DbHandle, underReview()),
                          stateBefore,
                          std::nullopt};
    if (!(failed = dbExecute(d.db, d.DbHandle, historyInsertFor(event)))) return giveUp();
  }
  if (!(failed = dbExecute(d.db, d.DbHandle, commitStatement())) && !failed.replyLost) giveUp();
}

ClaimOutcome claimNextSynced(Database& db, int connection, HistoryWriter writer, const Text& token,
                             const Text& start, const Text& stamp, const Text& stale) {
  ClaimOutcome out;
  // Below the shown record first, then from the top down to it.
  bool fromTop = start.empty();
  Text below = start;
  for (;;) {
    std::optional<Candidate> c;
    if (!readCandidate(db, connection, token, below, stale, c, out.failed)) {
      out.kind = ClaimOutcome::Failed;
      return out;
    }
    if (c && fromTop && !start.empty() && std::stoll(c->did.bytes()) <= std::stoll(start.bytes()))
      c.reset();
    if (!c) {
      if (fromTop) {
        out.kind = ClaimOutcome::NoneLeft;
        return out;
      }
      fromTop = true;
      below = Text();
      continue;
    }
    const Took took = tryClaim(db, connection, writer, token, *c, stamp, out.failed);
    if (took == Took::Taken) {
      ++out.passedOver;
      below = c->did;
      continue;
    }
    out.claim = {c->did, stamp, c->state, c->stamp};
    out.kind = took == Took::Claimed   ? ClaimOutcome::Claimed
               : took == Took::Unknown ? ClaimOutcome::Unknown
                                       : ClaimOutcome::Failed;
    return out;
  }
}

}  // namespace

ClaimOutcome claimNext(Database& db, int connection, HistoryWriter writer, const Text& token,
                       const Text& start, const Text& stamp, const Text& stale) {
  // On a cluster node the candidates are read as every node has committed them: a node behind
  // would say none is left while another node has just added or given back records.
  dbSyncReads(db, connection, true);
  ClaimOutcome out = claimNextSynced(db, connection, writer, token, start, stamp, stale);
  dbSyncReads(db, connection, false);
  return out;
}

void claimNextRecord(Desk& d) {
  const LocalTime now = d.window.localNow();
  const Text start = allDigits(baselineDid(d)) ? baselineDid(d) : Text();
  const ClaimOutcome out = claimNext(
      d.db, d.DbHandle, d.team.writer, d.team.serverClaims ? windowToken(d) : Text(), start,
      auditStamp(now), auditStamp(minutesBefore(now, d.team.settings.claimMinutes)));
  switch (out.kind) {
    case ClaimOutcome::NoneLeft:
      d.window.messageBox(gbk("没有可领取的记录：每条记录都已审核，或正由他人审核。"));
      return;
    case ClaimOutcome::Failed:
      d.window.messageBox((out.claim.did.empty()
                               ? gbk("领取下一条记录失败")
                               : gbk("领取记录 ") + out.claim.did + gbk(" 失败")) +
                          (d.calls.cancelled ? cancelledNote(d) : why(out.failed)));
      return;
    case ClaimOutcome::Unknown:
      d.team.claims.push_back(out.claim);
      d.window.messageBox(gbk("领取记录 ") + out.claim.did +
                          gbk(" 的结果未知（与数据库的连接在等待答复时中断）。请重新搜索。"));
      return;
    case ClaimOutcome::Claimed:
      d.team.claims.push_back(out.claim);
      showPageHolding(d, out.claim.did, [&d, did = out.claim.did](bool shown) {
        if (!shown) d.window.messageBox(gbk("已领取记录 ") + did + gbk("，但未能在列表中显示它。"));
      });
      return;
  }
}

void releaseClaims(Desk& d) {
  // One at a time off the list: a release waits for the server with the window answering, and
  // an end signal meanwhile gives back the rest.
  while (!d.team.claims.empty()) {
    const Claim c = d.team.claims.front();
    d.team.claims.erase(d.team.claims.begin());
    releaseClaim(d, c);
  }
}
