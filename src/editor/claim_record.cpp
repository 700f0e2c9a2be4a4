#include "editor/claim_record.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>

#include "browser/paging.h"
#include "core/db/db.h"
#include "core/stamp/stamp_text.h"
#include "core/statements/change_statements.h"
#include "core/team/team_statements.h"
#include "core/text/gbk.h"
#include "editor/baseline.h"
#include "editor/change_texts.h"
#include "editor/team_events.h"
#include "toolkit/toolkit.h"

namespace {

Text underReview() {
  return gbk("审核中");
}

// Where the caption's word on the holder begins; two blanks first, which no GBK character
// ends in, so the search never starts inside a character.
Text holderMark() {
  return gbk("  审核中：");
}

bool allDigits(const Text& t) {
  return !t.empty() && std::all_of(t.bytes().begin(), t.bytes().end(),
                                   [](char c) { return c >= '0' && c <= '9'; });
}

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

// Who holds a record, and since when, for the operator: `who` is empty when the history does
// not say (the team's features off); `own` when it names this session's account.
struct Holder {
  Text who, since;
  bool own = false;
};

// Whether a record of the state and stamp (nullopt: NULL) is held by another desk: under review
// with a stamp fresher than the claim time, and no claim of this window's.
bool heldElsewhere(Desk& d, const Text& did, const std::optional<Text>& state,
                   const std::optional<Text>& stamp) {
  const std::optional<long long> since = stamp ? stampSeconds(*stamp) : std::nullopt;
  const bool fresh =
      state == std::optional<Text>(underReview()) && since &&
      *since >= localSeconds(minutesBefore(d.window.localNow(), d.team.settings.claimMinutes));
  const bool mine = std::any_of(d.team.claims.begin(), d.team.claims.end(), [&](const Claim& c) {
    return c.did == did && std::optional<Text>(c.stamp) == stamp;
  });
  return fresh && !mine;
}

// The record's state and stamp as the server holds them now (Did: digits); false, leaving them
// as they were, when the question fails (`failedWith`: its error number, 0 when none).
bool readAuditNow(Desk& d, const Text& did, std::optional<Text>& state, std::optional<Text>& stamp,
                  unsigned& failedWith) {
  const DbOutcome sent =
      dbExecute(d.db, d.DbHandle, readStatementFor({AuditStateColumn, AuditDateColumn}, did));
  failedWith = sent.error;
  if (!sent) return false;
  const ResultHandle r = dbStoreResult(d.db, d.DbHandle);
  if (!r) return false;
  std::optional<Text> nowState, nowStamp;
  const bool read = dbRowCount(d.db, r) > 0 && dbReadValue(d.db, r, 0, nowState) &&
                    dbReadValue(d.db, r, 1, nowStamp);
  dbFreeResult(d.db, r);
  if (read) state = nowState, stamp = nowStamp;
  return read;
}

// Who, and since when by the server's clock: the newest event that put the record under
// review, when the history table is there; otherwise the stamp alone.
Holder holderOf(Desk& d, const Text& did, const Text& stamp) {
  Holder holder{Text(), stamp};
  if (!d.team.on || !dbExecute(d.db, d.DbHandle, claimHolderStatementFor(did))) return holder;
  if (const ResultHandle r = dbStoreResult(d.db, d.DbHandle)) {
    std::optional<Text> who, at, own;
    if (dbRowCount(d.db, r) > 0 && dbReadValue(d.db, r, 0, who) && dbReadValue(d.db, r, 1, at) &&
        dbReadValue(d.db, r, 2, own) && who && at) {
      holder.who = *who;
      holder.since = Text::fromGbk(at->bytes().substr(0, 19));  // to the second
      holder.own = own == Text::ascii("1");
    }
    dbFreeResult(d.db, r);
  }
  return holder;
}

// With the server's claims: the record's live claim, unless it is this window's own (nullopt);
// false when the question fails (`failedWith`: its error number, 0 when none).
bool serverHolder(Desk& d, const Text& did, std::optional<Holder>& holder, unsigned& failedWith) {
  holder.reset();
  const DbOutcome sent =
      dbExecute(d.db, d.DbHandle, liveClaimHolderStatementFor(did, d.team.token));
  failedWith = sent.error;
  if (!sent) return false;
  const ResultHandle r = dbStoreResult(d.db, d.DbHandle);
  if (!r) return false;
  std::optional<Text> who, since, mine, own;
  bool read = true;
  if (dbRowCount(d.db, r) > 0) {
    read = dbReadValue(d.db, r, 0, who) && dbReadValue(d.db, r, 1, since) &&
           dbReadValue(d.db, r, 2, mine) && dbReadValue(d.db, r, 3, own) && who && since;
    if (read && mine != Text::ascii("1"))
      holder = Holder{*who, Text::fromGbk(since->bytes().substr(0, 19)), own == Text::ascii("1")};
  }
  dbFreeResult(d.db, r);
  return read;
}

// The caption names the holder, or no one.
void setHolderCaption(Desk& d, const std::optional<Holder>& holder) {
  const Text caption = d.window.windowCaption();
  const std::size_t mark = caption.bytes().find(holderMark().bytes());
  const Text bare =
      mark == std::string::npos ? caption : Text::fromGbk(caption.bytes().substr(0, mark));
  Text note;
  if (holder)
    note = holderMark() + (holder->who.empty() ? Text() : holder->who + gbk("，")) + gbk("自 ") +
           holder->since + gbk(" 起");
  if (bare + note != caption) d.window.setWindowCaption(bare + note);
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

Text newClaimToken() {
  unsigned char bits[16] = {};
  bool read = false;
  if (std::FILE* f = std::fopen("/dev/urandom", "rb")) {
    read = std::fread(bits, 1, sizeof bits, f) == sizeof bits;
    std::fclose(f);
  }
  if (!read) {
    std::random_device device;
    for (unsigned char& b : bits) b = static_cast<unsigned char>(device());
  }
  std::string hex;
  for (unsigned char b : bits) {
    constexpr char kDigits[] = "0123456789abcdef";
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return Text::ascii(hex);
}

namespace {

// The window's token in the claims table, made at its first claim.
const Text& windowToken(Desk& d) {
  if (d.team.token.empty()) d.team.token = newClaimToken();
  return d.team.token;
}

}  // namespace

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

void showClaimHolder(Desk& d) {
  const StoredRecord& shown = shownBaseline(d).stored;
  const Text did = baselineDid(d);
  std::optional<Text> state = shown[AuditStateColumn], stamp = shown[AuditDateColumn];
  if (d.team.serverClaims) {
    // Held is the claims table's word, whatever the stamp says; asked only for a record listed
    // as under review (a caption that cannot ask names no one).
    std::optional<Holder> holder;
    unsigned failedWith = 0;
    if (allDigits(did) && state == std::optional<Text>(underReview()))
      serverHolder(d, did, holder, failedWith);
    setHolderCaption(d, holder);
    return;
  }
  bool held = allDigits(did) && heldElsewhere(d, did, state, stamp);
  // The listing may be older than the record's last stamp: with the history there, a record it
  // shows held is read again before a holder is named (as listed, when the read fails).
  if (held && d.team.on) {
    unsigned failedWith = 0;
    readAuditNow(d, did, state, stamp, failedWith);
    held = heldElsewhere(d, did, state, stamp);
  }
  setHolderCaption(d, held ? std::optional<Holder>(holderOf(d, did, *stamp)) : std::nullopt);
}

HolderAnswer goOnDespiteHolder(Desk& d, const Text& change, unsigned& failedWith, bool claiming) {
  const Text did = baselineDid(d);
  std::optional<Text> state = shownBaseline(d).stored[AuditStateColumn],
                      stamp = shownBaseline(d).stored[AuditDateColumn];
  // Without the history a hold is known by the record's state and stamp alone, which cannot
  // tell another desk's from this window's own stamp of 审核中: no question then.
  if (!allDigits(did) || !d.team.on) return HolderAnswer::GoOn;
  if (d.team.serverClaims) {
    std::optional<Holder> holder;
    if (!serverHolder(d, did, holder, failedWith)) return HolderAnswer::Unread;
    setHolderCaption(d, holder);
    if (!holder) return HolderAnswer::GoOn;
    const Text who =
        gbk("该记录正由 ") + holder->who + gbk(" 审核（自 ") + holder->since + gbk(" 起）");
    // One holder per record: another's live claim is not taken over, whoever asks.
    if (claiming) {
      d.window.messageBox(who + gbk("，一条记录不能同时由两人审核。未作任何修改。"), MbOk);
      return HolderAnswer::Declined;
    }
    // This operator's own other window: not another's.
    if (holder->own) return HolderAnswer::GoOn;
    return d.window.messageBox(who + gbk("。是否仍要") + change + gbk("？"), MbYesNo) == IdYes
               ? HolderAnswer::GoOn
               : HolderAnswer::Declined;
  }
  // Read fresh: the caption may name a holder that has since finished, or none where one
  // has claimed it since.
  // A record that cannot be read now cannot be written either: the change is not tried, so a
  // lost server costs one wait, not two.
  if (!readAuditNow(d, did, state, stamp, failedWith)) return HolderAnswer::Unread;
  if (!heldElsewhere(d, did, state, stamp)) {
    setHolderCaption(d, std::nullopt);
    return HolderAnswer::GoOn;
  }
  const Holder holder = holderOf(d, did, *stamp);
  setHolderCaption(d, holder);
  // Put under review by this operator's own account (a stamp of 审核中 here, or their other
  // window): not another's.
  if (holder.own) return HolderAnswer::GoOn;
  const Text question =
      gbk("该记录正由") + (holder.who.empty() ? gbk("他人") : gbk(" ") + holder.who + gbk(" ")) +
      gbk("审核（自 ") + holder.since + gbk(" 起）。是否仍要") + change + gbk("？");
  return d.window.messageBox(question, MbYesNo) == IdYes ? HolderAnswer::GoOn
                                                         : HolderAnswer::Declined;
}

void forgetHolderInCaption(Desk& d) {
  setHolderCaption(d, std::nullopt);
}

namespace {

bool holdsClaim(Desk& d, const Text& did) {
  return std::any_of(d.team.claims.begin(), d.team.claims.end(),
                     [&did](const Claim& c) { return c.did == did; });
}

}  // namespace

Text claimStepForSave(Desk& d) {
  const Text did = baselineDid(d);
  if (!d.team.serverClaims || d.team.token.empty() || !holdsClaim(d, did)) return Text();
  return renewClaimStatementFor(did, d.team.token);
}

Text claimStepForStamp(Desk& d, const Text& state) {
  const Text did = baselineDid(d);
  if (!d.team.serverClaims || !allDigits(did)) return Text();
  if (state == underReview()) {
    return takeClaimStatementFor(did, windowToken(d));
  }
  if (d.team.token.empty() || !holdsClaim(d, did)) return Text();
  return endClaimStatementFor(did, d.team.token);
}

void stampWritten(Desk& d, const Text& did, const Text& state, const Text& stamp,
                  const std::optional<Text>& stateBefore, const std::optional<Text>& stampBefore) {
  auto& claims = d.team.claims;
  const auto held =
      std::find_if(claims.begin(), claims.end(), [&did](const Claim& c) { return c.did == did; });
  if (d.team.serverClaims && state == underReview()) {
    // Put under review by hand: this window's claim, given back at its close as Ctrl+N's is, to
    // the state before its first claim.
    if (held != claims.end())
      held->stamp = stamp;
    else
      claims.push_back({did, stamp, stateBefore, stampBefore});
    return;
  }
  // Any other stamp ends the claim (its row went in the stamp's transaction): closing gives
  // nothing back.
  if (held != claims.end()) claims.erase(held);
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
