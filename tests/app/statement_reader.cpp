/*
 * Reads logged SQL statements back into their quoted values. Each statement is matched against
 * fixed text pieces, and each value is lexed in GBK or UTF-8, which decides where a character
 * ends. charLength gives each character's width, and readQuoted uses it so that no byte inside a
 * multi-byte character can act as a quote or a backslash. parseStatement alternates between
 * matching a piece and reading a value, and it fails unless the whole statement is used up.
 * filterOf undoes the escaping in a LIKE filter, the shape tables give each statement's pieces,
 * and withoutGuard strips the transaction statements around a write.
 */
#include "statement_reader.h"

#include <utility>

#include "sql_unescape.h"

namespace {

bool gbkLead(unsigned char c) {
  return c >= 0x81 && c <= 0xFE;
}
// The trail range 0x40–0x7E includes the backslash 0x5C, which is why a GBK pair must be taken
// whole before escapes are looked at.
bool gbkTrail(unsigned char c) {
  return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFE);
}
bool continuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// Bytes past the end read as 0, which fails continuation(), so a truncated sequence counts as 1.
// The second-byte bounds reject overlong forms, surrogates and anything above U+10FFFF. For
// example, E4 B8 AD gives 3, while E0 80 80 and ED A0 80 each give 1.
std::size_t utf8Length(const std::string& s, std::size_t i) {
  const auto at = [&](std::size_t k) {
    return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0;
  };
  const unsigned char c = at(0);
  if (c >= 0xC2 && c <= 0xDF) return continuation(at(1)) ? 2 : 1;
  if (c >= 0xE0 && c <= 0xEF) {
    const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
    return at(1) >= lo && at(1) <= hi && continuation(at(2)) ? 3 : 1;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    const unsigned char lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
    return at(1) >= lo && at(1) <= hi && continuation(at(2)) && continuation(at(3)) ? 4 : 1;
  }
  return 1;
}

// The body of a quoted value that starts at pos (after its opening quote), unescaped; pos ends
// after the closing quote. A multi-byte character is taken whole, so none of its bytes ends
// the value nor escapes anything; a backslash takes the next byte as it is.
std::optional<Text> readQuoted(Lexer lexer, const std::string& s, std::size_t& pos) {
  std::string out;
  while (pos < s.size()) {
    if (const std::size_t n = charLength(lexer, s, pos); n > 1) {
      out.append(s, pos, n);
      pos += n;
    } else if (s[pos] == '\\') {
      // A backslash as the last byte leaves the value unterminated.
      if (pos + 1 >= s.size()) return std::nullopt;
      const char c = s[pos + 1];
      pos += 2;
      appendUnescaped(out, c);
    } else if (s[pos] == '\'') {
      ++pos;
      // Two quotes in a row are one literal quote, and the value goes on.
      if (pos < s.size() && s[pos] == '\'') {
        out += '\'';
        ++pos;
      } else {
        return Text::fromGbk(std::move(out));
      }
    } else {
      out += s[pos++];
    }
  }
  // Running off the end without a closing quote yields nothing.
  return std::nullopt;
}

}  // namespace

std::size_t charLength(Lexer lexer, const std::string& s, std::size_t i) {
  if (lexer == Lexer::Utf8) return utf8Length(s, i);
  // A lead byte at the end, or a lead byte followed by a byte outside the trail range, counts
  // alone.
  return i + 1 < s.size() && gbkLead(s[i]) && gbkTrail(s[i + 1]) ? 2 : 1;
}

bool containsGbk(const std::string& field, const Text& part) {
  // Stepping one GBK character at a time means a match that starts on a trail byte is never tried.
  // With field B0 A1 and part A1, only offsets 0 and 2 are tried, so the result is false.
  for (std::size_t i = 0; i + part.size() <= field.size(); i += charLength(Lexer::Gbk, field, i))
    if (field.compare(i, part.size(), part.bytes()) == 0) return true;
  return false;
}

std::optional<std::vector<Text>> parseStatement(const std::string& s,
                                                std::vector<std::string> pieces, Lexer lexer) {
  while (!pieces.back().empty() && pieces.back().back() == ' ') pieces.back().pop_back();
  if (s.compare(0, pieces[0].size(), pieces[0]) != 0) return std::nullopt;
  std::size_t pos = pieces[0].size();
  std::vector<Text> values;
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    auto value = readQuoted(lexer, s, pos);
    if (!value) return std::nullopt;
    values.push_back(*value);
    // readQuoted has already consumed the closing quote, so only the text after it is matched. For
    // kDeleteShape, the rest of "'" is empty.
    const std::string rest = pieces[i].substr(1);
    if (s.compare(pos, rest.size(), rest) != 0) return std::nullopt;
    pos += rest.size();
  }
  // Any text after the last piece rejects the statement.
  if (pos != s.size()) return std::nullopt;
  return values;
}

std::optional<Text> filterOf(const Text& value, Lexer lexer) {
  const std::string& bytes = value.bytes();
  // Both percent signs are required, and a value of "%" alone is too short.
  if (bytes.size() < 2 || bytes.front() != '%' || bytes.back() != '%') return std::nullopt;
  const std::string pattern = bytes.substr(1, bytes.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < pattern.size();) {
    // A backslash drops out and the character after it is copied whole. For example, "%a\_b%"
    // gives "a_b". A lone trailing backslash is copied as it is.
    if (pattern[i] == '\\' && i + 1 < pattern.size()) ++i;
    const std::size_t n = charLength(lexer, pattern, i);
    out.append(pattern, i, n);
    i += n;
  }
  return Text::fromGbk(std::move(out));
}

// These pieces are compared byte for byte, so their spacing must match the window's statement
// exactly, including the double blank before Did.
const std::vector<std::string> kSearchShape = {"select * from book where ISBN like '",
                                               "' and Auditing like '", "'and Did like '",
                                               "' ORDER BY  Did DESC LIMIT 0 , 100"};

// The offset is page times 100; page 2 gives "LIMIT 200 , 100 ". parseStatement trims the trailing
// blank.
std::vector<std::string> pageShape(int page) {
  return {"select * from book where ISBN like '",
          "' ORDER BY  Did DESC LIMIT " + std::to_string(page * 100) + " , 100 "};
}

const std::vector<std::string> kAuditShape = {"update book set Auditing = '", "',Date = '",
                                              "'where Did= '", "'"};
const std::vector<std::string> kDeleteShape = {"DELETE FROM book where Did= '", "'"};
const std::vector<std::string> kSnapshotShape = {"select * from book where Did= '", "'"};

std::vector<std::string> updateShape() {
  return {"update book set BookName = '",
          "',Author = '",
          "',PublishTime = '",
          "',Publishing = '",
          "',ISBN = '",
          "',Introduction = '",
          "',Download = '",
          "',PassWord = '",
          "',Translation = '",
          "',QQ = '",
          "',BigClass = '",
          "',SmallClass = '",
          "',Auditing = '",
          "'where Did= '",
          "'"};
}

std::vector<std::string> updateShape(const std::vector<int>& columns) {
  static const char* const names[] = {"BookName",    "Author",       "PublishTime", "Publishing",
                                      "ISBN",        "Introduction", "Download",    "PassWord",
                                      "Translation", "QQ",           "BigClass",    "SmallClass",
                                      "Auditing"};
  // order[k] is the column number that selects names[k].
  static const int order[] = {3, 4, 6, 7, 8, 9, 10, 11, 5, 2, 13, 14, 0};  // their columns
  std::vector<std::string> shape;
  // Output follows the names order, whatever the order or duplicates in columns. For example, {5,
  // 3} gives BookName and then Translation, followed by the two key pieces.
  for (int k = 0; k < 13; ++k) {
    bool wanted = false;
    for (int c : columns) wanted = wanted || c == order[k];
    if (!wanted) continue;
    shape.push_back(std::string(shape.empty() ? "update book set " : "',") + names[k] + " = '");
  }
  shape.push_back("'where Did= '");
  shape.push_back("'");
  return shape;
}

std::vector<std::string> withoutGuard(const std::vector<std::string>& statements) {
  std::vector<std::string> writes;
  const std::string locked = " for update";
  for (const std::string& s : statements) {
    // Only these exact texts are dropped, and any statement ending in " for update" is dropped as
    // well.
    if (s == "START TRANSACTION" || s == "COMMIT" || s == "ROLLBACK") continue;
    if (s.size() >= locked.size() &&
        s.compare(s.size() - locked.size(), locked.size(), locked) == 0)
      continue;
    writes.push_back(s);
  }
  return writes;
}
