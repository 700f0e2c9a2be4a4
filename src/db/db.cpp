#include "db/db.h"

#include <errmsg.h>
#include <mysql.h>
#include <mysql/plugin_auth.h>
#include <mysqld_error.h>

#include <poll.h>
#include <sys/socket.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "db/option_files.h"

int DbHandle = 0;

namespace {

// Handles are looked up, never cast to pointers, so no value a caller passes can crash. The
// tables are never destroyed: the connection lives until the process ends, and is dropped by
// the exit, not closed.
std::map<int, MYSQL*>& connections = *new std::map<int, MYSQL*>;
std::map<int, MYSQL_RES*>& results = *new std::map<int, MYSQL_RES*>;
int nextConnection = 1;
int nextResult = 1;

// The server thread whose session was last found to parse in the escaping character set, per
// connection: a reconnect makes a new thread, whose session is checked before it takes a
// statement.
std::map<int, unsigned long>& checkedThreads = *new std::map<int, unsigned long>;

DbConnectError& lastConnectError = *new DbConnectError;

MYSQL* connectionOf(int handle) {
  auto it = connections.find(handle);
  return it == connections.end() ? nullptr : it->second;
}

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

// Makes sure a statement sent now reaches a session that agrees with the escaping and with
// the table; false when it cannot, and then nothing may be sent.
bool readyForStatement(int handle, MYSQL* m) {
  // A connection whose last reply was lost is made again now rather than inside the send,
  // so its new session is checked before the statement goes out. Reconnecting runs the
  // SET NAMES that dbConnect registered.
  if (!m->net.pvio) {
    // A transaction does not outlive its connection: the caller of the statement that lost
    // it has been told. The library refuses to reconnect while it still marks one open.
    m->server_status &= ~SERVER_STATUS_IN_TRANS;
    if (mariadb_reconnect(m) != 0) return false;
  }
  unsigned long& checked = checkedThreads[handle];
  if (checked != 0 && checked == mysql_thread_id(m)) return true;
  // A new session: the table may have been changed while the connection was away.
  std::string charset;
  if (!adoptTableCharset(m, charset)) return false;
  checked = mysql_thread_id(m);
  return true;
}

MYSQL_RES* resultOf(ResultHandle handle) {
  auto it = results.find(handle);
  return it == results.end() ? nullptr : it->second;
}

// The length in bytes of the character starting at p in the connection's character set.
unsigned charLength(MYSQL* m, const char* p, const char* end) {
  if (m && m->charset && m->charset->char_maxlen > 1 && m->charset->mb_valid) {
    unsigned n = m->charset->mb_valid(p, end);
    if (n > 1) return n;
  }
  return 1;
}

}  // namespace

const DbConnectError& dbLastConnectError() {
  return lastConnectError;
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

namespace {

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
  bool replyLost = false;  // the last statement went out and its reply never came
};
std::map<int, Session>& sessions = *new std::map<int, Session>;
std::function<void(int, const std::string&)>& nodeListener =
    *new std::function<void(int, const std::string&)>;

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

void setFailure(DbConnectError& failure, MYSQL* m) {
  failure = {dbFailureOf(mysql_errno(m), mysql_error(m)), mysql_errno(m), mysql_error(m)};
}

// How Connector/C takes each option of the files: the program reads the files and hands the
// library every value, so that a value is read as the client programs read it, or refused.
enum class OptionType { Boolean, Port, Number, Size, Text };
struct ClientOption {
  const char* key;
  mysql_option option;
  OptionType type;
};
constexpr ClientOption kClientOptions[] = {
    {"port", MARIADB_OPT_PORT, OptionType::Port},
    {"user", MARIADB_OPT_USER, OptionType::Text},
    {"password", MARIADB_OPT_PASSWORD, OptionType::Text},
    {"database", MARIADB_OPT_SCHEMA, OptionType::Text},
    {"compress", MYSQL_OPT_COMPRESS, OptionType::Boolean},
    {"init-command", MYSQL_INIT_COMMAND, OptionType::Text},
    {"ssl-key", MYSQL_OPT_SSL_KEY, OptionType::Text},
    {"ssl-cert", MYSQL_OPT_SSL_CERT, OptionType::Text},
    {"ssl-ca", MYSQL_OPT_SSL_CA, OptionType::Text},
    {"ssl-capath", MYSQL_OPT_SSL_CAPATH, OptionType::Text},
    {"ssl-crl", MYSQL_OPT_SSL_CRL, OptionType::Text},
    {"ssl-crlpath", MYSQL_OPT_SSL_CRLPATH, OptionType::Text},
    {"ssl-cipher", MYSQL_OPT_SSL_CIPHER, OptionType::Text},
    {"ssl-passphrase", MARIADB_OPT_TLS_PASSPHRASE, OptionType::Text},
    {"tls-version", MARIADB_OPT_TLS_VERSION, OptionType::Text},
    {"ssl-fp", MARIADB_OPT_TLS_PEER_FP, OptionType::Text},
    {"ssl-fplist", MARIADB_OPT_TLS_PEER_FP_LIST, OptionType::Text},
    {"ssl-verify-server-cert", MYSQL_OPT_SSL_VERIFY_SERVER_CERT, OptionType::Boolean},
    // Read here, applied by the program: TLS is always asked for, and required before the
    // login when this is on.
    {"ssl-enforce", MYSQL_OPT_SSL_ENFORCE, OptionType::Boolean},
    {"character-sets-dir", MYSQL_SET_CHARSET_DIR, OptionType::Text},
    {"default-character-set", MYSQL_SET_CHARSET_NAME, OptionType::Text},
    {"connect-timeout", MYSQL_OPT_CONNECT_TIMEOUT, OptionType::Number},
    {"local-infile", MYSQL_OPT_LOCAL_INFILE, OptionType::Boolean},
    {"disable-local-infile", MYSQL_OPT_LOCAL_INFILE, OptionType::Boolean},
    {"max-allowed-packet", MYSQL_OPT_MAX_ALLOWED_PACKET, OptionType::Size},
    {"net-buffer-length", MYSQL_OPT_NET_BUFFER_LENGTH, OptionType::Size},
    {"secure-auth", MYSQL_SECURE_AUTH, OptionType::Boolean},
    {"report-data-truncation", MYSQL_REPORT_DATA_TRUNCATION, OptionType::Boolean},
    {"reconnect", MYSQL_OPT_RECONNECT, OptionType::Boolean},
    {"plugin-dir", MYSQL_PLUGIN_DIR, OptionType::Text},
    {"default-auth", MYSQL_DEFAULT_AUTH, OptionType::Text},
    {"server-public-key", MYSQL_SERVER_PUBLIC_KEY, OptionType::Text},
    {"bind-address", MYSQL_OPT_BIND, OptionType::Text},
    // Applied by the program with the methods it allows (allowedAuth).
    {"restricted-auth", MARIADB_OPT_RESTRICTED_AUTH, OptionType::Text},
    // The MySQL clients' switch for the clear-text method; Connector/C has none.
    {"enable-cleartext-plugin", MYSQL_ENABLE_CLEARTEXT_PLUGIN, OptionType::Boolean},
};

// A number as the client programs read it, with an optional K, M or G; false for anything
// else, or beyond `max`.
bool optionNumber(const std::string& text, bool suffix, unsigned long max, unsigned long& n) {
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0 || digits > 12) return false;
  unsigned long long v = std::stoull(text.substr(0, digits));
  const std::string rest = text.substr(digits);
  if (!rest.empty()) {
    if (!suffix || rest.size() != 1) return false;
    const char unit = static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
    const int shift = unit == 'K' ? 10 : unit == 'M' ? 20 : unit == 'G' ? 30 : -1;
    if (shift < 0) return false;
    v <<= shift;
  }
  if (v > max) return false;
  n = static_cast<unsigned long>(v);
  return true;
}

bool optionReadable(const ClientOption& o, const std::string& value) {
  unsigned long n = 0;
  switch (o.type) {
    case OptionType::Boolean:
      return optionBoolean(value).has_value();
    case OptionType::Port:
      return optionNumber(value, false, 65535, n) && n != 0;
    case OptionType::Number:
      return optionNumber(value, false, 0xFFFFFFFFul, n);
    case OptionType::Size:
      return optionNumber(value, true, 0xFFFFFFFFul, n);
    case OptionType::Text:
      // An empty list of methods would allow none; say so rather than fail at the login.
      return o.option != MARIADB_OPT_RESTRICTED_AUTH || !value.empty();
  }
  return false;
}

bool optionOn(const OptionValues& files, const char* key) {
  auto it = files.values.find(key);
  return it != files.values.end() && optionBoolean(it->second).value_or(false);
}

bool optionSet(const OptionValues& files, const char* key) {
  auto it = files.values.find(key);
  return it != files.values.end() && !it->second.empty();
}

// Refuses a value the program cannot read, naming the option, its file and the value.
bool optionsReadable(const OptionValues& files, DbConnectError& failure) {
  for (const ClientOption& o : kClientOptions) {
    auto it = files.values.find(o.key);
    if (it == files.values.end() || optionReadable(o, it->second)) continue;
    const std::string file = files.files.count(o.key) ? files.files.at(o.key) : std::string();
    failure = {DbFailure::BadOption, 0, std::string(o.key) + " = " + it->second + " in " + file};
    failure.option = o.key;
    failure.file = file;
    failure.value = it->second;
    return false;
  }
  return true;
}

// Hands Connector/C the options of the files, over the program's own settings.
void applyOptions(MYSQL* m, const OptionValues& files) {
  for (const ClientOption& o : kClientOptions) {
    auto it = files.values.find(o.key);
    if (it == files.values.end()) continue;
    const std::string& value = it->second;
    unsigned long n = 0;
    switch (o.option) {
      case MYSQL_OPT_SSL_ENFORCE:
      case MARIADB_OPT_RESTRICTED_AUTH:
      case MYSQL_ENABLE_CLEARTEXT_PLUGIN:
        continue;  // the program's own decisions (openSession)
      case MYSQL_OPT_COMPRESS:
        if (*optionBoolean(value)) mysql_optionsv(m, o.option, nullptr);
        continue;
      case MYSQL_OPT_LOCAL_INFILE: {
        const bool on = *optionBoolean(value) != (std::string(o.key) == "disable-local-infile");
        unsigned int flag = on ? 1 : 0;
        mysql_optionsv(m, o.option, &flag);
        continue;
      }
      default:
        break;
    }
    switch (o.type) {
      case OptionType::Boolean: {
        my_bool flag = *optionBoolean(value) ? 1 : 0;
        mysql_optionsv(m, o.option, &flag);
        break;
      }
      case OptionType::Port:
      case OptionType::Number: {
        optionNumber(value, false, 0xFFFFFFFFul, n);
        unsigned int number = static_cast<unsigned int>(n);
        mysql_optionsv(m, o.option, &number);
        break;
      }
      case OptionType::Size:
        optionNumber(value, true, 0xFFFFFFFFul, n);
        mysql_optionsv(m, o.option, &n);
        break;
      case OptionType::Text:
        mysql_optionsv(m, o.option, value.c_str());
        break;
    }
  }
}

// The methods that never let the password leave in clear, nor to a key the server chose:
// mysql_native_password and client_ed25519 send a proof, not the password. caching_sha2 and
// sha256 send it, encrypted with the server's own key or through TLS; mysql_clear_password and
// dialog send it as it is.
constexpr char kSafeAuth[] = "mysql_native_password,client_ed25519";

// Whether the server's certificate is checked: against a CA (ssl-ca, ssl-capath, or the
// system's) with ssl-verify-server-cert, or against a pinned fingerprint. Connector/C then
// also refuses a server without TLS before the login.
bool verifiedTls(const OptionValues& files) {
  return optionOn(files, "ssl-verify-server-cert") || optionSet(files, "ssl-fp") ||
         optionSet(files, "ssl-fplist");
}

// Which methods the session allows. Through a verified channel, any (or the operator's list);
// else the safe ones, unless the operator's own file names its methods (restricted-auth) or
// allows the clear-text one (enable-cleartext-plugin).
std::string allowedAuth(const OptionValues& files) {
  auto own = files.values.find("restricted-auth");
  if (own != files.values.end()) return own->second;
  if (verifiedTls(files)) return "";
  return std::string(kSafeAuth) +
         (optionOn(files, "enable-cleartext-plugin") ? ",mysql_clear_password" : "");
}

// The gate: a client authentication method of the program's own, the first one tried when
// TLS is required but not verified. Connector/C 3.3 would otherwise send the login packet (the
// account and the proof of its password) to a server that offers no TLS, and only then let the
// program see that the session is plain. The gate runs once the greeting is read, before the
// library writes anything: it refuses a server without TLS, and otherwise lets the first read
// send the login inside TLS, with no proof, and allows the session's methods for the switch the
// server then asks for. Until it has run, only the gate is allowed, so a server that skips
// method negotiation (no CLIENT_PLUGIN_AUTH) is refused too.
constexpr char kTlsGate[] = "bookaudit_tls_gate";
constexpr char kGateAllows[] = "bookaudit_allowed_auth";  // user data: the session's methods

int passTlsGate(MYSQL_PLUGIN_VIO* vio, MYSQL* m) {
  if (!(m->server_capabilities & CLIENT_SSL) || !m->options.use_ssl) {
    m->net.last_errno = CR_SSL_CONNECTION_ERROR;
    std::snprintf(m->net.last_error, sizeof m->net.last_error,
                  "SSL is required, but the server does not support it");
    std::snprintf(m->net.sqlstate, sizeof m->net.sqlstate, "HY000");
    return CR_ERROR;
  }
  void* allows = nullptr;
  if (mysql_get_optionv(m, MARIADB_OPT_USERDATA, const_cast<char*>(kGateAllows), &allows) != 0 ||
      !allows)
    return CR_ERROR;
  mysql_optionsv(m, MARIADB_OPT_RESTRICTED_AUTH, static_cast<const std::string*>(allows)->c_str());
  unsigned char* packet = nullptr;
  return vio->read_packet(vio, &packet) < 0 ? CR_ERROR : CR_OK_HANDSHAKE_COMPLETE;
}

// An authentication plugin as Connector/C lays it out (its client_plugin.h is not usable from
// the installed headers).
struct AuthPlugin {
  MYSQL_CLIENT_PLUGIN_HEADER
  int (*authenticate_user)(MYSQL_PLUGIN_VIO* vio, MYSQL* mysql);
};
constexpr int kAuthPluginType = 2;  // MYSQL_CLIENT_AUTHENTICATION_PLUGIN
constexpr unsigned kAuthPluginVersion = 0x0100;
const AuthPlugin kTlsGatePlugin = {kAuthPluginType,
                                   kAuthPluginVersion,
                                   kTlsGate,
                                   "bookaudit",
                                   "Requires TLS before the login",
                                   {1, 0, 0},
                                   "GPL",
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   passTlsGate};

// Registers the gate with the client library. Once per process: a second time is refused as
// already loaded, and the library's list stays as it was. (Asking for the plugin first would
// make the library look for a file of that name in its plugin folder.)
void registerTlsGate() {
  MYSQL* scratch = mysql_init(nullptr);
  if (!scratch) return;
  mysql_client_register_plugin(
      scratch, reinterpret_cast<st_mysql_client_plugin*>(const_cast<AuthPlugin*>(&kTlsGatePlugin)));
  mysql_close(scratch);
}

// A session on one node, with every check of a new connection made; nullptr (and the reason
// in `failure`) when it cannot be had.
MYSQL* openSession(const DbNode& node, const Session& s, DbConnectError& failure, bool& wsrep) {
  failure = DbConnectError();
  MYSQL* m = mysql_init(nullptr);
  if (!m) {
    failure = {DbFailure::Other, CR_OUT_OF_MEMORY, "out of memory"};
    return nullptr;
  }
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
  if (s.tlsGate) {
    registerTlsGate();
    mysql_optionsv(m, MYSQL_DEFAULT_AUTH, kTlsGate);
    mysql_optionsv(m, MARIADB_OPT_RESTRICTED_AUTH, kTlsGate);
    mysql_optionsv(m, MARIADB_OPT_USERDATA, const_cast<char*>(kGateAllows),
                   const_cast<std::string*>(s.allowedAuth.get()));
  } else if (!s.allowedAuth->empty()) {
    mysql_optionsv(m, MARIADB_OPT_RESTRICTED_AUTH, s.allowedAuth->c_str());
  }
  // CLIENT_FOUND_ROWS: an UPDATE counts the rows it found, also when it wrote back the values
  // they already held, so that "no row" means the record is gone.
  if (!mysql_real_connect(m, node.host.c_str(), nullptr, nullptr, nullptr, node.port, nullptr,
                          CLIENT_FOUND_ROWS)) {
    setFailure(failure, m);
    // Refused by the gate's own restriction: a server that did not negotiate a method, and
    // without TLS.
    if (s.tlsGate && !(m->server_capabilities & CLIENT_SSL))
      failure = {DbFailure::TlsNotOffered, CR_SSL_CONNECTION_ERROR,
                 "SSL is required, but the server does not support it"};
    mysql_close(m);
    return nullptr;
  }
  // A reconnect starts at the gate again.
  if (s.tlsGate) mysql_optionsv(m, MARIADB_OPT_RESTRICTED_AUTH, kTlsGate);
  // Work in the table's character set, whatever the server's default and [client]'s
  // default-character-set. Reconnects announce it in their handshake and set it again after
  // the server's init_connect; each new session is checked before it takes a statement.
  std::string charset;
  if (!adoptTableCharset(m, charset)) {
    if (!handledCharset(charset) && !charset.empty())
      failure = {DbFailure::TableCharset, 0, charset};
    else if (mysql_errno(m) == ER_UNKNOWN_COM_ERROR)
      failure = {DbFailure::NodeNotReady, ER_UNKNOWN_COM_ERROR, mysql_error(m)};
    else
      setFailure(failure, m);
    mysql_close(m);
    return nullptr;
  }
  // A cluster node outside the primary component answers, but refuses every query on data.
  if (!nodeReady(m, wsrep)) {
    if (mysql_errno(m) != 0 && mysql_errno(m) != ER_UNKNOWN_COM_ERROR)
      setFailure(failure, m);
    else
      failure = {DbFailure::NodeNotReady, ER_UNKNOWN_COM_ERROR, "wsrep_ready is OFF"};
    mysql_close(m);
    return nullptr;
  }
  // Every wait for a lock, and every statement, ends on the server, with its error, before
  // the read time-out ends it on the client: a change then either ran or was refused, and
  // never runs later unseen behind a reply that was given up on.
  std::vector<std::string> limits;
  for (const char* limit : kDbWaitLimits) {
    if (mysql_real_query(m, limit, std::strlen(limit)) == 0) {
      limits.push_back(limit);
    } else if (limit == kDbWaitLimits[0]) {
      setFailure(failure, m);
      mysql_close(m);
      return nullptr;
    }
    // A server without max_statement_time (MySQL) keeps the lock waits' limits alone.
  }
  const std::string setNames = "SET NAMES " + charset;
  bool registered = mysql_optionsv(m, MYSQL_SET_CHARSET_NAME, charset.c_str()) == 0 &&
                    mysql_optionsv(m, MYSQL_INIT_COMMAND, setNames.c_str()) == 0;
  for (const std::string& limit : limits)
    registered = registered && mysql_optionsv(m, MYSQL_INIT_COMMAND, limit.c_str()) == 0;
  if (!registered) {
    failure = {DbFailure::Other, mysql_errno(m), mysql_error(m)};
    mysql_close(m);
    return nullptr;
  }
  return m;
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
bool moveToNextNode(int handle, Session& s) {
  const std::size_t n = s.nodes.size();
  for (std::size_t k = 1; k <= n; ++k) {
    const std::size_t i = (s.current + k) % n;
    DbConnectError failure;
    bool wsrep = false;
    MYSQL* fresh = openSession(s.nodes[i], s, failure, wsrep);
    if (!fresh) continue;
    mysql_close(connections[handle]);
    connections[handle] = fresh;
    checkedThreads[handle] = mysql_thread_id(fresh);
    s.current = i;
    s.wsrep = wsrep;
    s.moveNext = false;
    reconnectOnlyHere(fresh, s);
    if (s.wsrep && s.syncReads) {
      const char set[] = "SET SESSION wsrep_sync_wait = 1";
      if (mysql_real_query(fresh, set, sizeof set - 1) != 0) {
        s.moveNext = true;
        return false;
      }
    }
    if (nodeListener) nodeListener(handle, nodeName(s.nodes[i]));
    return true;
  }
  return false;
}

// Whether a connection of a host list, or to a cluster node, may move between nodes.
Session* movableSession(int handle) {
  auto it = sessions.find(handle);
  if (it == sessions.end()) return nullptr;
  Session& s = it->second;
  return s.nodes.size() > 1 || s.wsrep ? &s : nullptr;
}

}  // namespace

namespace {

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

}  // namespace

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

int dbConnect(const Text& host, const Text& user, const Text& password, const Text& database) {
  DbConnectError& failure = lastConnectError;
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
    MYSQL* m = openSession(s.nodes[i], s, nodeFailure, s.wsrep);
    if (!m) {
      if (i == 0 || telling(nodeFailure.kind) > telling(told.kind)) told = nodeFailure;
      continue;
    }
    s.current = i;
    reconnectOnlyHere(m, s);
    int handle = nextConnection++;
    connections[handle] = m;
    checkedThreads[handle] = mysql_thread_id(m);
    sessions[handle] = std::move(s);
    return handle;
  }
  failure = told;
  return 0;
}

std::string dbNodeName(int connection) {
  auto it = sessions.find(connection);
  return it == sessions.end() ? std::string() : nodeName(it->second.nodes[it->second.current]);
}

bool dbOnCluster(int connection) {
  auto it = sessions.find(connection);
  return it != sessions.end() && it->second.wsrep;
}

void dbSetNodeListener(std::function<void(int connection, const std::string& node)> listener) {
  nodeListener = std::move(listener);
}

bool dbSyncReads(int connection, bool on) {
  auto it = sessions.find(connection);
  if (it == sessions.end()) return false;
  it->second.syncReads = on;
  if (!it->second.wsrep) return true;
  return dbExecute(connection, Text::ascii(on ? "SET SESSION wsrep_sync_wait = 1"
                                              : "SET SESSION wsrep_sync_wait = 0"));
}

std::string dbCipher(int connection) {
  MYSQL* m = connectionOf(connection);
  const char* cipher = m ? mysql_get_ssl_cipher(m) : nullptr;
  return cipher ? cipher : "";
}

namespace {

// Whether a failed send left the statement's fate open: it may have reached the server (a
// reply lost with the connection, a read that timed out) and may run there or have run.
bool replyMayBeLost(unsigned error) {
  return error == CR_SERVER_LOST || error == CR_SERVER_GONE_ERROR;
}

// Sends the whole statement, zero bytes included: under NO_BACKSLASH_ESCAPES a zero byte
// inside a quoted value stays raw, and the statement must not end there.
int send(MYSQL* m, const Text& statement, Session* s) {
  const int rc = mysql_real_query(m, statement.data(), statement.size());
  if (s) s->replyLost = rc != 0 && replyMayBeLost(mysql_errno(m));
  return rc;
}

}  // namespace

bool dbExecute(int connection, const Text& statement) {
  MYSQL* m = connectionOf(connection);
  if (!m) return false;
  auto known = sessions.find(connection);
  Session* session = known == sessions.end() ? nullptr : &known->second;
  if (session) session->replyLost = false;
  Session* s = movableSession(connection);
  if (s && (s->moveNext || !m->net.pvio || peerClosed(m))) {
    s->moveNext = true;
    if (m->server_status & SERVER_STATUS_IN_TRANS) {
      // The transaction went with the session: this statement must not run without it.
      m->server_status &= ~SERVER_STATUS_IN_TRANS;
      return false;
    }
    if (!moveToNextNode(connection, *s)) return false;
    m = connectionOf(connection);
  }
  if (!readyForStatement(connection, m)) return false;
  if (send(m, statement, session) == 0) return true;
  if (!s) return false;
  const unsigned error = mysql_errno(m);
  if (error == CR_SERVER_LOST || error == CR_SERVER_GONE_ERROR) s->moveNext = true;
  if (error != ER_UNKNOWN_COM_ERROR) return false;
  // The node left the primary component; the statement did not run there.
  s->moveNext = true;
  if (m->server_status & SERVER_STATUS_IN_TRANS) return false;
  if (!moveToNextNode(connection, *s)) return false;
  m = connectionOf(connection);
  return readyForStatement(connection, m) && send(m, statement, session) == 0;
}

bool dbOutcomeUnknown(int connection) {
  auto it = sessions.find(connection);
  return it != sessions.end() && it->second.replyLost;
}

uint64_t dbMatchedRows(int connection) {
  MYSQL* m = connectionOf(connection);
  if (!m) return 0;
  const my_ulonglong n = mysql_affected_rows(m);
  return n == static_cast<my_ulonglong>(-1) ? 0 : static_cast<uint64_t>(n);
}

DbChange dbChangeRecord(int connection, const Text& statement) {
  if (!dbExecute(connection, statement)) return DbChange::Refused;
  return dbMatchedRows(connection) == 0 ? DbChange::NoRecord : DbChange::Matched;
}

unsigned dbWarningCount(int connection) {
  MYSQL* m = connectionOf(connection);
  return m ? mysql_warning_count(m) : 0;
}

unsigned dbErrorNumber(int connection) {
  MYSQL* m = connectionOf(connection);
  return m ? mysql_errno(m) : 0;
}

ResultHandle dbStoreResult(int connection) {
  MYSQL* m = connectionOf(connection);
  if (!m) return 0;
  MYSQL_RES* r = mysql_store_result(m);
  if (!r) return 0;
  int handle = nextResult++;
  results[handle] = r;
  return handle;
}

ResultHandle dbDrainResult(int connection) {
  MYSQL* m = connectionOf(connection);
  if (!m) return 0;
  MYSQL_RES* r = mysql_use_result(m);
  if (!r) return 0;
  while (mysql_fetch_row(r)) {
  }
  // A stream that broke off (a lost server, a time-out) ends like the last row did.
  const bool whole = mysql_errno(m) == 0;
  mysql_free_result(r);
  return whole ? nextResult++ : 0;
}

int32_t dbFieldCount(ResultHandle result) {
  MYSQL_RES* r = resultOf(result);
  return r ? static_cast<int32_t>(mysql_num_fields(r)) : 0;
}

uint64_t dbRowCount(ResultHandle result) {
  MYSQL_RES* r = resultOf(result);
  return r ? static_cast<uint64_t>(mysql_num_rows(r)) : 0;
}

namespace {

// The row under the cursor (the last row when the cursor is past the end) and its lengths,
// leaving the cursor where it stood; nullptr when the result has no rows.
MYSQL_ROW rowUnderCursor(MYSQL_RES* r, unsigned long*& lengths) {
  MYSQL_ROW_OFFSET where = mysql_row_tell(r);
  MYSQL_ROW row = mysql_fetch_row(r);
  if (!row) {
    // Past the last row: read the last row, as the cursor never moves on a read.
    my_ulonglong count = mysql_num_rows(r);
    if (count > 0) {
      mysql_data_seek(r, count - 1);
      row = mysql_fetch_row(r);
    }
  }
  lengths = row ? mysql_fetch_lengths(r) : nullptr;
  mysql_row_seek(r, where);
  return row;
}

MYSQL_RES* resultWithColumn(ResultHandle result, int32_t column) {
  MYSQL_RES* r = resultOf(result);
  if (!r || column < 0 || column >= static_cast<int32_t>(mysql_num_fields(r))) return nullptr;
  return r;
}

}  // namespace

bool dbReadField(ResultHandle result, int32_t column, Text& destination) {
  MYSQL_RES* r = resultWithColumn(result, column);
  if (!r) return false;
  unsigned long* lengths;
  MYSQL_ROW row = rowUnderCursor(r, lengths);
  if (!row) return false;
  const char* value = row[column];
  destination = Text::fromGbk(value ? value : "");
  return true;
}

bool dbReadValue(ResultHandle result, int32_t column, std::optional<Text>& destination) {
  MYSQL_RES* r = resultWithColumn(result, column);
  if (!r) return false;
  unsigned long* lengths;
  MYSQL_ROW row = rowUnderCursor(r, lengths);
  if (!row || !lengths) return false;
  if (row[column])
    destination = Text::fromGbk(std::string(row[column], lengths[column]));
  else
    destination.reset();
  return true;
}

bool dbNextRow(ResultHandle result) {
  MYSQL_RES* r = resultOf(result);
  if (!r) return false;
  return mysql_fetch_row(r) != nullptr;
}

void dbFreeResult(ResultHandle result) {
  auto it = results.find(result);
  if (it == results.end()) return;
  mysql_free_result(it->second);
  results.erase(it);
}

Text dbEscape(int connection, const Text& value, bool likePattern) {
  MYSQL* m = connectionOf(connection);
  const char* p = value.c_str();
  // Every byte, zero bytes included: a value read whole from a record (an introduction
  // with a zero byte in it) goes back whole, never cut at its first zero.
  const char* end = p + value.size();
  std::string source;
  if (likePattern) {
    // LIKE reads a backslash as its escape character; double it, whole characters at a
    // time, so the second byte of a multi-byte character is never taken for one.
    source.reserve(end - p);
    while (p < end) {
      unsigned n = charLength(m, p, end);
      if (n == 1 && *p == '\\') source += '\\';
      source.append(p, n);
      p += n;
    }
  } else {
    source.assign(p, end);
  }
  std::string out(source.size() * 2 + 1, '\0');
  unsigned long n;
  if (m) {
    n = mysql_real_escape_string(m, out.data(), source.data(), source.size());
  } else {
    // Nothing is sent without a connection; escape byte by byte all the same.
    n = 0;
    for (char c : source) {
      switch (c) {
        case '\\':
        case '\'':
        case '"':
          out[n++] = '\\';
          out[n++] = c;
          break;
        case '\n':
          out[n++] = '\\';
          out[n++] = 'n';
          break;
        case '\r':
          out[n++] = '\\';
          out[n++] = 'r';
          break;
        case '\0':
          out[n++] = '\\';
          out[n++] = '0';
          break;
        case '\032':
          out[n++] = '\\';
          out[n++] = 'Z';
          break;
        default:
          out[n++] = c;
      }
    }
  }
  if (n == static_cast<unsigned long>(-1)) return Text();
  out.resize(n);
  return Text::fromGbk(std::move(out));
}
