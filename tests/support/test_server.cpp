/*
 * Runs the throwaway database server behind the tests and the benchmark, plus the small helpers
 * they share. A TestServer drives scripts/dbserver.sh through runCommand, takes the port from the
 * last line the script prints, then opens one root connection over the server's socket. exec, rows
 * and value all use that connection, so they only work after a successful start. logMark and
 * queriesSince read the general query log from a byte offset. The test main registers one server
 * per process, which testServer returns.
 */
#include "support/test_server.h"

#include <mysql.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <thread>

// Handed to posix_spawn so the child inherits this process's environment, including the
// MYSQL_TCP_PORT that start sets.
extern char** environ;

namespace {

std::string script() {
  return sourcePath("scripts/dbserver.sh");
}

// Returns the text after "key=" on the first line that starts with it, and "" when the file or the
// key is missing.
std::string readAccountValue(const std::string& key) {
  std::ifstream in(sourcePath("sql/account.conf"));
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  return {};
}

}  // namespace

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The status is pclose's wait status, not a bare exit code, or -1 when popen fails. Only standard
// output is captured, and it is read to the end before pclose.
std::string runCommand(const std::string& cmd, int* status) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) {
    *status = -1;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  *status = pclose(p);
  return out;
}

ProgramStart startProgramUntilListed(const TestServer& server, std::size_t mark,
                                     const std::vector<std::string>& argv, int endWith) {
  ProgramStart start;
  std::vector<char*> args;
  // posix_spawn takes char* const[]; the strings in argv outlive the call. args[0] must be a path,
  // since posix_spawn does not search PATH.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return start;
  start.spawned = true;
  // Checks every 100 ms, at most 300 times (30 s). It stops at the first listing query logged
  // after mark or when the child has exited; WNOHANG keeps waitpid from blocking.
  for (int i = 0; i < 300 && !start.listed && !start.ended; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (const std::string& q : server.queriesSince(mark))
      if (q.rfind("select * from book where ISBN like", 0) == 0) start.listed = true;
    start.ended = waitpid(pid, &start.status, WNOHANG) == pid;
  }
  // A child still running gets endWith and is reaped, so status then records that signal.
  if (!start.ended) {
    kill(pid, endWith);
    waitpid(pid, &start.status, 0);
  }
  return start;
}

std::string makeTestCertificates() {
  const char* root = std::getenv("BOOKAUDIT_TEST_ROOT");
  std::string dir = std::string(root && *root ? root : "/tmp") + "/certs.XXXXXX";
  // mkdtemp fills in the XXXXXX of dir in place.
  if (!mkdtemp(dir.data())) return {};
  const std::string cmd =
      "cd '" + dir +
      "' && for ca in ca other; do openssl req -x509 -newkey rsa:2048 -nodes -days 2 "
      "-keyout $ca.key -out $ca.pem -subj /CN=bookaudit-test-$ca; done && "
      "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr "
      "-subj /CN=127.0.0.1 && "
      "printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\\n' > san.ext && "
      "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 "
      "-extfile san.ext -out server.pem";
  int status = 0;
  // The steps are joined by &&, so any failing openssl step makes status nonzero; all output is
  // discarded.
  runCommand("(" + cmd + ") >/dev/null 2>&1", &status);
  return status == 0 ? dir : std::string();
}

std::vector<std::string> tlsServerOptions(const std::string& certificates) {
  return {"--ssl-ca=" + certificates + "/ca.pem", "--ssl-cert=" + certificates + "/server.pem",
          "--ssl-key=" + certificates + "/server.key"};
}

// Each byte becomes its high then its low hex digit, so bytes 0x1F 0xA0 give X'1FA0'.
std::string hexLiteral(const std::string& bytes) {
  if (bytes.empty()) return "''";
  static const char digits[] = "0123456789ABCDEF";
  std::string out = "X'";
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out + "'";
}

std::string sourcePath(const std::string& relative) {
  return std::string(BOOKAUDIT_SOURCE_DIR) + "/" + relative;
}

TestServer::TestServer(std::string charset, const std::string& keptDir)
    : charset_(std::move(charset)), keepDir_(!keptDir.empty()) {
  if (keepDir_) {
    int status;
    // pwd turns keptDir into an absolute path; a failed mkdir or cd leaves dir_ empty.
    dir_ = runCommand("mkdir -p '" + keptDir + "' && cd '" + keptDir + "' && pwd", &status);
    while (!dir_.empty() && dir_.back() == '\n') dir_.pop_back();
    if (status != 0) dir_.clear();
    return;
  }
  const char* root = std::getenv("BOOKAUDIT_TEST_ROOT");
  std::string tmpl = std::string(root && *root ? root : "/tmp") + "/bookaudit-db.XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  // dir_ stays empty when mkdtemp fails.
  if (mkdtemp(buf.data())) dir_ = buf.data();
}

TestServer::~TestServer() {
  stop();
  // The server is stopped first. A fresh folder is then removed unless BOOKAUDIT_KEEP_TEST_DIRS is
  // set; a kept folder never is.
  if (!dir_.empty() && !keepDir_ && !std::getenv("BOOKAUDIT_KEEP_TEST_DIRS")) {
    int status;
    runCommand("rm -rf '" + dir_ + "'", &status);
  }
}

bool TestServer::start(const std::vector<std::string>& sqlFiles) {
  std::string cmd = "'" + script() + "' start '" + dir_ + "' --charset " + charset_;
  // A nonzero port_ is passed on, so restart comes back on the same port. With 0, the script
  // chooses the port.
  if (port_) cmd += " --port " + std::to_string(port_);
  for (const auto& o : serverOptions_) cmd += " --server-option '" + o + "'";
  for (const auto& f : sqlFiles) cmd += " '" + f + "'";
  int status;
  std::string out = runCommand(cmd, &status);
  if (status != 0) {
    std::fprintf(stderr, "test server did not start: %s\n", out.c_str());
    return false;
  }
  // The port is the last line; the SQL files may have said something before it.
  const std::size_t last = out.find_last_not_of('\n');
  // For out "note\n41234\n", last is the final '4' and the newline before it ends "note", so atoi
  // reads 41234. With a single line, rfind gives npos and reading starts at 0.
  const std::size_t lineStart = last == std::string::npos ? 0 : out.rfind('\n', last);
  port_ = std::atoi(out.c_str() + (lineStart == std::string::npos ? 0 : lineStart + 1));
  if (port_ <= 0) {
    std::fprintf(stderr, "test server said no port: %s\n", out.c_str());
    return false;
  }
  // The client library reads the port from here once, when it initialises, which the root
  // connection below would otherwise do first.
  setenv("MYSQL_TCP_PORT", std::to_string(port_).c_str(), 1);
  return connectAdmin();
}

void TestServer::stop() {
  closeAdmin();
  int status;
  runCommand("'" + script() + "' stop '" + dir_ + "'", &status);
}

bool TestServer::restart() {
  stop();
  return start();
}

bool TestServer::restartOn(int port) {
  stop();
  port_ = port;
  return start();
}

// After SIGKILL, waits up to 100 × 50 ms for the pid to disappear. It then removes the pid file so
// running() reports false.
void TestServer::killHard() {
  closeAdmin();
  std::ifstream in(dir_ + "/server.pid");
  int pid = 0;
  if (in >> pid && pid > 0) {
    ::kill(pid, SIGKILL);
    for (int i = 0; i < 100 && ::kill(pid, 0) == 0; ++i) usleep(50000);
  }
  std::remove((dir_ + "/server.pid").c_str());
}

bool TestServer::running() const {
  std::ifstream in(dir_ + "/server.pid");
  int pid = 0;
  // kill with signal 0 only tests that the process exists; it sends nothing.
  return (in >> pid) && pid > 0 && ::kill(pid, 0) == 0;
}

bool TestServer::connectAdmin() {
  closeAdmin();
  MYSQL* m = mysql_init(nullptr);
  if (!m) return false;
  mysql_options(m, MYSQL_SET_CHARSET_NAME, "binary");
  std::string socket = dir_ + "/sock";
  const char* user = std::getenv("USER");
  std::string db = readAccountValue("DbName");
  // Connects as root when running as root, otherwise as $USER, with no password. Host "localhost"
  // makes the client use the socket path in dir_. The binary charset passes bytes unconverted.
  if (!mysql_real_connect(m, "localhost", geteuid() == 0 ? "root" : user, nullptr, db.c_str(), 0,
                          socket.c_str(), CLIENT_MULTI_STATEMENTS)) {
    std::fprintf(stderr, "admin connection failed: %s\n", mysql_error(m));
    mysql_close(m);
    return false;
  }
  admin_ = m;
  // Statements on this connection after this point stay out of the general log, so queriesSince
  // shows only the system under test. The result is not checked.
  mysql_query(m, "SET sql_log_off = 1");
  return true;
}

void TestServer::closeAdmin() {
  if (admin_) mysql_close(static_cast<MYSQL*>(admin_));
  admin_ = nullptr;
}

bool TestServer::exec(const std::string& sql) {
  auto* m = static_cast<MYSQL*>(admin_);
  if (!m) return false;
  bool ok = mysql_real_query(m, sql.data(), sql.size()) == 0;
  if (!ok) std::fprintf(stderr, "admin statement failed: %s\n", mysql_error(m));
  // Drain every result, also of multi-statements.
  do {
    if (MYSQL_RES* r = mysql_store_result(m)) mysql_free_result(r);
  } while (mysql_next_result(m) == 0);
  return ok;
}

std::vector<TestServer::Row> TestServer::rows(const std::string& sql) {
  std::vector<Row> out;
  auto* m = static_cast<MYSQL*>(admin_);
  if (!m || mysql_real_query(m, sql.data(), sql.size()) != 0) {
    if (m) std::fprintf(stderr, "admin query failed: %s\n", mysql_error(m));
    return out;
  }
  MYSQL_RES* r = mysql_store_result(m);
  if (!r) return out;
  unsigned n = mysql_num_fields(r);
  // The fetched lengths keep fields that contain zero bytes whole. SQL NULL becomes nullopt, and a
  // statement with no result set gives an empty vector.
  while (MYSQL_ROW row = mysql_fetch_row(r)) {
    unsigned long* len = mysql_fetch_lengths(r);
    Row values;
    for (unsigned i = 0; i < n; ++i)
      values.push_back(row[i] ? std::optional<std::string>(std::string(row[i], len[i]))
                              : std::nullopt);
    out.push_back(std::move(values));
  }
  mysql_free_result(r);
  return out;
}

std::string TestServer::value(const std::string& sql) {
  auto r = rows(sql);
  // No row, no column and NULL all give "", just like a stored empty string.
  if (r.empty() || r[0].empty() || !r[0][0]) return {};
  return *r[0][0];
}

void TestServer::resetBook() {
  exec("DELETE FROM book");
}

bool TestServer::runSqlFile(const std::string& path) {
  int status;
  // The file is the script's standard input; a missing file makes the shell redirect fail, so
  // status is nonzero.
  runCommand("'" + script() + "' sql '" + dir_ + "' < '" + path + "'", &status);
  return status == 0;
}

std::size_t TestServer::logMark() const {
  struct stat st;
  // The log's size in bytes, or 0 when it does not exist yet; queriesSince starts reading at that
  // offset.
  return ::stat((dir_ + "/general.log").c_str(), &st) == 0 ? static_cast<std::size_t>(st.st_size)
                                                           : 0;
}

std::vector<std::string> TestServer::queriesSince(std::size_t mark) const {
  return generalLogQueries(dir_ + "/general.log", mark);
}

std::vector<std::string> generalLogQueries(const std::string& path, std::size_t mark) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(mark));
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  // An entry starts with an optional time stamp, a tab, the thread id, the command and a
  // tab; a statement with line breaks continues on the following lines.
  static const std::regex head(R"(^(\d{6}\s+\d{1,2}:\d{2}:\d{2})?\t\s*\d+ ([A-Za-z ]+?)\t)");
  std::vector<std::string> out;
  bool inQuery = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    std::smatch m;
    if (std::regex_search(line, m, head)) {
      inQuery = m[2] == "Query";
      if (inQuery) out.push_back(line.substr(m[0].length()));
    } else if (inQuery && !out.empty()) {
      out.back() += "\n" + line;
    }
    // end + 1 steps over the newline; a last line with no newline ends the loop at text.size().
    pos = end + 1;
  }
  // The server logs the statements its triggers run (sql/team.sql) as the session's own: they
  // are not what the client sent. Theirs name the row's values (OLD., NEW.) or refuse by SIGNAL.
  const auto byTrigger = [](const std::string& q) {
    return (q.rfind("INSERT INTO book_history", 0) == 0 &&
            (q.find("VALUES (OLD.") != std::string::npos ||
             q.find("VALUES (NEW.") != std::string::npos)) ||
           q.rfind("SIGNAL SQLSTATE", 0) == 0;
  };
  out.erase(std::remove_if(out.begin(), out.end(), byTrigger), out.end());
  return out;
}

namespace {
// Stays null until the test main calls setProcessTestServer, so testServer() only works in
// programs built with a database server.
TestServer* processServer = nullptr;
}

TestServer& testServer() {
  return *processServer;
}

void setProcessTestServer(TestServer* s) {
  processServer = s;
}
