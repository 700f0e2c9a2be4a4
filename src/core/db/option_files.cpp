/*
 * Reads the MySQL option files into one set of values. standardOptionFiles picks the readable
 * candidates, and readOptionFiles passes each of them to readFile in order with the same
 * OptionValues, so a later line for a key replaces an earlier one. readFile follows !include and
 * !includedir recursively and keeps only keys inside the requested groups. For each key it records
 * the last value and the file that gave it. passwordFilesOpenToOthers and optionBoolean then work
 * on what was read.
 */
#include "core/db/option_files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>

namespace {

// A line of blanks only gives an empty string; "  a b \r" gives "a b".
std::string trimmed(const std::string& s) {
  const char* space = " \t\r\n";
  const std::size_t first = s.find_first_not_of(space);
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(space) - first + 1);
}

bool readable(const std::string& path) {
  return access(path.c_str(), R_OK) == 0;
}

// The line without its comment: a '#' after a blank, outside quotes, as MariaDB reads it. A '#'
// inside a word stays (a password may hold one).
std::string withoutComment(const std::string& line) {
  // A quote opens a span in which '#' is kept, so "pw = 'a #b'" survives whole; an unclosed quote
  // keeps the rest of the line.
  char quote = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '#' && i > 0 && (line[i - 1] == ' ' || line[i - 1] == '\t')) {
      return line.substr(0, i);
    }
  }
  return line;
}

// Other names Connector/C reads for the same option, read as the one name the program applies.
std::string canonicalKey(std::string key) {
  static constexpr const char* kAliases[][2] = {
      {"tls-key", "ssl-key"},         {"tls-cert", "ssl-cert"},
      {"tls-ca", "ssl-ca"},           {"tls-capath", "ssl-capath"},
      {"tls-crl", "ssl-crl"},         {"tls-crlpath", "ssl-crlpath"},
      {"tls-cipher", "ssl-cipher"},   {"tls-passphrase", "ssl-passphrase"},
      {"tls-enforce", "ssl-enforce"}, {"tls-verify-peer", "ssl-verify-server-cert"},
      {"tls-fp", "ssl-fp"},           {"tls-fplist", "ssl-fplist"},
      {"ssl-fp-list", "ssl-fplist"},  {"passwd", "password"},
  };
  // Underscores are replaced before the prefix test, so "loose_ssl_ca" becomes "loose-ssl-ca",
  // then "ssl-ca".
  std::replace(key.begin(), key.end(), '_', '-');
  if (key.compare(0, 6, "loose-") == 0) key.erase(0, 6);
  for (const auto& alias : kAliases)
    if (key == alias[0]) return alias[1];
  return key;
}

// Nested includes end somewhere, as in Connector/C.
constexpr int kMaxIncludeDepth = 64;

void readFile(const std::string& path, const std::vector<std::string>& groups, int depth,
              OptionValues& out) {
  // Also ends include cycles: a file that includes itself is read at depths 0 through 63, then the
  // recursion stops.
  if (depth >= kMaxIncludeDepth) return;
  std::ifstream in(path);
  if (!in) return;
  bool inGroup = false;
  std::string line;
  while (std::getline(in, line)) {
    line = trimmed(line);
    // A whole-line '#' or ';' comment is dropped here, so withoutComment never sees a line
    // starting with '#'.
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '!') {
      const std::size_t space = line.find_first_of(" \t");
      // A bare "!include" with no target is skipped; any directive other than include or
      // includedir is also ignored.
      if (space == std::string::npos) continue;
      const std::string directive = line.substr(1, space - 1);
      const std::string target = trimmed(line.substr(space));
      if (directive == "include") {
        readFile(target, groups, depth + 1, out);
      } else if (directive == "includedir") {
        std::vector<std::string> names;
        if (DIR* dir = opendir(target.c_str())) {
          while (dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".cnf") == 0)
              names.push_back(name);
          }
          closedir(dir);
        }
        // Sorting makes the files of a directory read in name order, so the last name wins a key
        // they share.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) readFile(target + "/" + name, groups, depth + 1, out);
      }
      continue;
    }
    if (line[0] == '[') {
      const std::size_t close = line.find(']');
      // A header without ']' yields an empty group name, which matches none of the client groups.
      const std::string group = trimmed(line.substr(1, close == std::string::npos ? 0 : close - 1));
      // A group header in an included file does not change inGroup in the including file, because
      // each readFile call starts with inGroup false.
      inGroup = std::find(groups.begin(), groups.end(), group) != groups.end();
      continue;
    }
    // Directives above run whether or not the current group is wanted; key lines before any header
    // are skipped.
    if (!inGroup) continue;
    line = trimmed(withoutComment(line));
    const std::size_t eq = line.find('=');
    // A line without '=' becomes a key with an empty value, which optionBoolean reads as true.
    const std::string key = canonicalKey(trimmed(line.substr(0, eq)));
    std::string value = eq == std::string::npos ? std::string() : trimmed(line.substr(eq + 1));
    // Quotes are removed only in matching pairs: 'abc' gives abc, but 'abc" is kept as written.
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
      value = value.substr(1, value.size() - 2);
    out.values[key] = value;
    out.files[key] = path;
    // Each file is recorded once, in the order it first gave a password.
    if (key == "password" && std::find(out.passwordFiles.begin(), out.passwordFiles.end(), path) ==
                                 out.passwordFiles.end())
      out.passwordFiles.push_back(path);
  }
}

}  // namespace

std::vector<std::string> standardOptionFiles() {
  std::vector<std::string> candidates = {"/etc/my.cnf", "/etc/mysql/my.cnf"};
  // MYSQL_HOME is used only when MARIADB_HOME is unset; at most one of the two is added.
  const char* home = std::getenv("MARIADB_HOME");
  if (!home) home = std::getenv("MYSQL_HOME");
  if (home) candidates.push_back(std::string(home) + "/my.cnf");
  if (const char* user = std::getenv("HOME")) candidates.push_back(std::string(user) + "/.my.cnf");
  std::vector<std::string> files;
  for (const std::string& f : candidates)
    if (readable(f)) files.push_back(f);
  return files;
}

std::vector<std::string> clientOptionGroups() {
  return {"client", "client-server", "client-mariadb", kOptionGroup};
}

OptionValues readOptionFiles(const std::vector<std::string>& groups,
                             const std::vector<std::string>& files) {
  OptionValues out;
  for (const std::string& f : files) readFile(f, groups, 0, out);
  return out;
}

std::vector<std::string> passwordFilesOpenToOthers(const OptionValues& options) {
  std::vector<std::string> open;
  for (const std::string& f : options.passwordFiles) {
    struct stat st;
    // Any group or other permission bit counts, including write or execute; a file that stat
    // cannot reach is not reported.
    if (stat(f.c_str(), &st) == 0 && (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) open.push_back(f);
  }
  return open;
}

std::optional<bool> optionBoolean(const std::string& value) {
  std::string v = value;
  for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The value is lowercased first, so "ON" and "True" match; an empty value counts as true.
  if (v.empty() || v == "1" || v == "on" || v == "true") return true;
  if (v == "0" || v == "off" || v == "false") return false;
  return std::nullopt;
}
