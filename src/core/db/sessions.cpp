// The connection: made on one node of the list with every check, moved to the next ready node
// when its node goes away, and the statements sent on it.
#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>

#include <poll.h>
#include <sys/socket.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "core/db/db_internal.h"
#include "core/text/gbk.h"

Database::Database() : tables_(std::make_unique<DbTables>()) {}
Database::~Database() = default;

DbConnection* dbConnectionOf(Database& db, int handle) {
  auto& connections = db.tables().connections;
  auto it = connections.find(handle);
  return it == connections.end() ? nullptr : &it->second;
}

MYSQL* connectionOf(Database& db, int handle) {
  DbConnection* c = dbConnectionOf(db, handle);
  return c ? c->mysql.get() : nullptr;
}

namespace {

// Whether two character set names, one from the client library and one from the server, name
// the same set (the server calls utf8 utf8mb3).
bool sameCharset(const char* a, const char* b) {
  auto canonical = [](std::string name) { return name == "utf8" ? std::string("utf8mb3") : name; };
  return a && b && canonical(a) == canonical(b);
}

// Whether the server reads statements in the character set that dbEscape escapes in. If it
// does not, a GBK lead byte that the escaper took for a single byte swallows the backslash
// put before a quote, and the quote ends the value (the 0xBF 0x27 injection).
bool sessionAgrees(MYSQL* m) {
  const char query[] = "select @@character_set_client, @@character_set_connection";
  if (mysql_real_query(m, query, sizeof query - 1) != 0) return false;
  MYSQL_RES* r = mysql_store_result(m);
  if (!r) return false;
  MYSQL_ROW row = mysql_num_fields(r) == 2 ? mysql_fetch_row(r) : nullptr;
  const bool agrees = row && m->charset && sameCharset(row[0], m->charset->csname) &&
                      sameCharset(row[1], m->charset->csname);
  mysql_free_result(r);
  return agrees;
}

// The character set of the text table's text columns: one name, several joined by ",", or
// "gbk" (the program's own text) when the table has none or is missing. False when the
// question could not be asked.
bool tableCharset(MYSQL* m, std::string& charset) {
  const std::string query =
      std::string(
          "select distinct CHARACTER_SET_NAME from information_schema.COLUMNS where "
          "TABLE_SCHEMA = database() and TABLE_NAME = '") +
      kDbTextTable + "' and CHARACTER_SET_NAME is not null order by 1";
  if (mysql_real_query(m, query.data(), query.size()) != 0) return false;
  MYSQL_RES* r = mysql_store_result(m);
  if (!r) return false;
  charset.clear();
  while (MYSQL_ROW row = mysql_fetch_row(r))
    if (row[0]) charset += (charset.empty() ? "" : ",") + std::string(row[0]);
  mysql_free_result(r);
  if (charset.empty()) charset = "gbk";
  return true;
}

// gbk columns are read in gbk; latin1 columns hold GBK bytes that must pass unchanged, so
// the session is latin1 too. Through any other set, GBK text would not survive a save.
bool handledCharset(const std::string& charset) {
  return charset == "gbk" || charset == "latin1";
}

// Puts the session in the character set of the text table and checks that it is there;
// `charset` tells what the table has. False when the set is not handled or cannot be taken.
bool adoptTableCharset(MYSQL* m, std::string& charset) {
  if (!tableCharset(m, charset) || !handledCharset(charset)) return false;
  if (!(m->charset && sameCharset(m->charset->csname, charset.c_str()) && sessionAgrees(m)) &&
      mysql_set_character_set(m, charset.c_str()) != 0)
    return false;
  return sessionAgrees(m);
}

bool peerClosed(MYSQL* m);

// Whether the client library may make the connection again (not for one that may move).
bool reconnects(MYSQL* m) {
  my_bool on = 0;
  mysql_get_optionv(m, MYSQL_OPT_RECONNECT, &on);
  return on;
}

// Makes sure a statement sent now reaches a session that agrees with the escaping and with
// the table; false when it cannot, and then nothing may be sent.
bool readyForStatement(DbConnection& c) {
  MYSQL* m = c.mysql.get();
  // A connection whose last reply was lost, or whose server closed it (a restart), is made
  // again now rather than inside the send, so its new session is checked, and its server
  // thread told, before the statement goes out. Reconnecting runs the SET NAMES that
  // dbConnect registered.
  if (!m->net.pvio || (reconnects(m) && peerClosed(m))) {
    // A transaction does not outlive its connection: the caller of the statement that lost
    // it has been told. The library refuses to reconnect while it still marks one open.
    m->server_status &= ~SERVER_STATUS_IN_TRANS;
    if (mariadb_reconnect(m) != 0) return false;
  }
  if (c.checkedThread != 0 && c.checkedThread == mysql_thread_id(m)) return true;
  // A new session: the table may have been changed while the connection was away.
  std::string charset;
  if (!adoptTableCharset(m, charset)) return false;
  c.checkedThread = mysql_thread_id(m);
  return true;
}

std::string nodeName(const DbNode& node) {
  if (node.port == 0) return node.host;
  const bool v6 = node.host.find(':') != std::string::npos;
  return (v6 ? "[" + node.host + "]" : node.host) + ":" + std::to_string(node.port);
}

// The value of the first row's second field of a SHOW statement; nullopt when it has no row.
// False when the statement failed.
bool showValue(MYSQL* m, const char* query, std::optional<std::string>& value) {
  if (mysql_real_query(m, query, std::strlen(query)) != 0) return false;
  MYSQL_RES* r = mysql_store_result(m);
  if (!r) return false;
  MYSQL_ROW row = mysql_num_fields(r) == 2 ? mysql_fetch_row(r) : nullptr;
  value.reset();
  if (row && row[1]) value = row[1];
  mysql_free_result(r);
  return true;
}

// Whether the node runs wsrep, and if so whether it is in the primary component and ready.
// A server without wsrep hears only the first question.
bool nodeReady(MYSQL* m, bool& wsrep) {
  std::optional<std::string> on, ready;
  if (!showValue(m, "SHOW VARIABLES LIKE 'wsrep_on'", on)) return false;
  wsrep = on && *on == "ON";
  if (!wsrep) return true;
  return showValue(m, "SHOW STATUS LIKE 'wsrep_ready'", ready) && ready && *ready == "ON";
}

// A session on one node, with every check of a new connection made; nullptr (and the reason
// in `failure`) when it cannot be had.
MysqlPtr openSession(const DbNode& node, const Session& s, DbConnectError& failure, bool& wsrep) {
  // The one way out of a failure: the reason told, the half-made connection closed by its
  // owner.
  const auto fail = [&failure](DbConnectError why) {
    failure = std::move(why);
    return MysqlPtr();
  };
  const auto failWith = [&fail](MYSQL* m) {
    return fail({dbFailureOf(mysql_errno(m), mysql_error(m)), mysql_errno(m), mysql_error(m)});
  };
  failure = DbConnectError();
  MysqlPtr owner(mysql_init(nullptr));
  MYSQL* m = owner.get();
  if (!m) return fail({DbFailure::Other, CR_OUT_OF_MEMORY, "out of memory"});
  // TCP also for "localhost", where the library would otherwise take the local socket.
  unsigned protocol = MYSQL_PROTOCOL_TCP;
  mysql_optionsv(m, MYSQL_OPT_PROTOCOL, &protocol);
  // Connector/C has reconnection off; the system relies on it being on.
  my_bool reconnect = 1;
  mysql_optionsv(m, MYSQL_OPT_RECONNECT, &reconnect);
  // Reconnects copy these options, so they hold for every later connection too.
  mysql_optionsv(m, MYSQL_OPT_CONNECT_TIMEOUT, &kDbConnectTimeout);
  mysql_optionsv(m, MYSQL_OPT_READ_TIMEOUT, &kDbReadTimeout);
  mysql_optionsv(m, MYSQL_OPT_WRITE_TIMEOUT, &kDbWriteTimeout);
  // The arguments are defaults only: the option files' values go in after them and win. The
  // node was already chosen from the files' host list.
  mysql_optionsv(m, MARIADB_OPT_USER, s.user.c_str());
  mysql_optionsv(m, MARIADB_OPT_PASSWORD, s.password.c_str());
  mysql_optionsv(m, MARIADB_OPT_SCHEMA, s.database.c_str());
  applyOptions(m, *s.options);
  // TLS whenever the server offers it: in Connector/C 3.3 this option asks for TLS and goes
  // on without it when the server has none. Verification follows the files' ssl-ca,
  // ssl-verify-server-cert and ssl-fp; ssl-enforce is the gate's.
  my_bool useTls = 1;
  mysql_optionsv(m, MYSQL_OPT_SSL_ENFORCE, &useTls);
  restrictAuth(m, s);
  // CLIENT_FOUND_ROWS: an UPDATE counts the rows it found, also when it wrote back the values
  // they already held, so that "no row" means the record is gone.
  if (!mysql_real_connect(m, node.host.c_str(), nullptr, nullptr, nullptr, node.port, nullptr,
                          CLIENT_FOUND_ROWS)) {
    // Refused by the gate's own restriction: a server that did not negotiate a method, and
    // without TLS.
    if (s.tlsGate && !(m->server_capabilities & CLIENT_SSL))
      return fail({DbFailure::TlsNotOffered, CR_SSL_CONNECTION_ERROR,
                   "SSL is required, but the server does not support it"});
    return failWith(m);
  }
  restrictAuthForReconnects(m, s);
  // Work in the table's character set, whatever the server's default and [client]'s
  // default-character-set. Reconnects announce it in their handshake and set it again after
  // the server's init_connect; each new session is checked before it takes a statement.
  std::string charset;
  if (!adoptTableCharset(m, charset)) {
    if (!handledCharset(charset) && !charset.empty())
      return fail({DbFailure::TableCharset, 0, charset});
    if (mysql_errno(m) == ER_UNKNOWN_COM_ERROR)
      return fail({DbFailure::NodeNotReady, ER_UNKNOWN_COM_ERROR, mysql_error(m)});
    return failWith(m);
  }
  // A cluster node outside the primary component answers, but refuses every query on data.
  if (!nodeReady(m, wsrep)) {
    if (mysql_errno(m) != 0 && mysql_errno(m) != ER_UNKNOWN_COM_ERROR) return failWith(m);
    return fail({DbFailure::NodeNotReady, ER_UNKNOWN_COM_ERROR, "wsrep_ready is OFF"});
  }
  // Every wait for a lock, and every statement, ends on the server, with its error, before
  // the read time-out ends it on the client: a change then either ran or was refused, and
  // never runs later unseen behind a reply that was given up on.
  std::vector<std::string> limits;
  for (const char* limit : kDbWaitLimits) {
    if (mysql_real_query(m, limit, std::strlen(limit)) == 0) {
      limits.push_back(limit);
    } else if (limit == kDbWaitLimits[0]) {
      return failWith(m);
    }
    // A server without max_statement_time (MySQL) keeps the lock waits' limits alone.
  }
  const std::string setNames = "SET NAMES " + charset;
  bool registered = mysql_optionsv(m, MYSQL_SET_CHARSET_NAME, charset.c_str()) == 0 &&
                    mysql_optionsv(m, MYSQL_INIT_COMMAND, setNames.c_str()) == 0;
  for (const std::string& limit : limits)
    registered = registered && mysql_optionsv(m, MYSQL_INIT_COMMAND, limit.c_str()) == 0;
  if (!registered) return fail({DbFailure::Other, mysql_errno(m), mysql_error(m)});
  return owner;
}

// How much a failure tells the operator: a node that answered but is not ready says more
// than one that did not answer, and one that names the account, the database, the
// certificate or the table says more than either, since every node of a list may be down.
int telling(DbFailure kind) {
  return kind == DbFailure::Unreachable ? 0 : kind == DbFailure::NodeNotReady ? 1 : 2;
}

// Whether the server has closed a connection that sits between statements: its end of the
// socket reads as closed, or sent bytes nobody asked for (the goodbye of a server shutting
// down). Asks nothing of the server.
bool peerClosed(MYSQL* m) {
  const my_socket fd = mysql_get_socket(m);
  if (static_cast<int>(fd) < 0) return true;
  pollfd p{static_cast<int>(fd), POLLIN | POLLRDHUP, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  if (p.revents & (POLLHUP | POLLRDHUP | POLLERR)) return true;
  char byte;
  const ssize_t n = ::recv(static_cast<int>(fd), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n == 0) return true;
  if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
  // Under TLS the server may send a session ticket unasked; the statement will tell.
  return mysql_get_ssl_cipher(m) == nullptr;
}

// A connection that may move is made again only here, never by the client library: its own
// reconnection would take the host list from the option files and land on any node that
// answers, unchecked and untold.
void reconnectOnlyHere(MYSQL* m, const Session& s) {
  if (s.nodes.size() < 2 && !s.wsrep) return;
  my_bool off = 0;
  mysql_optionsv(m, MYSQL_OPT_RECONNECT, &off);
}

// Moves the connection to the next node of its list that is ready, the node it leaves last.
bool moveToNextNode(Database& db, int handle, DbConnection& c) {
  Session& s = c.session;
  const std::size_t n = s.nodes.size();
  for (std::size_t k = 1; k <= n; ++k) {
    const std::size_t i = (s.current + k) % n;
    DbConnectError failure;
    bool wsrep = false;
    MysqlPtr fresh = openSession(s.nodes[i], s, failure, wsrep);
    if (!fresh) continue;
    c.mysql = std::move(fresh);
    MYSQL* m = c.mysql.get();
    c.checkedThread = mysql_thread_id(m);
    s.current = i;
    s.wsrep = wsrep;
    s.moveNext = false;
    reconnectOnlyHere(m, s);
    if (s.wsrep && s.syncReads) {
      const char set[] = "SET SESSION wsrep_sync_wait = 1";
      if (mysql_real_query(m, set, sizeof set - 1) != 0) {
        s.moveNext = true;
        return false;
      }
    }
    if (db.tables().nodeListener) db.tables().nodeListener(handle, nodeName(s.nodes[i]));
    return true;
  }
  return false;
}

// Whether a connection of a host list, or to a cluster node, may move between nodes.
bool movable(const Session& s) {
  return s.nodes.size() > 1 || s.wsrep;
}

// Whether the text can name a host: a name or an IPv4 address (letters, digits, '.', '-', '_'),
// or with `v6` an IPv6 address (hex digits, ':', '.', and a '%' zone).
bool hostText(const std::string& host, bool v6) {
  if (host.empty()) return false;
  for (unsigned char c : host) {
    const bool ok =
        std::isalnum(c) || c == '.' || c == '-' || c == '_' || (v6 && (c == ':' || c == '%'));
    if (!ok) return false;
  }
  return true;
}

// One entry of a host list; false when it is not a host with an optional port.
bool parseHost(const std::string& entry, DbNode& node) {
  std::string port;
  if (entry[0] == '[') {
    const std::size_t close = entry.find(']');
    if (close == std::string::npos) return false;
    node.host = entry.substr(1, close - 1);
    if (!hostText(node.host, true) || node.host.find(':') == std::string::npos) return false;
    if (close + 1 < entry.size()) {
      if (entry[close + 1] != ':') return false;
      port = entry.substr(close + 2);
      if (port.empty()) return false;
    }
  } else if (entry.find(':') != entry.rfind(':')) {
    node.host = entry;
    if (!hostText(node.host, true)) return false;
  } else {
    const std::size_t colon = entry.find(':');
    node.host = entry.substr(0, colon);
    if (!hostText(node.host, false)) return false;
    if (colon != std::string::npos) {
      port = entry.substr(colon + 1);
      if (port.empty()) return false;
    }
  }
  if (!port.empty()) {
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
    const unsigned long p = std::stoul(port);
    if (p == 0 || p > 65535) return false;
    node.port = static_cast<unsigned>(p);
  }
  return true;
}

// Whether a failed send left the statement's fate open: it may have reached the server (a
// reply lost with the connection, a read that timed out) and may run there or have run.
bool replyMayBeLost(unsigned error) {
  return error == CR_SERVER_LOST || error == CR_SERVER_GONE_ERROR;
}

// Sends the whole statement, zero bytes included: under NO_BACKSLASH_ESCAPES a zero byte
// inside a quoted value stays raw, and the statement must not end there.
DbOutcome send(MYSQL* m, const Text& statement) {
  DbOutcome outcome;
  outcome.ran = mysql_real_query(m, statement.data(), statement.size()) == 0;
  if (!outcome.ran) {
    outcome.error = mysql_errno(m);
    outcome.errorText = mysql_error(m);
    outcome.replyLost = replyMayBeLost(outcome.error);
    // A COMMIT ended by a kill (the operator's cancel) may have been made before the kill came.
    if (outcome.error == ER_QUERY_INTERRUPTED && statement.bytes() == "COMMIT")
      outcome.replyLost = true;
  }
  return outcome;
}

// A statement that was not sent: the reason is the connection's, when it has one, else `why`
// (GBK, for the operator).
DbOutcome notSent(MYSQL* m, const Text& why) {
  DbOutcome outcome;
  outcome.error = m ? mysql_errno(m) : 0;
  outcome.errorText = m && outcome.error ? mysql_error(m) : why.bytes();
  return outcome;
}

// Sends the statement on the session that runs it now, after telling the send listener its
// server thread: the client library's own reconnection is off for the send, as it would make a
// new session inside it that no KILL could name. Reconnecting is dbExecute's, before a send.
DbOutcome sendTold(Database& db, int connection, DbConnection& c, const Text& statement) {
  MYSQL* m = c.mysql.get();
  const auto& listener = db.tables().sendListener;
  if (listener &&
      !listener(connection, nodeName(c.session.nodes[c.session.current]), mysql_thread_id(m)))
    return notSent(nullptr, gbk("已取消"));
  const my_bool reconnect = reconnects(m);
  my_bool off = 0;
  mysql_optionsv(m, MYSQL_OPT_RECONNECT, &off);
  DbOutcome outcome = send(m, statement);
  mysql_optionsv(m, MYSQL_OPT_RECONNECT, &reconnect);
  return outcome;
}

}  // namespace

const DbConnectError& dbLastConnectError(Database& db) {
  return db.tables().lastConnectError;
}

DbFailure dbFailureOf(unsigned code, const std::string& message) {
  struct Kind {
    unsigned code;
    DbFailure kind;
  };
  static constexpr Kind kKinds[] = {
      {ER_ACCESS_DENIED_ERROR, DbFailure::Account},
      {ER_ACCESS_DENIED_NO_PASSWORD_ERROR, DbFailure::Account},
      {CR_AUTH_PLUGIN_CANNOT_LOAD, DbFailure::Account},
      // The server asked for a method the session does not allow (see allowedAuth).
      {CR_PLUGIN_NOT_ALLOWED, DbFailure::AuthRefused},
      {ER_BAD_DB_ERROR, DbFailure::UnknownDatabase},
      // The server says this also for a database that does not exist, to an account without
      // the right to know.
      {ER_DBACCESS_DENIED_ERROR, DbFailure::UnknownDatabase},
      {CR_CONNECTION_ERROR, DbFailure::Unreachable},
      {CR_CONN_HOST_ERROR, DbFailure::Unreachable},
      {CR_UNKNOWN_HOST, DbFailure::Unreachable},
      {CR_SERVER_GONE_ERROR, DbFailure::Unreachable},
      {CR_SERVER_LOST, DbFailure::Unreachable},
      {CR_SERVER_HANDSHAKE_ERR, DbFailure::Unreachable},
      {CR_IPSOCK_ERROR, DbFailure::Unreachable},
      {CR_SOCKET_CREATE_ERROR, DbFailure::Unreachable},
      // What a Galera node outside the primary component says to every query on data.
      {ER_UNKNOWN_COM_ERROR, DbFailure::NodeNotReady},
  };
  if (code == CR_SSL_CONNECTION_ERROR)
    return message.find("does not support") != std::string::npos ? DbFailure::TlsNotOffered
                                                                 : DbFailure::CertificateRefused;
  for (const Kind& k : kKinds)
    if (k.code == code) return k.kind;
  return DbFailure::Other;
}

std::vector<DbNode> dbParseHosts(const std::string& list) {
  std::vector<DbNode> nodes;
  std::size_t pos = 0;
  while (pos <= list.size()) {
    std::size_t comma = list.find(',', pos);
    if (comma == std::string::npos) comma = list.size();
    std::string entry = list.substr(pos, comma - pos);
    pos = comma + 1;
    const std::size_t first = entry.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    entry = entry.substr(first, entry.find_last_not_of(" \t") - first + 1);
    DbNode node;
    // No guess at a server the entry did not name: one bad entry refuses the list.
    if (!parseHost(entry, node)) return {};
    nodes.push_back(node);
  }
  return nodes;
}

int dbConnect(Database& db, const Text& host, const Text& user, const Text& password,
              const Text& database) {
  int made = 0;
  if (routed(db, [&] { made = dbConnect(db, host, user, password, database); })) return made;
  DbTables& tables = db.tables();
  DbConnectError& failure = tables.lastConnectError;
  failure = DbConnectError();
  const OptionValues files = readOptionFiles(clientOptionGroups());
  for (const std::string& f : passwordFilesOpenToOthers(files))
    std::fprintf(stderr,
                 "bookaudit: warning: %s holds a password and other users can read it; make it "
                 "readable by its owner alone (chmod 600)\n",
                 f.c_str());
  Session s;
  s.user = user;
  s.password = password;
  s.database = database;
  if (!optionsReadable(files, failure)) return 0;
  auto fileHost = files.values.find("host");
  const bool fromFile = fileHost != files.values.end();
  s.nodes = dbParseHosts(fromFile ? fileHost->second : host.bytes());
  if (s.nodes.empty()) {
    // Never the compiled-in server in place of the one the file named.
    const std::string value = fromFile ? fileHost->second : host.bytes();
    const std::string file = fromFile ? files.files.at("host") : std::string();
    failure = {DbFailure::BadOption, 0, "host = " + value + " in " + file};
    failure.option = "host";
    failure.file = file;
    failure.value = value;
    return 0;
  }
  s.options = std::make_shared<const OptionValues>(files);
  s.allowedAuth = std::make_shared<const std::string>(allowedAuth(files));
  s.tlsGate = optionOn(files, "ssl-enforce") && !verifiedTls(files);
  DbConnectError told;
  for (std::size_t i = 0; i < s.nodes.size(); ++i) {
    DbConnectError nodeFailure;
    MysqlPtr m = openSession(s.nodes[i], s, nodeFailure, s.wsrep);
    if (!m) {
      if (i == 0 || telling(nodeFailure.kind) > telling(told.kind)) told = nodeFailure;
      continue;
    }
    s.current = i;
    reconnectOnlyHere(m.get(), s);
    const int handle = tables.nextConnection++;
    DbConnection& c = tables.connections[handle];
    c.checkedThread = mysql_thread_id(m.get());
    c.mysql = std::move(m);
    c.session = std::move(s);
    return handle;
  }
  failure = told;
  return 0;
}

std::string dbNodeName(Database& db, int connection) {
  const DbConnection* c = dbConnectionOf(db, connection);
  return c ? nodeName(c->session.nodes[c->session.current]) : std::string();
}

bool dbOnCluster(Database& db, int connection) {
  const DbConnection* c = dbConnectionOf(db, connection);
  return c && c->session.wsrep;
}

void dbSetNodeListener(Database& db,
                       std::function<void(int connection, const std::string& node)> listener) {
  db.tables().nodeListener = std::move(listener);
}

bool dbSyncReads(Database& db, int connection, bool on) {
  bool synced = false;
  if (routed(db, [&] { synced = dbSyncReads(db, connection, on); })) return synced;
  DbConnection* c = dbConnectionOf(db, connection);
  if (!c) return false;
  c->session.syncReads = on;
  if (!c->session.wsrep) return true;
  return dbExecute(db, connection,
                   Text::ascii(on ? "SET SESSION wsrep_sync_wait = 1"
                                  : "SET SESSION wsrep_sync_wait = 0"))
      .ran;
}

std::string dbCipher(Database& db, int connection) {
  MYSQL* m = connectionOf(db, connection);
  const char* cipher = m ? mysql_get_ssl_cipher(m) : nullptr;
  return cipher ? cipher : "";
}

void dbSetSendListener(Database& db, DbSendListener listener) {
  db.tables().sendListener = std::move(listener);
}

void dbSetRoute(Database& db, DbRoute route) {
  db.tables().route = std::move(route);
}

bool routed(Database& db, const std::function<void()>& call) {
  const DbRoute& route = db.tables().route;
  return route && route(call);
}

Text dbReasonText(const DbOutcome& outcome) {
  Text reason;
  if (outcome.error != 0) reason = gbk("错误 ") + Text::ascii(std::to_string(outcome.error));
  if (!outcome.errorText.empty())
    reason += (reason.empty() ? Text() : gbk("：")) + Text::fromGbk(outcome.errorText);
  return reason.empty() ? gbk("原因不明") : reason;
}

unsigned long dbServerThread(Database& db, int connection) {
  MYSQL* m = connectionOf(db, connection);
  return m ? mysql_thread_id(m) : 0;
}

DbOutcome dbExecute(Database& db, int connection, const Text& statement) {
  DbOutcome routedOutcome;
  if (routed(db, [&] { routedOutcome = dbExecute(db, connection, statement); }))
    return routedOutcome;
  DbConnection* c = dbConnectionOf(db, connection);
  if (!c) {
    // Why the connection is missing, when connecting was tried on this Database.
    const DbConnectError& failed = db.tables().lastConnectError;
    DbOutcome outcome = notSent(nullptr, gbk("没有数据库连接"));
    if (failed.kind != DbFailure::None) {
      outcome.error = failed.code;
      outcome.errorText = failed.message;
    }
    return outcome;
  }
  Session& s = c->session;
  MYSQL* m = c->mysql.get();
  if (movable(s) && (s.moveNext || !m->net.pvio || peerClosed(m))) {
    s.moveNext = true;
    if (m->server_status & SERVER_STATUS_IN_TRANS) {
      // The transaction went with the session: this statement must not run without it.
      m->server_status &= ~SERVER_STATUS_IN_TRANS;
      return notSent(m, gbk("事务随其数据库节点一起断开"));
    }
    if (!moveToNextNode(db, connection, *c))
      return notSent(nullptr, gbk("列表中没有可用的数据库节点"));
    m = c->mysql.get();
  }
  if (!movable(s) && m->net.pvio && (m->server_status & SERVER_STATUS_IN_TRANS) && reconnects(m) &&
      peerClosed(m)) {
    // The server closed the session inside a transaction: the statement must not run without
    // it (the client library's reconnection refuses too). The next statement reconnects.
    m->server_status &= ~SERVER_STATUS_IN_TRANS;
    DbOutcome lost = notSent(nullptr, gbk("事务随断开的连接一起丢失"));
    lost.error = CR_SERVER_GONE_ERROR;
    return lost;
  }
  if (!readyForStatement(*c)) return notSent(m, gbk("会话未能以表的字符集接收语句"));
  const bool inTransaction = m->server_status & SERVER_STATUS_IN_TRANS;
  DbOutcome outcome = sendTold(db, connection, *c, statement);
  if (!movable(s)) {
    // Written to a connection found gone (the server restarted): nothing reached the server, so
    // it is sent once more on a new session, as the client library's reconnection would,
    // unless a transaction went with the old one.
    if (outcome.ran || outcome.error != CR_SERVER_GONE_ERROR || inTransaction || m->net.pvio)
      return outcome;
    if (!reconnects(m)) return outcome;
    if (!readyForStatement(*c)) return notSent(m, gbk("会话未能以表的字符集接收语句"));
    return sendTold(db, connection, *c, statement);
  }
  if (outcome.ran) return outcome;
  if (outcome.error == CR_SERVER_LOST || outcome.error == CR_SERVER_GONE_ERROR) s.moveNext = true;
  if (outcome.error != ER_UNKNOWN_COM_ERROR) return outcome;
  // The node left the primary component; the statement did not run there.
  s.moveNext = true;
  if (m->server_status & SERVER_STATUS_IN_TRANS) return outcome;
  if (!moveToNextNode(db, connection, *c)) return outcome;
  m = c->mysql.get();
  if (!readyForStatement(*c)) return notSent(m, gbk("会话未能以表的字符集接收语句"));
  return sendTold(db, connection, *c, statement);
}

uint64_t dbMatchedRows(Database& db, int connection) {
  MYSQL* m = connectionOf(db, connection);
  if (!m) return 0;
  const my_ulonglong n = mysql_affected_rows(m);
  return n == static_cast<my_ulonglong>(-1) ? 0 : static_cast<uint64_t>(n);
}

DbChange dbChangeRecord(Database& db, int connection, const Text& statement, DbOutcome& sent) {
  if (!(sent = dbExecute(db, connection, statement))) return DbChange::Refused;
  return dbMatchedRows(db, connection) == 0 ? DbChange::NoRecord : DbChange::Matched;
}

unsigned dbWarningCount(Database& db, int connection) {
  MYSQL* m = connectionOf(db, connection);
  return m ? mysql_warning_count(m) : 0;
}

unsigned dbErrorNumber(Database& db, int connection) {
  MYSQL* m = connectionOf(db, connection);
  return m ? mysql_errno(m) : 0;
}

std::string dbErrorText(Database& db, int connection) {
  MYSQL* m = connectionOf(db, connection);
  return m && mysql_errno(m) ? mysql_error(m) : "";
}
