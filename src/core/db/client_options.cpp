// The option files' values handed to Connector/C, and which login methods a session allows,
// with the gate that decides TLS before any credential.
#include <errmsg.h>
#include <mysql.h>
#include <mysql/plugin_auth.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "core/db/db_internal.h"

namespace {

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

bool optionSet(const OptionValues& files, const char* key) {
  auto it = files.values.find(key);
  return it != files.values.end() && !it->second.empty();
}

// The methods that never let the password leave in clear, nor to a key the server chose:
// mysql_native_password and client_ed25519 send a proof, not the password. caching_sha2 and
// sha256 send it, encrypted with the server's own key or through TLS; mysql_clear_password and
// dialog send it as it is.
constexpr char kSafeAuth[] = "mysql_native_password,client_ed25519";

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

}  // namespace

bool optionOn(const OptionValues& files, const char* key) {
  auto it = files.values.find(key);
  return it != files.values.end() && optionBoolean(it->second).value_or(false);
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

void restrictAuth(MYSQL* m, const Session& s) {
  if (s.tlsGate) {
    registerTlsGate();
    mysql_optionsv(m, MYSQL_DEFAULT_AUTH, kTlsGate);
    mysql_optionsv(m, MARIADB_OPT_RESTRICTED_AUTH, kTlsGate);
    mysql_optionsv(m, MARIADB_OPT_USERDATA, const_cast<char*>(kGateAllows),
                   const_cast<std::string*>(s.allowedAuth.get()));
  } else if (!s.allowedAuth->empty()) {
    mysql_optionsv(m, MARIADB_OPT_RESTRICTED_AUTH, s.allowedAuth->c_str());
  }
}

void restrictAuthForReconnects(MYSQL* m, const Session& s) {
  if (s.tlsGate) mysql_optionsv(m, MARIADB_OPT_RESTRICTED_AUTH, kTlsGate);
}
