#pragma once
// The statements of the team's features: the events of the history table, the claim of the
// next record and its release, and the questions asked of the history. Built from values
// already escaped (dbEscape) as the bodies of quoted values, Did as its digits; no window and
// no server, so the bytes returned are the bytes sent.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/statements/record_layout.h"
#include "core/text/text.h"

// The history table (sql/history.sql, sql/team.sql).
inline constexpr char kHistoryTable[] = "book_history";
// The site's settings (sql/team.sql): where it is, the server writes the history itself.
inline constexpr char kSettingsTable[] = "book_settings";

// Who writes the history's events: nobody (no table), the program in each change's own
// transaction (a site that ran sql/history.sql alone), or the server's triggers (sql/team.sql),
// told only the kind of each change and its reason.
enum class HistoryWriter { None, Client, Server };

// What an event records.
enum class TeamAction { Edit, Stamp, Delete, Restore, Claim, Release };
// Its name in the table's Action column ("edit", ...).
const char* teamActionName(TeamAction action);

// One event of a change, before it is sent: the values escaped; nullopt is NULL.
struct TeamEvent {
  Text did;  // digits
  TeamAction action;
  std::optional<RecordColumn> field;       // the column an edit, stamp, claim or release changed
  std::optional<Text> oldValue, newValue;  // escaped bodies; nullopt: NULL
  std::optional<Text> reason;              // escaped body; nullopt: NULL
};

// The INSERT of an event: its time (NOW(6)), operator (CURRENT_USER()) and node (@@hostname)
// are the server's, never the client's word. Values go in as _binary literals, so their bytes
// are stored as they are in any session character set.
Text historyInsertFor(const TeamEvent& event);
// The events of one change in one INSERT, so that they share one time: the events of a save
// are told apart from the next save's by it. `events` is not empty.
Text historyInsertFor(const std::vector<TeamEvent>& events);

// Whether the history table can be read: the question start-up asks once.
Text historyProbeStatement();

// The site's settings: FourEyes, ClaimMinutes, RejectReasons (GBK bytes, '|' apart, or NULL).
Text settingsStatement();

// What the server's triggers cannot know of the next change, sent in its own transaction just
// before it: its kind, and the operator's reason (escaped body; nullopt: none). The triggers
// read them from the session; the end statement clears them once the change is sent, so that
// no later statement is taken for this change.
// A take-back names the event it takes back (`takesBack`, its Id: digits), which the triggers
// write on each of its events.
Text changeKindStatementFor(TeamAction action, const std::optional<Text>& reason,
                            const std::optional<Text>& takesBack = std::nullopt);
Text changeKindEndStatement();

// The server's refusal of an approval under four eyes (error 1644, SQLSTATE 45000, from the
// trigger of sql/team.sql): who made the last content change, and when (to the second).
struct FourEyesRefusal {
  Text who, when;
};
std::optional<FourEyesRefusal> fourEyesRefusal(unsigned error, const std::string& message);

// The next record to claim below `belowDid` (digits; empty: from the top) in the listing's
// order, Did descending, among the records with an ISBN: waiting (未审核), or under review (审核中)
// with a stamp older than `staleStamp` (the stamp's own text form, compared as a time). Reads Did,
// Auditing, Date.
Text claimCandidateStatementFor(const Text& belowDid, const Text& staleStamp);

// The compare-and-set of a claim: the state and stamp become 审核中 and `stamp` only while
// they are still what was read (`readState`, `readStamp`: escaped, nullopt for NULL).
Text claimStatementFor(const Text& did, const std::optional<Text>& readState,
                       const std::optional<Text>& readStamp, const Text& stamp);

// Gives a claim back: the state and stamp return to what they were before it (nullopt: NULL)
// only while they are still the claim's own (审核中 and `claimStamp`).
Text releaseStatementFor(const Text& did, const Text& claimStamp,
                         const std::optional<Text>& stateBefore,
                         const std::optional<Text>& stampBefore);

// The claims table (sql/team.sql): where it is, a claim is a row of the server's, its end the
// server's time plus the site's claim time, and its window is known by a token.
inline constexpr char kClaimsTable[] = "book_claims";
// Whether the claims table can be read: asked once at start-up.
Text claimsProbeStatement();
// The next record to claim below `belowDid` (digits; empty: from the top), Did descending,
// among the records with an ISBN: waiting (未审核) or under review (审核中), and without a live
// claim by the server's clock, whatever their stamp. Reads Did, Auditing, Date.
Text liveClaimCandidateStatementFor(const Text& belowDid);
// The procedures of the claims table, for a record (digits) and a window's token (hex digits):
// take (fails with a duplicate key while another's claim lives), renew (a save of the holder),
// and end (a release or a stamp; only the token's own).
Text takeClaimStatementFor(const Text& did, const Text& token);
Text renewClaimStatementFor(const Text& did, const Text& token);
Text endClaimStatementFor(const Text& did, const Text& token);
// Gives a claim back as releaseStatementFor does, and only while the claims table holds the
// window's own claim of the record (its token), whatever the state's or stamp's text.
Text releaseOwnClaimStatementFor(const Text& did, const Text& token, const Text& claimStamp,
                                 const std::optional<Text>& stateBefore,
                                 const std::optional<Text>& stampBefore);

// Who holds a record under review by the server's claims: its live claim's holder and since
// when (DATETIME(6)), whether the claim is `token`'s (1 or 0), and whether its holder is the
// session's own account (1 or 0); no row when none holds it.
Text liveClaimHolderStatementFor(const Text& did, const Text& token);

// Who holds a record: the operator and time of the newest event that put it under review (a
// claim, or a stamp of 审核中). Reads Operator, At, and whether that operator is the session's
// own account (1 or 0).
Text claimHolderStatementFor(const Text& did);

// The newest content change of a record (any column but the audit state and its stamp, an
// insert or a restore among them): reads Operator, At, and whether it was made under the
// session's own user name, whatever the host (1 or 0).
Text lastEditStatementFor(const Text& did);

// The most bytes a reason can hold: the history's Reason column (VARBINARY(1024) in
// sql/history.sql), counted as stored, in GBK bytes.
inline constexpr std::size_t kReasonBytes = 1024;

// A record's events, newest first, at most `limit`, with the first `excerptBytes` bytes of each
// value and its length in bytes, never the whole value (a value may be megabytes): Id, At,
// Operator, Node, Action, Field, then OldValue, NewValue and Reason as (first bytes, length);
// NULL stays NULL in both; then, with `takesBack` (the triggers of sql/team.sql write the
// history), the Id of the event each took back and that event's time (to the second).
Text recordHistoryStatementFor(const Text& did, int limit, std::size_t excerptBytes,
                               bool takesBack = false);

// The events of the change that event `id` (digits) of record `did` belongs to, the one picked
// among them: Id, Action, Field, OldValue, NewValue whole, and whether it was made within the
// last day by the server's clock (1 or 0); in the order they were written.
Text takeBackEventsStatementFor(const Text& did, const Text& id);

// One event of a record (its Id, digits): OldValue, NewValue and Reason as (first bytes, length),
// at most `boundBytes` of each.
Text historyEventStatementFor(const Text& did, const Text& id, std::size_t boundBytes);
