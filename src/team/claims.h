#pragma once
// The team's queue: Ctrl+N claims the next record waiting for review, and closing the window
// gives back the claims this window did not finish. Who holds the shown record, and the claim's
// step in a change of it, are the editor's (editor/holder.h).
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

// Claims the next record below the shown one (from the top when none is shown, then from the
// top again), Did descending, found on the server: one waiting (未审核), or under review
// (审核中) with a stamp older than the claim time. State and stamp become 审核中 and now in one
// transaction, with its claim event when the team's features are on, only while they are still
// what was read; a record another desk took first is passed over for the next. The claimed
// record is listed and shown; when none is left the operator is told so.
void claimNextRecord(Desk& d);

// Gives back each claim of this window that is still as it left it (审核中 with its own
// stamp), with a release event in the same transaction; a record stamped or changed by
// someone else meanwhile is left alone. The claims are forgotten either way.
void releaseClaims(Desk& d);
