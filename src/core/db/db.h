#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/text/text.h"
#include "core/text/value_block.h"

// Connections to the MySQL server and stored result sets, known to callers only as integer
// handles; 0 means none, and every operation accepts 0 and then does nothing.
using ResultHandle = int;

struct DbTables;

// The owner of the handles: every connection and result made through it. Its end frees the
// results and closes the connections (COM_QUIT, then the socket). Each operation below takes
// the Database whose handles it is given; a handle means nothing to another one.
class Database {
 public:
  Database();
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // For the database layer's own files.
  DbTables& tables() { return *tables_; }

 private:
  std::unique_ptr<DbTables> tables_;
};

// Time-outs of the connection, in seconds, so that a server that accepts and never answers
// cannot hold the window. Connecting covers the server's greeting as well. Reading and writing
// apply to each wait for the next bytes, once (Connector/C does not retry a read that timed
// out), and leave room for the slowest statement: the deepest page of a million records takes
// about 0.5 s. A statement whose read times out fails; the next one reconnects.
inline constexpr unsigned kDbConnectTimeout = 5;
inline constexpr unsigned kDbReadTimeout = 15;
inline constexpr unsigned kDbWriteTimeout = 15;

// Set in every session, at connect and on every reconnect or move: a lock wait (row or table)
// ends on the server after 10 s and any statement after 12 s, each with its error, well
// before the 15 s read time-out. The first must be taken; a server that lacks the second
// (MySQL calls it otherwise) goes without it.
inline constexpr const char* kDbWaitLimits[] = {
    "SET SESSION innodb_lock_wait_timeout = 10, lock_wait_timeout = 10",
    "SET SESSION max_statement_time = 12",
};
// The second limit above, in seconds: no statement of a session outlives it on the server.
inline constexpr int kDbStatementLimitSeconds = 12;

// The table whose text columns decide the session's character set.
inline constexpr char kDbTextTable[] = "book";

// Connects over TCP (port from the client library's defaults: MYSQL_TCP_PORT, the services
// entry, 3306) with automatic reconnection and the time-outs above. The arguments are only
// defaults: the MySQL option files ([client] and [bookaudit] of /etc/mysql/my.cnf, ~/.my.cnf)
// override them, TLS settings included; the program reads the files and refuses (BadOption) a
// value it cannot read, a host entry above all, before it dials anything. TLS is used whenever
// the server offers it; ssl-enforce refuses a server without it before any credential is sent.
// Unless the server's certificate is verified (ssl-verify-server-cert, or a pinned ssl-fp),
// only methods that never send the password (mysql_native_password, client_ed25519) are
// allowed, or those the operator's file names (restricted-auth, enable-cleartext-plugin).
//
// The host may list several nodes of a Galera cluster, comma-separated, each with an optional
// port (dbParseHosts). They are tried in order and the first that answers and, when it runs
// wsrep, is a member of the primary component ready for queries, is used. When the node in use
// goes away, the next statement moves to the next node that is ready (see dbExecute).
//
// The session works in the character set of kDbTextTable's text columns: gbk, or latin1 for
// tables that keep GBK bytes in latin1 columns. Any other set is refused (0): saving GBK text
// through it would turn characters into "?". Also 0 when the session cannot be made to read
// statements in the character set that dbEscape escapes in.
int dbConnect(Database& db, const Text& host, const Text& user, const Text& password,
              const Text& database);

// Why a connection could not be made, as the operator needs to know it.
enum class DbFailure {
  None,
  Account,             // wrong account or password
  UnknownDatabase,     // the database does not exist, or the account has no right to it
  Unreachable,         // the host does not resolve, refuses, or does not answer
  CertificateRefused,  // the server's certificate failed verification
  TlsNotOffered,       // TLS is required here but the server does not offer it
  TableCharset,        // the table's text columns are neither gbk nor latin1
  NodeNotReady,        // a cluster node outside the primary component, not ready for queries
  BadOption,           // an option file's value the program cannot read (option, file, value)
  AuthRefused,         // the server asked for a method that would let the password out
  Other,
};

struct DbConnectError {
  DbFailure kind = DbFailure::None;
  unsigned code = 0;    // the Connector/C or server error number; 0 for TableCharset
  std::string message;  // the client library's text, or the table's character set
  // BadOption: the option, the file that gave it ("": the compiled-in setting), the value.
  std::string option = {}, file = {}, value = {};
};

// The failure of the last dbConnect that returned 0 (kind None after one that succeeded).
const DbConnectError& dbLastConnectError(Database& db);

// The kind of failure of a Connector/C or server error number; TLS errors are told apart by
// the library's message.
DbFailure dbFailureOf(unsigned code, const std::string& message);

// How a statement went: whether the server ran it and, when not, why, as the client library
// or the server said it.
struct DbOutcome {
  bool ran = false;
  unsigned error = 0;     // the server's or the client library's error number; 0 when it ran
  std::string errorText;  // their text for it, or why nothing was sent
  // It went out and its reply never came (the connection dropped, the read timed out): the
  // server may have run it, or may still. A caller tells the outcome as not known then, and
  // keeps whatever could undo it.
  bool replyLost = false;
  explicit operator bool() const { return ran; }
};

// Sends every byte of the statement, zero bytes included; the outcome says whether the server ran
// it. Sends nothing, and yields false, when the session (after a reconnect, a new one) does not
// read statements in the escaping character set, or the table's character set is not one the
// program handles.
//
// With a host list, or on a node that runs wsrep, a connection found gone before the
// statement (or a node that said it is not ready, error 1047) is made again to the next ready
// node of the list, with every check of dbConnect; the node listener is told once. A session
// lost inside a transaction fails the statement that finds it gone, as the client library's
// own reconnection does, so a transaction's later statements never run outside it; the next
// statement moves on. A statement refused with 1047 outside a transaction did not run, and is
// sent again on the new node.
DbOutcome dbExecute(Database& db, int connection, const Text& statement);

// One node of a host list.
struct DbNode {
  std::string host;
  unsigned port = 0;  // 0: the option files' port, else the client library's default
  bool operator==(const DbNode& o) const { return host == o.host && port == o.port; }
};

// "a, b:3307, [::1]:3308" -> the nodes in order; blanks around entries and empty entries are
// dropped. A host with more than one ':' and no brackets is an IPv6 address without a port.
// Empty when an entry is not a host with an optional port (1-65535): one bad entry refuses
// the whole list.
std::vector<DbNode> dbParseHosts(const std::string& list);

// The node the connection uses, as "host" or "host:port"; empty for no connection.
std::string dbNodeName(Database& db, int connection);

// Whether the connection's node runs wsrep (a Galera cluster node).
bool dbOnCluster(Database& db, int connection);

// Called on the program's thread, inside the statement that moved, when a connection has
// moved to another node; nullptr for none.
void dbSetNodeListener(Database& db,
                       std::function<void(int connection, const std::string& node)> listener);

// Reads that see every commit already made on any node of the cluster: on a wsrep node, sets
// the session's wsrep_sync_wait for reads (and keeps it across a move to another node) until
// called with false. Sends nothing to a server without wsrep. False when the node refused it.
bool dbSyncReads(Database& db, int connection, bool on);

// The rows that the last UPDATE or DELETE found, whether it changed them or not; 0 after a
// statement that failed.
uint64_t dbMatchedRows(Database& db, int connection);

// How a change keyed by one record went.
enum class DbChange {
  Matched,   // the server ran it and found its record (also when the values were already so)
  NoRecord,  // the server ran it and found no record
  Refused,   // the server did not run it
};

// Runs an UPDATE or DELETE keyed by one record and says how it went.
// `sent` tells how the statement went, and why it was refused.
DbChange dbChangeRecord(Database& db, int connection, const Text& statement, DbOutcome& sent);

// The warnings the server left with the last statement: on a server without a strict
// sql_mode a value cut to fit its column, or a character its column cannot hold, is stored
// changed and only warned of. 0 after a statement that failed.
unsigned dbWarningCount(Database& db, int connection);

// The server's error number for the last statement on the connection; 0 after one that ran.
unsigned dbErrorNumber(Database& db, int connection);
// Its text, as the server or the client library gave it; empty for none.
std::string dbErrorText(Database& db, int connection);
// The server gave up a transaction to break a deadlock, or a cluster refused its commit: the
// whole transaction was rolled back and may be run again.
inline constexpr unsigned kDbDeadlock = 1213;
// A row with the same key is there already (an INSERT, or a procedure's): nothing was written.
inline constexpr unsigned kDbDuplicateKey = 1062;
// A lock wait, or the statement itself, outlasted its limit (kDbWaitLimits) and was ended on
// the server: the statement did not run, and will not.
inline constexpr unsigned kDbLockWaitTimeout = 1205;
inline constexpr unsigned kDbStatementTimeout = 1969;
// From here on the numbers are the client library's own: the connection failed or was lost.
inline constexpr unsigned kDbClientErrors = 2000;

// Stores the whole result of the last statement; 0 when it has none.
ResultHandle dbStoreResult(Database& db, int connection);

// Reads the result of the last statement row by row and frees it, keeping no row: memory
// stays flat whatever the number of rows. The handle it yields names no result (it is freed),
// and is 0 exactly when dbStoreResult would have yielded 0: no result, or one that broke off.
ResultHandle dbDrainResult(Database& db, int connection);

int32_t dbFieldCount(Database& db, ResultHandle result);
uint64_t dbRowCount(Database& db, ResultHandle result);

// Reads a field of the row under the cursor (the last row when the cursor is past the end)
// without moving the cursor, as it is stored: every byte (zero bytes included), and nullopt
// for NULL. On false the destination is left as it was.
bool dbReadValue(Database& db, ResultHandle result, int32_t column,
                 std::optional<Text>& destination);

// Moves the cursor past the row under it; false when it already stood past the end.
bool dbNextRow(Database& db, ResultHandle result);

// One row as dbReadValue reads its fields: every byte, nullopt for NULL.
using DbRow = std::vector<std::optional<Text>>;
// Every row of a stored result whose cursor stands on its first row (as stored), in order; the
// cursor ends past the last. For results small enough to hold: a question's answer.
std::vector<DbRow> dbReadRows(Database& db, ResultHandle result);

// Every field of every row from the cursor on, row after row, appended to `values` as
// dbReadValue reads them (every byte, NULL apart from ''): at most `rows` rows; the cursor ends
// past the last row read. Returns the rows read. The block grows once, by the bytes of the rows
// read: a listing's hundred rows cost no allocation a value.
int64_t dbReadValues(Database& db, ResultHandle result, int64_t rows, ValueBlock& values);

// The TLS cipher of the connection's session; empty when it is not encrypted.
std::string dbCipher(Database& db, int connection);

// The connection's thread on the server (what KILL names); 0 for no connection. A reconnect
// or a move to another node gives it a new one.
unsigned long dbServerThread(Database& db, int connection);

// Told on the sending thread right before each statement of dbExecute goes out, after any
// reconnect or move: the connection, its node and the server thread that will run the statement,
// which is what a KILL QUERY of it must name (the client library never reconnects inside the
// send). Returning false keeps the statement from being sent (it fails, "已取消"). nullptr: none.
using DbSendListener =
    std::function<bool(int connection, const std::string& node, unsigned long serverThread)>;
void dbSetSendListener(Database& db, DbSendListener listener);

// Where the calls that wait for the server run: a connect, a statement, a result's rows and
// the reads' sync are each handed to the route, which runs the call where it belongs and
// returns once it has run (true), or declines (false) and the call runs on the caller's thread.
// The window's desk sends every call of its thread to its worker this way, so no statement of
// an action makes the window wait. nullptr: every call runs where it is made.
using DbRoute = std::function<bool(const std::function<void()>& call)>;
void dbSetRoute(Database& db, DbRoute route);

// Why a statement did not run, for the operator: the error number and the server's or the
// client library's text for it (错误 1205：Lock wait timeout exceeded), or the program's own
// reason in Chinese when nothing was sent.
Text dbReasonText(const DbOutcome& outcome);

// Releases a stored result; the handle is invalid afterwards.
void dbFreeResult(Database& db, ResultHandle result);

// The body of a quoted statement value ('...'), escaped in the connection's own character set
// so that every byte of the Text, zero bytes included, reaches the server as data. With
// likePattern, a backslash in the value also stays a literal character of the LIKE pattern; '%' and
// '_' stay wildcards.
Text dbEscape(Database& db, int connection, const Text& value, bool likePattern = false);
