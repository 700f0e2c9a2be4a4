#pragma once
#include <signal.h>

#include <optional>
#include <string>
#include <vector>

#include "core/text/text.h"

// A throwaway MariaDB server (scripts/dbserver.sh) owned by one test process or by the
// benchmark, with a root connection over its socket for checking what the system under test
// did and for filling it. The root connection reads and writes raw bytes and stays out of the
// general query log. The schema is sql/schema.sql and the team's rules sql/team.sql, loaded at
// every start.
class TestServer {
 public:
  using Row = std::vector<std::optional<std::string>>;

  // In a fresh folder under $BOOKAUDIT_TEST_ROOT (or /tmp), removed at the end; or in
  // `keptDir`, created when missing and kept, with its data, for the next run.
  explicit TestServer(std::string charset = "gbk", const std::string& keptDir = "");
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // Options given to mariadbd as they are (e.g. "--ssl-cert=/path"), for the next start.
  void setServerOptions(std::vector<std::string> options) { serverOptions_ = std::move(options); }

  bool start(const std::vector<std::string>& sqlFiles = {});
  void stop();
  bool restart();  // stop, then start again on the same port with the same data
  // Stop, then start again with the same data on `port`, or on a free port when it is 0. The
  // client library keeps the port it found at its start, so connections made with the
  // default port no longer reach the server until it is back on that port.
  bool restartOn(int port);
  // SIGKILL, as a crash would. The root connection is closed first, and the server ends its
  // transaction then: a lock meant to outlive the kill is held on a connection of its own.
  void killHard();
  bool running() const;
  int port() const { return port_; }
  const std::string& dir() const { return dir_; }

  // Root access to the database of the compiled-in account.
  bool exec(const std::string& sql);
  std::vector<Row> rows(const std::string& sql);
  std::string value(const std::string& sql);  // first field of the first row, "" when none
  void resetBook();                           // empties `book`
  // Runs a file of SQL (UTF-8) as root in the database, as the mariadb client reads it: the
  // fill of a large table in one go.
  bool runSqlFile(const std::string& path);

  // The general query log: statements the server received after a mark, in order.
  std::size_t logMark() const;
  std::vector<std::string> queriesSince(std::size_t mark) const;

 private:
  bool connectAdmin();
  void closeAdmin();
  std::string charset_;
  std::vector<std::string> serverOptions_;
  std::string dir_;
  bool keepDir_ = false;
  int port_ = 0;
  void* admin_ = nullptr;  // MYSQL*
};

// The server the test main started for this process (tests declared with DB).
TestServer& testServer();

// A byte string as an SQL literal that reaches the server unchanged whatever the connection's
// character set: X'..' (or '' when empty).
std::string hexLiteral(const std::string& bytes);
inline std::string hexLiteral(const Text& text) {
  return hexLiteral(text.bytes());
}

// The statements a general query log received after a mark (its size then), in order; those the
// server's triggers ran for a statement are left out.
std::vector<std::string> generalLogQueries(const std::string& path, std::size_t mark);

// A file's whole content; "" when it cannot be read.
std::string readFile(const std::string& path);

// Runs a shell command; its standard output is returned, its status put in *status.
std::string runCommand(const std::string& cmd, int* status);

// A program started as an operator starts it, watched for up to 30 s: whether the server
// received its first search after `mark`, and whether it ended by itself first (with its
// wait status). A program still running at the end is sent `endWith` (killed, unless told
// otherwise) and waited for; `status` is then how it ended.
struct ProgramStart {
  bool spawned = false, listed = false, ended = false;
  int status = 0;
};
ProgramStart startProgramUntilListed(const TestServer& server, std::size_t mark,
                                     const std::vector<std::string>& argv, int endWith = SIGKILL);

// Makes, with openssl, a folder under BOOKAUDIT_TEST_ROOT holding a CA (ca.pem, ca.key), a
// server certificate it signed for 127.0.0.1 and localhost (server.pem, server.key), and a
// second CA that signed nothing (other.pem); "" when openssl failed.
std::string makeTestCertificates();

// The mariadbd options of a server that offers TLS with the certificates of that folder.
std::vector<std::string> tlsServerOptions(const std::string& certificates);

// Path of a file in the source tree.
std::string sourcePath(const std::string& relative);
