/*
 * Keeps a per-user journal of deleted records as SQL files that can be replayed into the server or
 * read back for a restore. journalDeleted writes one file per record, each to a hidden temporary
 * that is synced, renamed into place and followed by a sync of the folder. journalEntries lists
 * the files newest first by their time-based names and parses each INSERT back into a record.
 * markRestored appends a line that the next read turns into the entry's restored flag.
 */
#include "editor/journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

#include "editor/statements.h"

namespace {

// readEntry matches kDeletedAt and kRestoredAt as line prefixes, so changing their text leaves
// existing files unread as deleted or restored.
constexpr char kBegin[] = "-- bookaudit: a deleted record of `book`";
constexpr char kDeletedAt[] = "-- deleted at: ";
constexpr char kRestoredAt[] = "-- restored at: ";

// Makes the folder and its missing parents; the journal's own folder is the owner's alone.
bool makeFolder(const std::string& path) {
  // The search starts after the first byte so that a leading slash does not yield an empty path;
  // each prefix ending at a slash is made 0700, and one that already exists is accepted as it is.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1))
    if (mkdir(path.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST) return false;
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  // mkdir's mode is reduced by the umask and an existing folder keeps its mode, so the final
  // folder is set to 0700 explicitly.
  return chmod(path.c_str(), 0700) == 0;
}

bool writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool syncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

// A new file, 0600, written whole and synced before it gets its name.
bool writeEntry(const std::string& folder, const std::string& name, const std::string& bytes) {
  // The temporary name starts with a dot and ends in .part, so journalEntries never lists it;
  // O_EXCL refuses a leftover file of the same name.
  const std::string temporary = folder + "/." + name + ".part";
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = writeAll(fd, bytes) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  // The data is on disk before the rename, so the final name never shows a partial file; any
  // failure removes the temporary.
  ok = ok && rename(temporary.c_str(), (folder + "/" + name).c_str()) == 0;
  if (!ok) unlink(temporary.c_str());
  return ok && syncFolder(folder);
}

// Names sort by the time of the delete: nanoseconds since the epoch, zero-padded.
std::string entryName(const Text& did) {
  static std::atomic<long long> last{0};
  long long now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  // Two deletes within one tick still get two names, in order.
  long long before = last.load();
  // Stores max(now, before + 1) atomically: with 1000 stored and a clock reading 1000, the value
  // stored and used is 1001. A failed exchange reloads before and tries again.
  while (!last.compare_exchange_weak(before, std::max(now, before + 1))) {
  }
  // After the loop, before holds the value the successful exchange replaced, so this recomputes
  // exactly what was stored.
  now = std::max(now, before + 1);
  char stamp[32];
  // Twenty digits with leading zeros make text order equal time order, which journalEntries relies
  // on: time 1234 and Did 42 give deleted-00000000000000001234-42.sql. Only the Did's digits go
  // into the name.
  std::snprintf(stamp, sizeof stamp, "%020lld", now);
  std::string key;
  for (char c : did)
    if (c >= '0' && c <= '9') key += c;
  return std::string("deleted-") + stamp + "-" + key + ".sql";
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// One value of the INSERT back as bytes: 0x.. hex, NULL, '' or a number.
bool parseValue(const std::string& literal, std::optional<Text>& value) {
  if (literal == "NULL") {
    value.reset();
    return true;
  }
  if (literal == "''") {
    value = Text();
    return true;
  }
  // With its 0x prefix a hex literal has an even length, so an odd length means a broken pair;
  // each pair becomes one byte.
  if (literal.size() >= 2 && literal[0] == '0' && literal[1] == 'x') {
    if (literal.size() % 2) return false;
    std::string bytes;
    for (std::size_t i = 2; i < literal.size(); i += 2) {
      const int hi = hexDigit(literal[i]), lo = hexDigit(literal[i + 1]);
      if (hi < 0 || lo < 0) return false;
      bytes += static_cast<char>(hi * 16 + lo);
    }
    value = Text::fromGbk(std::move(bytes));
    return true;
  }
  // Otherwise only an optional minus followed by at least one digit is accepted: a lone minus, a
  // quoted string or a decimal makes the whole entry unreadable.
  const std::size_t sign = !literal.empty() && literal[0] == '-' ? 1 : 0;
  if (literal.size() <= sign || literal.find_first_not_of("0123456789", sign) != std::string::npos)
    return false;
  value = Text::fromGbk(literal);
  return true;
}

std::vector<std::string> split(const std::string& list) {
  std::vector<std::string> parts;
  std::stringstream in(list);
  for (std::string part; std::getline(in, part, ',');) parts.push_back(part);
  return parts;
}

// The record of an entry's INSERT line; false when the line is not one this journal writes.
bool parseInsert(const std::string& line, StoredRecord& record) {
  // The first parenthesised group is the column list; the values run from the next opening
  // parenthesis to the last closing one.
  const std::size_t open1 = line.find('('), close1 = line.find(')');
  const std::size_t open2 = line.find('(', close1 + 1), close2 = line.rfind(')');
  if (open1 == std::string::npos || close1 == std::string::npos || open2 == std::string::npos ||
      close2 == std::string::npos || close2 < open2)
    return false;
  const auto names = split(line.substr(open1 + 1, close1 - open1 - 1));
  const auto values = split(line.substr(open2 + 1, close2 - open2 - 1));
  if (names.size() != values.size()) return false;
  bool found[kRecordColumnCount] = {};
  // Columns not in kRowLayout are ignored; the entry counts only when every layout column was
  // found with a value that parseValue accepts.
  for (std::size_t i = 0; i < names.size(); ++i)
    for (int c = 0; c < kRecordColumnCount; ++c)
      if (names[i] == kRowLayout[c].sql) {
        if (!parseValue(values[i], record[c])) return false;
        found[c] = true;
      }
  return std::all_of(std::begin(found), std::end(found), [](bool f) { return f; });
}

bool readEntry(const std::string& path, JournalEntry& entry) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  bool insert = false;
  // Every line is scanned: any restored line sets the flag, and a later deleted-at or INSERT line
  // replaces an earlier one.
  while (std::getline(in, line)) {
    if (line.rfind(kDeletedAt, 0) == 0)
      entry.deletedAt = Text::fromGbk(line.substr(sizeof kDeletedAt - 1));
    if (line.rfind(kRestoredAt, 0) == 0) entry.restored = true;
    if (line.rfind("INSERT INTO book ", 0) == 0) insert = parseInsert(line, entry.record);
  }
  entry.path = path;
  return insert;
}

}  // namespace

std::string journalFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is invalid and ignored.
  if (data && data[0] == '/') return std::string(data) + "/bookaudit";
  const char* home = std::getenv("HOME");
  // Without an absolute XDG_DATA_HOME or HOME the folder is empty: journalDeleted then fails and
  // journalEntries returns nothing.
  if (home && home[0] == '/') return std::string(home) + "/.local/share/bookaudit";
  return "";
}

bool journalDeleted(const std::vector<StoredRecord>& records, const Text& deletedAt,
                    std::vector<std::string>& paths) {
  paths.clear();
  const std::string folder = journalFolder();
  if (folder.empty() || !makeFolder(folder)) return false;
  for (const StoredRecord& record : records) {
    // The file holds the bytes as the server would take them.
    const std::string body = std::string(kBegin) + "\n" + kDeletedAt + deletedAt.bytes() + "\n" +
                             "-- replay: mariadb DATABASE < this-file\n" +
                             journalInsertFor(record, true).bytes() + ";\n";
    const std::string name = entryName(record[DidColumn].value_or(Text()));
    // All or nothing: a file that cannot be written withdraws every file already written in this
    // call before failure is reported.
    if (!writeEntry(folder, name, body)) {
      withdrawEntries(paths);
      return false;
    }
    paths.push_back(folder + "/" + name);
  }
  return true;
}

void withdrawEntries(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) unlink(path.c_str());
  if (!paths.empty()) syncFolder(journalFolder());
}

std::vector<JournalEntry> journalEntries() {
  std::vector<JournalEntry> entries;
  const std::string folder = journalFolder();
  DIR* dir = folder.empty() ? nullptr : opendir(folder.c_str());
  if (!dir) return entries;
  std::vector<std::string> names;
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name.rfind("deleted-", 0) == 0 && name.size() > 4 &&
        name.compare(name.size() - 4, 4, ".sql") == 0)
      names.push_back(name);
  }
  closedir(dir);
  // Reversing the order of the zero-padded time names puts the newest delete first.
  std::sort(names.rbegin(), names.rend());
  for (const std::string& name : names) {
    JournalEntry entry;
    if (readEntry(folder + "/" + name, entry)) entries.push_back(entry);
  }
  return entries;
}

bool markRestored(const JournalEntry& entry, const Text& restoredAt) {
  // Without O_CREAT, a file removed in the meantime makes this fail rather than creating a new
  // file.
  const int fd = open(entry.path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = writeAll(fd, kRestoredAt + restoredAt.bytes() + "\n") && fsync(fd) == 0;
  return close(fd) == 0 && ok;
}
