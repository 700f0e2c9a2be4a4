#include "editor/holder.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>

#include "core/db/db.h"
#include "core/stamp/stamp_text.h"
#include "core/statements/audit_states.h"
#include "core/statements/change_statements.h"
#include "core/team/team_statements.h"
#include "core/text/gbk.h"
#include "editor/baseline.h"
#include "toolkit/toolkit.h"

namespace {

// Where the caption's word on the holder begins; two blanks first, which no GBK character
// ends in, so the search never starts inside a character.
// Converted once: it is looked for in the caption every time a record is shown.
const Text& holderMark() {
  static const Text mark = gbk("  审核中：");
  return mark;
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
  if (!holder && mark == std::string::npos) return;  // no holder named, none to take away
  const Text bare =
      mark == std::string::npos ? caption : Text::fromGbk(caption.bytes().substr(0, mark));
  Text note;
  if (holder)
    note = holderMark() + (holder->who.empty() ? Text() : holder->who + gbk("，")) + gbk("自 ") +
           holder->since + gbk(" 起");
  if (bare + note != caption) d.window.setWindowCaption(bare + note);
}

}  // namespace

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

const Text& windowToken(Desk& d) {
  if (d.team.token.empty()) d.team.token = newClaimToken();
  return d.team.token;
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
