#pragma once
// The team's queue: Ctrl+N claims the next record waiting for review, the detail view tells
// who holds a record under review by another desk, and closing the window gives back the
// claims this window did not finish.
#include <optional>

#include "core/db/db.h"
#include "core/stamp/stamp_text.h"
#include "core/text/text.h"
#include "desk/desk.h"

// How a claim went: the record claimed (also when the reply to its COMMIT was lost: the
// guarded release gives it back only if it happened), none left, or a failure and why.
struct ClaimOutcome {
  enum Kind { Claimed, NoneLeft, Failed, Unknown } kind = NoneLeft;
  Claim claim;
  DbOutcome failed;
  int passedOver = 0;  // records another desk took between the read and the compare-and-set
};

// The claim itself, on a connection of its own, without a window: below `start` (digits;
// empty: from the top), then from the top down to it, the first record waiting or gone stale
// (its stamp before `stale`) is set to 审核中 and `stamp` by a compare-and-set, with its claim
// event written by `writer` (by the server's triggers, told it is a claim; by the program; or
// none), in one transaction; one taken meanwhile (no row matched, or 1213) is passed over for
// the next.
// With a `token` (the window's, in the server's claims table) a record is held while its claim
// lives by the server's clock, whatever its stamp (`stale` unused), and the claim's row is
// taken in the same transaction; a live claim of another (a duplicate key) is passed over too.
ClaimOutcome claimNext(Database& db, int connection, HistoryWriter writer, const Text& token,
                       const Text& start, const Text& stamp, const Text& stale);
// A window's token in the claims table: 128 random bits as hex.
Text newClaimToken();

// Claims the next record below the shown one (from the top when none is shown, then from the
// top again), Did descending, found on the server: one waiting (未审核), or under review
// (审核中) with a stamp older than the claim time. State and stamp become 审核中 and now in one
// transaction, with its claim event when the team's features are on, only while they are still
// what was read; a record another desk took first is passed over for the next. The claimed
// record is listed and shown; when none is left the operator is told so.
void claimNextRecord(Desk& d);

// After a record is shown: when it is under review with a fresh stamp and not by this window,
// the caption says who holds it and since when; otherwise the caption says nothing of it.
// Asks the server only for such a record, and only with the team's features on: its state and
// stamp again (the listing may be older), then who.
void showClaimHolder(Desk& d);

// Before a change of the shown record (a save, a stamp): when another operator holds it, as
// the server says now (its state and stamp read afresh, then who from the history), asks
// whether to `change` all the same, naming the holder and since when. The caption then names
// the current holder, or none. GoOn, or Declined (否) when nothing may be sent; Unread when the
// record's state could not be read (`failedWith`: the error number, 0 when none), for the
// caller to tell as its change's failure. Without the team's features it asks the server
// nothing, and nothing of the operator.
// With the server's claims, held means a live claim of another window; `claiming` (a stamp of
// 审核中, which takes a claim) is then refused, told, rather than asked: one holder per record.
enum class HolderAnswer { GoOn, Declined, Unread };
HolderAnswer goOnDespiteHolder(Desk& d, const Text& change, unsigned& failedWith,
                               bool claiming = false);
// After this window's own stamp of the shown record, which ends any claim on it.
void forgetHolderInCaption(Desk& d);

// The claims table's step of a change of the shown record, sent in the change's transaction
// (empty: none). A save of this window's claim renews it: it lasts the site's claim time from
// now. A stamp of 审核中 takes a claim, as Ctrl+N does; any other stamp ends this window's.
Text claimStepForSave(Desk& d);
Text claimStepForStamp(Desk& d, const Text& state);
// After this window's stamp of record `did` was written: a stamp of 审核中 with the server's
// claims is this window's claim (given back at close to `stateBefore` and `stampBefore`); any
// other stamp ends the window's claim of the record.
void stampWritten(Desk& d, const Text& did, const Text& state, const Text& stamp,
                  const std::optional<Text>& stateBefore, const std::optional<Text>& stampBefore);

// Gives back each claim of this window that is still as it left it (审核中 with its own
// stamp), with a release event in the same transaction; a record stamped or changed by
// someone else meanwhile is left alone. The claims are forgotten either way.
void releaseClaims(Desk& d);
