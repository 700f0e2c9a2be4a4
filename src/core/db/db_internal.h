#pragma once
// What the database layer's own files share: the tables behind the handles and the pieces one
// job needs of another. Not for use outside src/core/db.
#include <mysql.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/db/db.h"
#include "core/db/option_files.h"

// A connection or a result is released on every path that lets go of it.
struct MysqlClose {
  void operator()(MYSQL* m) const { mysql_close(m); }
};
using MysqlPtr = std::unique_ptr<MYSQL, MysqlClose>;
struct ResultFree {
  void operator()(MYSQL_RES* r) const { mysql_free_result(r); }
};
using ResultPtr = std::unique_ptr<MYSQL_RES, ResultFree>;

// What a connection needs to be made again, on the same node or another.
struct Session {
  std::vector<DbNode> nodes;
  std::size_t current = 0;
  Text user, password, database;  // the compiled-in defaults; the option files override them
  // What the option files said, read and checked once; shared by every session of the list.
  std::shared_ptr<const OptionValues> options;
  // The authentication methods allowed (empty: any), and whether TLS is required but not
  // verified, so that the gate below decides it before the login.
  std::shared_ptr<const std::string> allowedAuth;
  bool tlsGate = false;
  bool wsrep = false;      // the node in use runs wsrep
  bool syncReads = false;  // reads wait for the cluster (dbSyncReads)
  bool moveNext = false;   // the node in use is gone or not ready: move before sending
};

// One connection behind its handle.
struct DbConnection {
  MysqlPtr mysql;
  Session session;
  // The server thread whose session was last found to parse in the escaping character set: a
  // reconnect makes a new thread, whose session is checked before it takes a statement.
  unsigned long checkedThread = 0;
};

// The connections and stored results behind the handles of a Database. Handles are looked
// up, never cast to pointers, so no value a caller passes can crash. The results go before
// the connections (members are destroyed in reverse).
// A stored result, and the row whose lengths were last asked of Connector/C: it works them
// out for every field of the row at each asking, and a row is read field by field.
struct StoredResult {
  ResultPtr result;
  bool read = false;
  MYSQL_ROW_OFFSET readAt = nullptr;  // the cursor when the row below was read
  MYSQL_ROW row = nullptr;
  unsigned long* lengths = nullptr;
};

struct DbTables {
  std::map<int, DbConnection> connections;
  std::map<int, StoredResult> results;
  int nextConnection = 1;
  int nextResult = 1;
  DbConnectError lastConnectError;
  std::function<void(int connection, const std::string& node)> nodeListener;
  DbSendListener sendListener;
  DbRoute route;
};

DbConnection* dbConnectionOf(Database& db, int handle);
// Hands the call to the Database's route: true when it ran there (see dbSetRoute).
bool routed(Database& db, const std::function<void()>& call);
MYSQL* connectionOf(Database& db, int handle);

// The option files' values, as the client programs read them (client_options.cpp).
// Refuses a value the program cannot read, naming the option, its file and the value.
bool optionsReadable(const OptionValues& files, DbConnectError& failure);
// Hands Connector/C the options of the files, over the program's own settings.
void applyOptions(MYSQL* m, const OptionValues& files);
bool optionOn(const OptionValues& files, const char* key);
// Whether the server's certificate is checked (against a CA, or a pinned fingerprint).
bool verifiedTls(const OptionValues& files);
// Which authentication methods a session allows; empty: any.
std::string allowedAuth(const OptionValues& files);
// Restricts the methods of a connection about to be made: the TLS gate first when the session
// requires TLS it cannot verify, else the session's allowed methods.
void restrictAuth(MYSQL* m, const Session& s);
// After the first login: a reconnect starts at the gate again.
void restrictAuthForReconnects(MYSQL* m, const Session& s);
