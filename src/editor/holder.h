#pragma once
// The holder of the shown record: the detail view tells who holds a record under review by
// another desk, a change of it asks first, and the claims table's step goes in the change's
// own transaction.
#include <optional>

#include "core/text/text.h"
#include "desk/desk.h"

// A window's token in the claims table: 128 random bits as hex.
Text newClaimToken();
// The window's token in the claims table, made at its first claim.
const Text& windowToken(Desk& d);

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
