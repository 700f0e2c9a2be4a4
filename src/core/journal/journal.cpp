/*
 * Keeps one SQL file per deleted book record, from which that record can be put back later.
 * journalDeleted writes all entries of one delete, each through a synced temporary that is renamed
 * into place, and takes back those already written when one fails. journalEntries lists the folder
 * newest first and reads each file with readEntry, which accepts only the exact layout written
 * here. markRestored and markRestoringAs append comment lines to an existing entry, and these are
 * read back as flags; every function finds the folder anew through journalFolder.
 */
#include "core/journal/journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>
#include <utility>

#include "core/statements/change_statements.h"

namespace {

// readEntry matches kBegin against the whole first line; the other markers are matched only as the
// start of a line.
constexpr char kBegin[] = "-- bookaudit: a deleted record of `book`";
constexpr char kDeletedAt[] = "-- deleted at: ";
constexpr char kRestoredAt[] = "-- restored at: ";
constexpr char kRestoringAs[] = "-- restoring as Did: ";
constexpr char kStart[] = "START TRANSACTION;";
constexpr char kCommit[] = "COMMIT;";

// Makes the folder and its missing parents; the journal's own folder is the owner's alone.
bool makeFolder(const std::string& path) {
  // Each '/' after the first byte ends one ancestor: for /a/b/c the loop makes /a and /a/b, and
  // the line below makes /a/b/c. A folder that already exists is no failure.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1))
    if (mkdir(path.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST) return false;
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  // Only the last folder is forced to 0700, so an existing journal folder with wider rights is
  // narrowed; parents keep their own rights.
  return chmod(path.c_str(), 0700) == 0;
}

bool writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    // An interrupted write is retried, and a short write goes on from where it stopped. A write of
    // nothing fails rather than looping forever.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  // A file that cannot be opened yields an empty string, which readEntry refuses.
  bytes << in.rdbuf();
  return bytes.str();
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
  // The leading dot and the .part ending keep a leftover temporary out of journalEntries, which
  // lists only names of the form deleted-*.sql.
  const std::string temporary = folder + "/." + name + ".part";
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = writeAll(fd, bytes) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temporary.c_str(), (folder + "/" + name).c_str()) == 0;
  // The temporary is removed on any failure before the rename, so the entry's name never points at
  // a partly written file.
  if (!ok) unlink(temporary.c_str());
  return ok && syncFolder(folder);
}

// Names sort by the time of the delete: `stamp` is the delete's time in nanoseconds; the records of
// one delete take one each, in order. A name already taken is refused by the exclusive create,
// never overwritten.
std::string entryName(const Text& did, long long stamp) {
  char digits[32];
  // Twenty zero-padded digits make names sort as text the same way they sort as numbers. Stamp 42
  // with Did 1234 gives deleted-00000000000000000042-1234.sql.
  std::snprintf(digits, sizeof digits, "%020lld", stamp);
  std::string key;
  for (char c : did)
    if (c >= '0' && c <= '9') key += c;
  return std::string("deleted-") + digits + "-" + key + ".sql";
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool isNumber(std::string_view text) {
  // One leading minus is allowed, then at least one digit and nothing else. So "-" and "" are not
  // numbers.
  const std::size_t sign = !text.empty() && text[0] == '-' ? 1 : 0;
  return text.size() > sign && text.find_first_not_of("0123456789", sign) == std::string::npos;
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The bytes of a 0x... literal, appended.
bool appendHexLiteral(std::string_view literal, std::string& bytes) {
  // "0x" alone and odd lengths such as "0x123" are refused.
  if (literal.size() < 4 || literal.size() % 2 || !startsWith(literal, "0x")) return false;
  bytes.reserve(bytes.size() + literal.size() / 2 - 1);
  for (std::size_t i = 2; i < literal.size(); i += 2) {
    const int hi = hexDigit(literal[i]), lo = hexDigit(literal[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes += static_cast<char>(hi * 16 + lo);
  }
  return true;
}

// One value of the INSERT back as bytes: 0x.. hex, NULL, '' or a number.
bool parseValue(std::string_view literal, std::optional<Text>& value) {
  if (literal == "NULL") {
    value.reset();
    return true;
  }
  if (literal == "''") {
    value = Text();
    return true;
  }
  std::string bytes;
  if (startsWith(literal, "0x")) {
    if (!appendHexLiteral(literal, bytes)) return false;
  } else if (isNumber(literal)) {
    bytes = std::string(literal);
  } else {
    return false;
  }
  value = Text::fromGbk(std::move(bytes));
  return true;
}

std::vector<std::string_view> split(std::string_view list) {
  std::vector<std::string_view> parts;
  for (std::size_t from = 0;;) {
    // Every comma splits, with no regard to quotes. The values read here are hex, NULL, '' or
    // numbers, none of which holds a comma. Blanks around a part are kept, and an empty list gives
    // one empty part.
    const std::size_t comma = list.find(',', from);
    parts.push_back(list.substr(from, comma - from));
    if (comma == std::string_view::npos) return parts;
    from = comma + 1;
  }
}

int columnNamed(std::string_view name) {
  for (int c = 0; c < kRecordColumnCount; ++c)
    if (name == kRowLayout[c].sql) return c;
  return -1;
}

// The record of an entry's INSERT statement (without its ';'): every column once, each value
// one this journal writes.
bool parseInsert(std::string_view line, StoredRecord& record) {
  constexpr std::string_view head = "INSERT INTO book (", middle = ") VALUES (";
  const std::size_t values = line.find(middle);
  if (!startsWith(line, head) || values == std::string_view::npos || line.back() != ')')
    return false;
  const auto names = split(line.substr(head.size(), values - head.size()));
  const std::size_t from = values + middle.size();
  const auto literals = split(line.substr(from, line.size() - 1 - from));
  if (names.size() != literals.size()) return false;
  bool found[kRecordColumnCount] = {};
  for (std::size_t i = 0; i < names.size(); ++i) {
    const int c = columnNamed(names[i]);
    // An unknown column, a column named twice or an unreadable value refuses the whole entry. The
    // record may be left partly filled; journalEntries then drops it.
    if (c < 0 || found[c] || !parseValue(literals[i], record[c])) return false;
    found[c] = true;
  }
  return std::all_of(std::begin(found), std::end(found), [](bool f) { return f; });
}

// One UPDATE of a split entry (without its ';'): the rest of a text that its INSERT began,
// keyed by the INSERT's Did.
bool parseAppend(std::string_view line, StoredRecord& record) {
  constexpr std::string_view head = "UPDATE book SET ", concat = " = CONCAT(",
                             key = ") WHERE Did = ";
  if (!startsWith(line, head)) return false;
  line.remove_prefix(head.size());
  const std::size_t nameEnd = line.find(concat);
  if (nameEnd == std::string_view::npos) return false;
  const std::string_view name = line.substr(0, nameEnd);
  const int c = columnNamed(name);
  line.remove_prefix(nameEnd + concat.size());
  const std::size_t keyAt = line.find(key);
  // An append needs the INSERT to have come first, giving both this column and the Did a value.
  // The key after WHERE must equal that Did byte for byte, and CONCAT's first argument must be the
  // column being set, as in UPDATE book SET X = CONCAT(X, 0x..) WHERE Did = 7.
  if (c < 0 || c == DidColumn || !record[c] || !record[DidColumn] ||
      keyAt == std::string_view::npos ||
      line.substr(keyAt + key.size()) != record[DidColumn]->bytes() || !startsWith(line, name) ||
      line.substr(name.size(), 2) != ", ")
    return false;
  std::string piece;
  // The piece is the text between "X, " and ") WHERE". It must be a non-empty hex literal, and it
  // is added to the end of the column's text.
  if (!appendHexLiteral(line.substr(name.size() + 2, keyAt - name.size() - 2), piece)) return false;
  *record[c] += Text::fromGbk(std::move(piece));
  return true;
}

// Reads a whole entry; false when the file is no whole entry as this journal writes it: every
// line ends in a line break, the INSERT comes once, and a split entry's statements sit between
// its START TRANSACTION and its COMMIT.
bool readEntry(const std::string& path, JournalEntry& entry) {
  entry.path = path;
  const std::string text = readWholeFile(path);
  // An empty file, or one whose last line lacks its break, is refused. Because of this, every find
  // below meets a line break.
  if (text.empty() || text.back() != '\n') return false;
  const std::string_view all(text);
  bool first = true, dated = false, started = false, inserted = false, committed = false;
  for (std::size_t from = 0; from < all.size();) {
    const std::size_t end = all.find('\n', from);
    const std::string_view line = all.substr(from, end - from);
    from = end + 1;
    if (first) {
      if (line != kBegin) return false;
      first = false;
    } else if (startsWith(line, kDeletedAt)) {
      // A later deleted-at line replaces an earlier one; a later restoring-as line does the same.
      entry.deletedAt = Text::fromGbk(std::string(line.substr(sizeof kDeletedAt - 1)));
      dated = true;
    } else if (startsWith(line, kRestoredAt)) {
      entry.restored = true;
    } else if (startsWith(line, kRestoringAs)) {
      const std::string_view did = line.substr(sizeof kRestoringAs - 1);
      if (!isNumber(did)) return false;
      entry.restoringAs = Text::fromGbk(std::string(did));
    } else if (startsWith(line, "--")) {
      // Another comment.
    } else if (line == kStart) {
      if (started || inserted) return false;
      started = true;
    } else if (startsWith(line, "INSERT ")) {
      if (inserted || line.back() != ';' ||
          !parseInsert(line.substr(0, line.size() - 1), entry.record))
        return false;
      inserted = true;
    } else if (startsWith(line, "UPDATE ")) {
      // Appends belong only to a split entry: after START and the INSERT, and before COMMIT.
      if (!started || !inserted || committed || line.back() != ';' ||
          !parseAppend(line.substr(0, line.size() - 1), entry.record))
        return false;
    } else if (line == kCommit) {
      if (!started || !inserted || committed) return false;
      committed = true;
    } else {
      // Any other line, a blank one included, makes the file unreadable as an entry.
      return false;
    }
  }
  // A START with no COMMIT leaves started != committed, so a split entry that was cut short is
  // refused.
  return dated && inserted && started == committed;
}

}  // namespace

std::string journalFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is invalid and ignored.
  if (data && data[0] == '/') return std::string(data) + "/bookaudit";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.local/share/bookaudit";
  // With no absolute folder the result is "". Writing then fails, and listing finds nothing.
  return "";
}

bool journalDeleted(const std::vector<StoredRecord>& records, const Text& deletedAt,
                    std::vector<std::string>& paths) {
  // Names sort by the time of the delete: nanoseconds since the epoch, zero-padded.
  long long stamp = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
  paths.clear();
  const std::string folder = journalFolder();
  if (folder.empty() || !makeFolder(folder)) return false;
  for (const StoredRecord& record : records) {
    // The file holds the bytes as the server would take them.
    std::string body = std::string(kBegin) + "\n" + kDeletedAt + deletedAt.bytes() + "\n" +
                       "-- replay: mariadb DATABASE < this-file\n";
    // A record that needs no split is written as one INSERT. Otherwise a head INSERT and its
    // UPDATE appends sit in one transaction, so a replay puts back all of the record or none of
    // it.
    if (!journalNeedsSplit(record)) {
      body += journalInsertFor(record, true).bytes() + ";\n";
    } else {
      // The appends are keyed by the Did the INSERT gives the record.
      const Text did = record[DidColumn].value_or(Text());
      // The appends are keyed by this Did, written as a bare number. A Did that is not a number
      // stops the delete's journal and takes back the entries already written.
      if (!isNumber(did.bytes())) {
        withdrawEntries(paths);
        return false;
      }
      body += std::string(kStart) + "\n" + journalHeadInsertFor(record, true).bytes() + ";\n";
      for (const Text& append : journalAppendsFor(record, did)) body += append.bytes() + ";\n";
      body += std::string(kCommit) + "\n";
    }
    // stamp++ gives each record of this delete its own later name, in the order of records, all
    // from the one clock reading above.
    const std::string name = entryName(record[DidColumn].value_or(Text()), stamp++);
    if (!writeEntry(folder, name, body)) {
      // A failed entry takes back every entry this call wrote before it.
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

std::vector<JournalEntry> journalEntries(std::vector<std::string>* damaged) {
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
  // The zero-padded stamps make reverse text order list the newest delete first.
  std::sort(names.rbegin(), names.rend());
  for (const std::string& name : names) {
    JournalEntry entry;
    // A file that does not read back whole is left out, and its path is reported when damaged is
    // given.
    if (readEntry(folder + "/" + name, entry))
      entries.push_back(std::move(entry));
    else if (damaged)
      damaged->push_back(folder + "/" + name);
  }
  return entries;
}

namespace {

bool appendLine(const std::string& path, const std::string& line) {
  // Without O_CREAT, an entry that was withdrawn or removed is not made anew. O_APPEND puts the
  // line at the end.
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = writeAll(fd, line + "\n") && fsync(fd) == 0;
  return close(fd) == 0 && ok;
}

}  // namespace

bool markRestored(const JournalEntry& entry, const Text& restoredAt) {
  // readEntry accepts this line anywhere after the first as a comment, and it sets restored.
  return appendLine(entry.path, kRestoredAt + restoredAt.bytes());
}

bool markRestoringAs(const JournalEntry& entry, const Text& did) {
  // readEntry keeps the Did of the last such line as restoringAs, and refuses the whole entry if
  // that Did is not a bare number.
  return appendLine(entry.path, kRestoringAs + did.bytes());
}
