#pragma once
#include <cstdint>
#include <optional>

#include "platform/text.h"

// The one connection to the MySQL server and the stored result sets, known to callers only as
// integer handles; 0 means none, and every operation accepts 0 and then does nothing.
using ResultHandle = int;

// The connection made at start-up; 0 when connecting failed. Kept across reconnects.
extern int DbHandle;

// Time-outs of the connection, in seconds, so that a server that accepts and never answers
// cannot hold the window. Connecting covers the server's greeting as well. Reading and writing
// apply to each wait for the next bytes, once (Connector/C does not retry a read that timed
// out), and leave room for the slowest statement: the deepest page of a million records takes
// about 0.5 s. A statement whose read times out fails; the next one reconnects.
inline constexpr unsigned kDbConnectTimeout = 5;
inline constexpr unsigned kDbReadTimeout = 15;
inline constexpr unsigned kDbWriteTimeout = 15;

// Connects over TCP (port from the client library's defaults: MYSQL_TCP_PORT, the services
// entry, 3306) with automatic reconnection and the time-outs above, working in the server's
// default character set. 0 also when the session cannot be made to read statements in the
// character set that dbEscape escapes in.
int dbConnect(const Text& host, const Text& user, const Text& password, const Text& database);

// Sends the statement's bytes up to its first zero byte; true when the server ran it. Sends
// nothing, and yields false, when the session (after a reconnect, a new one) does not read
// statements in the escaping character set.
bool dbExecute(int connection, const Text& statement);

// The rows that the last UPDATE or DELETE found, whether it changed them or not; 0 after a
// statement that failed.
uint64_t dbMatchedRows(int connection);

// How a change keyed by one record went.
enum class DbChange {
  Matched,   // the server ran it and found its record (also when the values were already so)
  NoRecord,  // the server ran it and found no record
  Refused,   // the server did not run it
};

// Runs an UPDATE or DELETE keyed by one record and says how it went.
DbChange dbChangeRecord(int connection, const Text& statement);

// The server's error number for the last statement on the connection; 0 after one that ran.
unsigned dbErrorNumber(int connection);
// The server gave up a transaction to break a deadlock, or a cluster refused its commit: the
// whole transaction was rolled back and may be run again.
inline constexpr unsigned kDbDeadlock = 1213;

// Stores the whole result of the last statement; 0 when it has none.
ResultHandle dbStoreResult(int connection);

int32_t dbFieldCount(ResultHandle result);
uint64_t dbRowCount(ResultHandle result);

// Reads a field of the row under the cursor (the last row when the cursor is past the end)
// without moving the cursor. NULL reads as empty Text; a value ends at its first zero byte.
// On false the destination is left as it was.
bool dbReadField(ResultHandle result, int32_t column, Text& destination);

// The same field as it is stored: every byte (zero bytes included), and nullopt for NULL.
bool dbReadValue(ResultHandle result, int32_t column, std::optional<Text>& destination);

// Moves the cursor past the row under it; false when it already stood past the end.
bool dbNextRow(ResultHandle result);

// Releases a stored result; the handle is invalid afterwards.
void dbFreeResult(ResultHandle result);

// The body of a quoted statement value ('...'), escaped in the connection's own character set
// so that every byte of the Text reaches the server as data. With likePattern, a backslash in
// the value also stays a literal character of the LIKE pattern; '%' and '_' stay wildcards.
Text dbEscape(int connection, const Text& value, bool likePattern = false);
