// The connection as a site deploys it: settings from the MySQL option files over the
// compiled-in ones, TLS, the session in the character set of `book`, and a reason for every
// failed connection. Each server here is started by the test on loopback; the option files
// are a ~/.my.cnf under a scratch HOME.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "app/settings.h"
#include "core/db/db.h"
#include "core/text/gbk.h"
#include "loopback/handshake_server.h"
#include "support/db_read.h"
#include "support/gbk_bytes.h"
#include "support/test_server.h"

namespace {

std::string scratchRoot() {
  const char* root = std::getenv("BOOKAUDIT_TEST_ROOT");
  return root && *root ? root : "/tmp";
}

std::string makeDir(const std::string& name) {
  std::string tmpl = scratchRoot() + "/" + name + ".XXXXXX";
  return mkdtemp(tmpl.data()) ? tmpl : std::string();
}

// Connector/C reads MYSQL_TCP_PORT once, so each server is named by the option file's port.
std::string clientGroup(const TestServer& server) {
  return "[client]\nhost=127.0.0.1\nport=" + std::to_string(server.port()) + "\n";
}

class SiteTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    certs = makeTestCertificates();
    ASSERT_FALSE(certs.empty());
    // An impostor's certificate: self-signed, for another name.
    int status = 0;
    runCommand("cd '" + certs +
                   "' && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -keyout impostor.key "
                   "-out impostor.pem -subj /CN=impostor.example >/dev/null 2>&1",
               &status);
    ASSERT_EQ(status, 0);
    tls = std::make_unique<TestServer>("gbk");
    tls->setServerOptions(tlsServerOptions(certs));
    latin1 = std::make_unique<TestServer>("latin1");
    utf8 = std::make_unique<TestServer>("utf8mb4");
    ASSERT_TRUE(tls->start() && latin1->start() && utf8->start());
    ASSERT_TRUE(
        tls->exec("CREATE USER tls_operator IDENTIFIED BY 'tls-secret' REQUIRE SSL; "
                  "GRANT SELECT, INSERT, UPDATE, DELETE ON book TO tls_operator"));
    savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    home = makeDir("home");
    setenv("HOME", home.c_str(), 1);
  }
  static void TearDownTestSuite() {
    setenv("HOME", savedHome.c_str(), 1);
    tls.reset();
    latin1.reset();
    utf8.reset();
    int status;
    runCommand("rm -rf '" + certs + "' '" + home + "'", &status);
  }
  void SetUp() override {
    for (TestServer* s : {tls.get(), latin1.get(), utf8.get()}) s->resetBook();
  }

  // Writes ~/.my.cnf, readable by its owner alone, and connects with the compiled-in settings.
  int connectWith(const std::string& file, const char* user = BOOKAUDIT_DB_USER,
                  const char* password = BOOKAUDIT_DB_PASSWORD,
                  const char* database = BOOKAUDIT_DB_NAME, mode_t mode = 0600) {
    const std::string path = home + "/.my.cnf";
    std::ofstream(path, std::ios::trunc) << file;
    chmod(path.c_str(), mode);
    return dbConnect(base, BOOKAUDIT_DB_HOST ""_gbk, Text::fromGbk(user), Text::fromGbk(password),
                     Text::fromGbk(database));
  }

  // What the server says the connection's session is: its names and its TLS cipher.
  std::vector<Text> session(int db) {
    dbExecute(base, db,
              "select @@character_set_client, @@character_set_connection, "
              "@@character_set_results, (select variable_value from "
              "information_schema.session_status where variable_name = 'Ssl_cipher')"_gbk);
    ResultHandle r = dbStoreResult(base, db);
    std::vector<Text> values(4);
    for (int i = 0; i < 4; ++i) readText(base, r, i, values[i]);
    dbFreeResult(base, r);
    return values;
  }

  // The test's connections; the servers, certificates and HOME serve the whole suite.
  Database base;
  static inline std::string certs, home, savedHome;
  static inline std::unique_ptr<TestServer> tls, latin1, utf8;
};

// GBK text whose second bytes are backslashes, and plain Chinese: what "?" would swallow.
const Text kChinese = gbk("计算机程序设计艺术") + "\xD0\x5C\xB1\x5C"_gbk + gbk("港澳台繁体");

std::string hex(const Text& text) {
  return hexLiteral(text.bytes()).substr(2, text.size() * 2);
}

// The SHA-1 fingerprint of a certificate as ssl-fp takes it: hex digits, no colons.
std::string fingerprint(const std::string& pem) {
  int status = 0;
  std::string out = runCommand("openssl x509 -noout -fingerprint -sha1 -in '" + pem + "'", &status);
  out = out.substr(out.find('=') + 1);
  std::string fp;
  for (char c : out)
    if (std::isxdigit(static_cast<unsigned char>(c))) fp += c;
  return fp;
}

// An account whose password is easy to find in what an impostor received.
const char kImpostorAccount[] = "user=operator1\npassword=Secret-Pa55word\n";

}  // namespace

// Connector/C takes an explicit argument of mysql_real_connect over a file's value; the
// compiled-in settings are given as options, which the files override.
TEST_F(SiteTest, TheOptionFilesWinOverTheCompiledInSettings) {
  const std::string account = std::string("user=") + BOOKAUDIT_DB_USER +
                              "\npassword=" + BOOKAUDIT_DB_PASSWORD +
                              "\ndatabase=" + BOOKAUDIT_DB_NAME + "\n";
  struct Case {
    const char* what;
    std::string file;
    const char *user, *password, *database;
    DbFailure failure;
  } cases[] = {
      {"the file's account over a wrong compiled-in one", clientGroup(*tls) + account, "nobody",
       "wrong", "no_such_db", DbFailure::None},
      {"a wrong password in the file over the right compiled-in one",
       clientGroup(*tls) + "password=wrong\n", BOOKAUDIT_DB_USER, BOOKAUDIT_DB_PASSWORD,
       BOOKAUDIT_DB_NAME, DbFailure::Account},
      {"[bookaudit] over [client]",
       clientGroup(*tls) + "user=nobody\npassword=wrong\n[bookaudit]\n" + account, "nobody",
       "wrong", "no_such_db", DbFailure::None},
      {"the program's own database over the right compiled-in one",
       clientGroup(*tls) + "[bookaudit]\ndatabase=no_such_db\n", BOOKAUDIT_DB_USER,
       BOOKAUDIT_DB_PASSWORD, BOOKAUDIT_DB_NAME, DbFailure::UnknownDatabase},
      {"another program's group is not read", clientGroup(*tls) + "[mysql]\npassword=wrong\n",
       BOOKAUDIT_DB_USER, BOOKAUDIT_DB_PASSWORD, BOOKAUDIT_DB_NAME, DbFailure::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int db = connectWith(c.file, c.user, c.password, c.database);
    EXPECT_EQ(db != 0, c.failure == DbFailure::None);
    EXPECT_EQ(dbLastConnectError(base).kind, c.failure) << dbLastConnectError(base).message;
  }
}

// As the mariadb client does: a password in a file others can read is warned about.
TEST_F(SiteTest, APasswordFileOthersCanReadIsWarnedAbout) {
  const std::string file = clientGroup(*tls) + "password=" + BOOKAUDIT_DB_PASSWORD + "\n";
  for (mode_t mode : {0600, 0640, 0644}) {
    SCOPED_TRACE(mode);
    testing::internal::CaptureStderr();
    EXPECT_NE(connectWith(file, BOOKAUDIT_DB_USER, "", BOOKAUDIT_DB_NAME, mode), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find(home + "/.my.cnf holds a password and other users can read it") !=
                  std::string::npos,
              mode != 0600)
        << err;
  }
}

TEST_F(SiteTest, EveryFailedConnectionNamesItsReason) {
  // A port nothing listens on: the server's own, after it was given back.
  TestServer gone("gbk");
  ASSERT_TRUE(gone.start());
  const std::string closedPort = std::to_string(gone.port());
  gone.stop();
  struct Case {
    const char* what;
    std::string file;
    DbFailure failure;
    unsigned code;
  } cases[] = {
      {"wrong password", clientGroup(*tls) + "password=wrong\n", DbFailure::Account, 1045},
      {"unknown account", clientGroup(*tls) + "user=nobody\n", DbFailure::Account, 1045},
      {"unknown database", clientGroup(*tls) + "database=no_such_db\n", DbFailure::UnknownDatabase,
       1044},  // as the server tells an account without rights
      {"nothing listens", "[client]\nhost=127.0.0.1\nport=" + closedPort + "\n",
       DbFailure::Unreachable, 2002},
      {"certificate of another authority",
       clientGroup(*tls) + "ssl-ca=" + certs + "/other.pem\nssl-verify-server-cert=1\n",
       DbFailure::CertificateRefused, 2026},
      {"TLS required, server without it", clientGroup(*latin1) + "[bookaudit]\nssl-enforce=1\n",
       DbFailure::TlsNotOffered, 2026},
      {"TLS verified, server without it",
       clientGroup(*latin1) + "ssl-ca=" + certs + "/ca.pem\nssl-verify-server-cert\n",
       DbFailure::TlsNotOffered, 2026},
      {"verification without ssl-ca: the system's authorities",
       clientGroup(*tls) + "ssl-verify-server-cert=on\n", DbFailure::CertificateRefused, 2026},
      {"another certificate pinned",
       clientGroup(*tls) + "ssl-fp=" + fingerprint(certs + "/ca.pem") + "\n",
       DbFailure::CertificateRefused, 2026},
      {"REQUIRE SSL account without TLS", clientGroup(*latin1) + "user=tls_operator\n",
       DbFailure::Account, 1045},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(connectWith(c.file), 0);
    EXPECT_EQ(dbLastConnectError(base).kind, c.failure) << dbLastConnectError(base).message;
    EXPECT_EQ(dbLastConnectError(base).code, c.code) << dbLastConnectError(base).message;
  }
}

TEST_F(SiteTest, TlsIsUsedWhenOfferedAndVerifiedAgainstTheSiteAuthority) {
  const std::string verified = "ssl-ca=" + certs + "/ca.pem\nssl-verify-server-cert=1\n";
  // A pinned certificate is verified by its fingerprint alone, no authority needed.
  const std::string pins = certs + "/pins.txt";
  std::ofstream(pins) << fingerprint(certs + "/ca.pem") << "\n"
                      << fingerprint(certs + "/server.pem") << "\n";
  struct Case {
    const char* what;
    std::string file;
    bool encrypted;
  } cases[] = {
      {"offered, nothing configured", clientGroup(*tls), true},
      {"verified by address", clientGroup(*tls) + verified, true},
      {"verified by name",
       "[client]\nhost=localhost\nport=" + std::to_string(tls->port()) + "\n" + verified, true},
      {"REQUIRE SSL account",
       clientGroup(*tls) + verified + "[bookaudit]\nuser=tls_operator\npassword=tls-secret\n",
       true},
      {"enforced and offered", clientGroup(*tls) + "[bookaudit]\nssl-enforce=1\n", true},
      {"pinned, no authority",
       clientGroup(*tls) + "ssl-fp=" + fingerprint(certs + "/server.pem") + "\n", true},
      {"pinned in a list, and enforced",
       clientGroup(*tls) + "ssl-fplist=" + pins + "\n[bookaudit]\nssl-enforce\n", true},
      {"not offered", clientGroup(*latin1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int db = connectWith(c.file);
    ASSERT_NE(db, 0) << dbLastConnectError(base).message;
    const Text cipher = session(db)[3];
    EXPECT_EQ(!cipher.empty(), c.encrypted) << cipher;
    EXPECT_EQ(dbCipher(base, db), cipher.bytes());
  }
}

// The session follows the table, not the server's default nor [client]'s
// default-character-set: a save of Chinese text reads back byte for byte.
TEST_F(SiteTest, SavesKeepGbkTextByteForByteWhateverTheServersDefault) {
  for (TestServer* server : {tls.get(), latin1.get(), utf8.get()}) {
    for (const char* announced :
         {"", "default-character-set=utf8mb4\n", "default-character-set=latin1\n"}) {
      SCOPED_TRACE(server->value("select @@character_set_server") + " " + announced);
      server->resetBook();
      const int db = connectWith(clientGroup(*server) + announced);
      ASSERT_NE(db, 0) << dbLastConnectError(base).message;
      EXPECT_EQ(session(db)[0], "gbk"_gbk);
      EXPECT_EQ(session(db)[2], "gbk"_gbk);
      ASSERT_TRUE(dbExecute(base, db,
                            "insert into book (Did, BookName) values (1, '"_gbk +
                                dbEscape(base, db, kChinese) + "')"_gbk));
      ASSERT_TRUE(dbExecute(base, db,
                            "update book set Author = '"_gbk + dbEscape(base, db, kChinese) +
                                "' where Did = '1'"_gbk));
      EXPECT_EQ(server->value("select concat(hex(BookName), '|', hex(Author)) from book"),
                hex(kChinese) + "|" + hex(kChinese));
    }
  }
}

// Old sites keep GBK bytes in latin1 columns: the session is latin1 and the bytes pass.
TEST_F(SiteTest, ALatin1TablePassesGbkBytesUnchanged) {
  ASSERT_TRUE(utf8->exec("ALTER TABLE book CONVERT TO CHARACTER SET latin1"));
  const int db = connectWith(clientGroup(*utf8));
  ASSERT_TRUE(utf8->exec("ALTER TABLE book CONVERT TO CHARACTER SET gbk"));  // for the others
  ASSERT_NE(db, 0) << dbLastConnectError(base).message;
  ASSERT_TRUE(utf8->exec("ALTER TABLE book CONVERT TO CHARACTER SET latin1"));
  EXPECT_EQ(session(db)[0], "latin1"_gbk);
  ASSERT_TRUE(dbExecute(base, db,
                        "insert into book (Did, BookName) values (1, '"_gbk +
                            dbEscape(base, db, kChinese) + "')"_gbk));
  EXPECT_EQ(utf8->value("select hex(BookName) from book"), hex(kChinese));
  dbExecute(
      base, db,
      "select BookName from book where BookName = '"_gbk + dbEscape(base, db, kChinese) + "'"_gbk);
  ResultHandle r = dbStoreResult(base, db);
  Text read;
  EXPECT_TRUE(readText(base, r, 0, read));
  EXPECT_EQ(read, kChinese);
  dbFreeResult(base, r);
  utf8->resetBook();
  ASSERT_TRUE(utf8->exec("ALTER TABLE book CONVERT TO CHARACTER SET gbk"));
}

// A table in any other character set would turn the text into "?": refused at once, with the
// table's set named, and not one statement of the program reaches the server.
TEST_F(SiteTest, ATableInAnotherCharacterSetIsRefusedBeforeAnyStatement) {
  for (const char* charset : {"utf8mb4", "utf8mb3", "big5"}) {
    SCOPED_TRACE(charset);
    ASSERT_TRUE(utf8->exec(std::string("ALTER TABLE book CONVERT TO CHARACTER SET ") + charset));
    const std::size_t mark = utf8->logMark();
    EXPECT_EQ(connectWith(clientGroup(*utf8)), 0);
    EXPECT_EQ(dbLastConnectError(base).kind, DbFailure::TableCharset);
    EXPECT_EQ(dbLastConnectError(base).message, charset);
    for (const std::string& q : utf8->queriesSince(mark))
      EXPECT_NE(q.find("information_schema.COLUMNS"), std::string::npos) << q;
  }
  ASSERT_TRUE(utf8->exec("ALTER TABLE book CONVERT TO CHARACTER SET gbk"));
}

// The table is asked again on every new session: once the server has dropped the session
// and the table has turned utf8mb4 meanwhile, the connection sends no statement that carries
// text. (The statement that finds the connection gone is sent again by Connector/C in the
// new session, whose names are still those of the old table; it is the one after it that
// finds the table changed.)
TEST_F(SiteTest, AReconnectAsksTheTableAgain) {
  const int db = connectWith(clientGroup(*utf8));
  ASSERT_NE(db, 0);
  ResultHandle r = (dbExecute(base, db, "select connection_id()"_gbk), dbStoreResult(base, db));
  Text id;
  readText(base, r, 0, id);
  dbFreeResult(base, r);
  ASSERT_TRUE(utf8->exec("ALTER TABLE book CONVERT TO CHARACTER SET utf8mb4"));
  ASSERT_TRUE(utf8->exec("KILL " + id.bytes()));
  dbExecute(base, db, "do 1"_gbk);  // finds the connection gone
  dbExecute(base, db, "do 1"_gbk);
  const std::size_t mark = utf8->logMark();
  const Text update = "update book set BookName = '"_gbk + dbEscape(base, db, kChinese) + "'"_gbk;
  EXPECT_FALSE(dbExecute(base, db, update));
  for (const std::string& q : utf8->queriesSince(mark))
    EXPECT_EQ(q.find("update book"), std::string::npos) << q;
  ASSERT_TRUE(utf8->exec("ALTER TABLE book CONVERT TO CHARACTER SET gbk"));
  EXPECT_TRUE(dbExecute(base, db, update));
}

// A session that must have TLS is made again through the same gate when the server drops it.
TEST_F(SiteTest, AReconnectPassesTheTlsGateAgain) {
  const int db = connectWith(clientGroup(*tls) + "[bookaudit]\nssl-enforce=on\n");
  ASSERT_NE(db, 0) << dbLastConnectError(base).message;
  ResultHandle r = (dbExecute(base, db, "select connection_id()"_gbk), dbStoreResult(base, db));
  Text id;
  readText(base, r, 0, id);
  dbFreeResult(base, r);
  ASSERT_TRUE(tls->exec("KILL " + id.bytes()));
  dbExecute(base, db, "do 1"_gbk);  // finds the connection gone
  EXPECT_TRUE(dbExecute(base, db, "do 1"_gbk));
  EXPECT_FALSE(session(db)[3].empty());
}

// What an impostor on loopback receives is all it gets. With ssl-enforce on, a server that
// offers no TLS gets not one byte, whatever it says about methods. Without a verified
// certificate, a server that asks for a method that sends the password (the clear-text one,
// PAM's dialog, or sha256/caching_sha2, which would encrypt it with the server's own key) gets
// no password, unless the operator's own file allows that method.
TEST_F(SiteTest, NoCredentialReachesAServerThatMustNotHaveIt) {
  struct Case {
    const char* what;
    HandshakeScript script;
    std::string file;
    DbFailure failure;
    bool anyByte, password;
  } cases[] = {
      {"ssl-enforce, no TLS",
       {},
       "[bookaudit]\nssl-enforce\n",
       DbFailure::TlsNotOffered,
       false,
       false},
      {"ssl-enforce, no TLS, no method negotiated",
       {false, false},
       "[bookaudit]\nloose-ssl-enforce=ON\n",
       DbFailure::TlsNotOffered,
       false,
       false},
      {"ssl-enforce, no TLS, clear method in the greeting",
       {false, true, "mysql_clear_password"},
       "[bookaudit]\nssl-enforce=TRUE\n",
       DbFailure::TlsNotOffered,
       false,
       false},
      {"switch to the clear method",
       {false, true, "mysql_native_password", "mysql_clear_password"},
       "",
       DbFailure::AuthRefused,
       true,
       false},
      {"the clear method in the greeting",
       {false, true, "mysql_clear_password"},
       "",
       DbFailure::AuthRefused,
       false,
       false},
      {"switch to PAM's dialog",
       {false, true, "mysql_native_password", "dialog"},
       "",
       DbFailure::AuthRefused,
       true,
       false},
      {"switch to sha256",
       {false, true, "mysql_native_password", "sha256_password"},
       "",
       DbFailure::AuthRefused,
       true,
       false},
      {"switch to caching_sha2",
       {false, true, "mysql_native_password", "caching_sha2_password"},
       "",
       DbFailure::AuthRefused,
       true,
       false},
      {"switch to native: a proof, not the password",
       {false, true, "mysql_native_password", "mysql_native_password"},
       "",
       DbFailure::Account,
       true,
       false},
      {"the clear method, allowed by the operator's switch",
       {false, true, "mysql_native_password", "mysql_clear_password"},
       "[bookaudit]\nenable-cleartext-plugin\n",
       DbFailure::Account,
       true,
       true},
      {"the clear method, in the operator's list",
       {false, true, "mysql_native_password", "mysql_clear_password"},
       "[bookaudit]\nrestricted-auth=mysql_native_password,mysql_clear_password\n",
       DbFailure::Account,
       true,
       true},
      {"the operator's list without the asked method",
       {false, true, "mysql_native_password", "mysql_clear_password"},
       "[bookaudit]\nenable-cleartext-plugin\nrestricted-auth=mysql_native_password\n",
       DbFailure::AuthRefused,
       true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HandshakeServer impostor(c.script);
    const std::string file = "[client]\nhost=127.0.0.1\nport=" + std::to_string(impostor.port()) +
                             "\n" + kImpostorAccount + c.file;
    EXPECT_EQ(connectWith(file), 0);
    impostor.stop();
    EXPECT_EQ(dbLastConnectError(base).kind, c.failure) << dbLastConnectError(base).message;
    const std::string received = impostor.received();
    EXPECT_EQ(impostor.connectionCount(), 1u);
    EXPECT_EQ(!received.empty(), c.anyByte) << received.size();
    EXPECT_EQ(received.find("Secret-Pa55word") != std::string::npos, c.password);
  }
}

// Over TLS the password goes only to a server whose certificate was verified, by the CA or by
// its pinned fingerprint. An impostor with any certificate of its own gets an encrypted
// session, as with every MySQL client, but no password through it.
TEST_F(SiteTest, OverTlsThePasswordGoesOnlyToAVerifiedServer) {
  const std::string real = certs + "/server", impostor = certs + "/impostor";
  const std::string byCa = "ssl-ca=" + certs + "/ca.pem\nssl-verify-server-cert=1\n";
  const std::string pinned = "ssl-fp=" + fingerprint(real + ".pem") + "\n";
  struct Case {
    const char* what;
    std::string certificate, file, method;
    DbFailure failure;
    bool password;
  } cases[] = {
      {"unverified: the clear method", impostor, "", "mysql_clear_password", DbFailure::AuthRefused,
       false},
      {"unverified, TLS enforced: the clear method", impostor, "[bookaudit]\nssl-enforce=1\n",
       "mysql_clear_password", DbFailure::AuthRefused, false},
      {"unverified: caching_sha2", impostor, "", "caching_sha2_password", DbFailure::AuthRefused,
       false},
      {"verified by the CA: the clear method", real, byCa, "mysql_clear_password",
       DbFailure::Account, true},
      {"verified by the pin: the clear method", real, pinned, "mysql_clear_password",
       DbFailure::Account, true},
      {"verified by the pin, TLS enforced: the clear method", real,
       pinned + "[bookaudit]\nssl-enforce=1\n", "mysql_clear_password", DbFailure::Account, true},
      {"another certificate than the pinned one", impostor, pinned, "mysql_clear_password",
       DbFailure::CertificateRefused, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HandshakeServer server({true, true, "mysql_native_password", c.method, c.certificate + ".pem",
                            c.certificate + ".key"});
    const std::string file = "[client]\nhost=127.0.0.1\nport=" + std::to_string(server.port()) +
                             "\n" + kImpostorAccount + c.file;
    EXPECT_EQ(connectWith(file), 0);
    server.stop();
    EXPECT_EQ(dbLastConnectError(base).kind, c.failure) << dbLastConnectError(base).message;
    EXPECT_EQ(server.received().find("Secret-Pa55word") != std::string::npos, c.password);
  }
}

// Values are read as the client programs read them, and acted upon.
TEST_F(SiteTest, BooleansAndLooseOptionsAreReadAsTheClientProgramsReadThem) {
  struct Case {
    const char* line;
    bool enforced;
  } cases[] = {
      {"ssl-enforce", true},          {"ssl-enforce=1", true},
      {"ssl-enforce = ON", true},     {"ssl_enforce=on", true},
      {"ssl-enforce=TRUE", true},     {"ssl-enforce=True", true},
      {"loose-ssl-enforce=1", true},  {"loose_ssl_enforce", true},
      {"tls-enforce=on", true},       {"ssl-enforce=0", false},
      {"ssl-enforce = OFF", false},   {"ssl-enforce=false", false},
      {"loose-ssl-enforce=0", false}, {"ssl-enforce=1 # required", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const int db = connectWith(clientGroup(*latin1) + "[bookaudit]\n" + c.line + "\n");
    EXPECT_EQ(db == 0, c.enforced);
    EXPECT_EQ(dbLastConnectError(base).kind,
              c.enforced ? DbFailure::TlsNotOffered : DbFailure::None)
        << dbLastConnectError(base).message;
  }
}

// A value the program cannot read is refused before anything is dialled, naming the option,
// its file and its value; a host above all is never replaced by the compiled-in one (which,
// with the port the file gives, would reach the decoy).
TEST_F(SiteTest, AValueTheProgramCannotReadIsRefusedBeforeAnythingIsDialled) {
  HandshakeServer decoy({});
  struct Case {
    const char* line;
    const char *option, *value;
  } cases[] = {
      {"ssl-enforce = yes", "ssl-enforce", "yes"},
      {"ssl-verify-server-cert=2", "ssl-verify-server-cert", "2"},
      {"loose-compress=enabled", "compress", "enabled"},
      {"port = 33o6", "port", "33o6"},
      {"port = 70000", "port", "70000"},
      {"port = 0", "port", "0"},
      {"connect-timeout = 5s", "connect-timeout", "5s"},
      {"max-allowed-packet = 16X", "max-allowed-packet", "16X"},
      {"restricted-auth =", "restricted-auth", ""},
      {"host = db-typo.invalid:33o6", "host", "db-typo.invalid:33o6"},
      {"host = db.invalid:70000", "host", "db.invalid:70000"},
      {"host = db.invalid:", "host", "db.invalid:"},
      {"host = [::1", "host", "[::1"},
      {"host = [::1]3306", "host", "[::1]3306"},
      {"host = db#1", "host", "db#1"},
      {"host = 127.0.0.1 ; the main server", "host", "127.0.0.1 ; the main server"},
      {"host = 127.0.0.1, db.invalid:x", "host", "127.0.0.1, db.invalid:x"},
      {"host =", "host", ""},
      {"host = ,", "host", ","},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string file =
        "[client]\nport=" + std::to_string(decoy.port()) + "\n" + c.line + "\n";
    EXPECT_EQ(connectWith(file), 0);
    const DbConnectError& e = dbLastConnectError(base);
    EXPECT_EQ(e.kind, DbFailure::BadOption) << e.message;
    EXPECT_EQ(e.option, c.option);
    EXPECT_EQ(e.value, c.value);
    EXPECT_EQ(e.file, home + "/.my.cnf");
  }
  EXPECT_EQ(decoy.connectionCount(), 0u);
  // A comment after a blank is no part of the value.
  EXPECT_NE(connectWith(clientGroup(*latin1) + "host = 127.0.0.1   # the main server\n"), 0)
      << dbLastConnectError(base).message;
}
