#pragma once
// Statements read back from the server's general log the way the server's lexer reads them:
// fixed pieces with quoted values between them, in the session's character set. A statement
// that an injected value altered no longer has its fixed shape. The log is bytes; the values
// read from it are the window's text, GBK.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/text/text.h"

// The character sets the server reads statements in, as far as quoting is concerned.
enum class Lexer { Gbk, Utf8 };

// The length of the character at i: 2 for a GBK pair, 2 to 4 for a well-formed UTF-8
// sequence, otherwise 1 (the lexer takes an ill-formed byte alone).
std::size_t charLength(Lexer lexer, const std::string& s, std::size_t i);
inline std::size_t charLength(Lexer lexer, const Text& s, std::size_t i) {
  return charLength(lexer, s.bytes(), i);
}

// Whether a stored GBK field (its bytes, as the table holds them) holds the text from a
// character boundary on, as LIKE finds it in a GBK column.
bool containsGbk(const std::string& field, const Text& part);

// The values of a statement made of fixed pieces with one quoted value between each two:
// pieces[0] ends with the opening quote, every later piece starts with the closing one.
// Nothing when the statement has any other shape, or anything after the last piece. (The
// server drops trailing blanks before it logs a statement, so the last piece ends without.)
std::optional<std::vector<Text>> parseStatement(const std::string& s,
                                                std::vector<std::string> pieces,
                                                Lexer lexer = Lexer::Gbk);

// The filter value of a search or page statement ("%" + LIKE pattern + "%") back to the text
// it was made from: a backslash makes the next character literal.
std::optional<Text> filterOf(const Text& value, Lexer lexer = Lexer::Gbk);

// The shapes of the statements the window builds.
extern const std::vector<std::string> kSearchShape;
std::vector<std::string> pageShape(int page);
extern const std::vector<std::string> kAuditShape;
extern const std::vector<std::string> kDeleteShape;
// The read of the whole record that comes before its DELETE.
extern const std::vector<std::string> kSnapshotShape;
// The update of every field: its 13 value pieces in the order of the detail controls, then
// the key.
std::vector<std::string> updateShape();
// The update of the given fields only (in the order the update writes them), then the key.
std::vector<std::string> updateShape(const std::vector<int>& columns);
// The statements of a change without the guarded transaction around its write (the begin, the
// locked read, the commit or rollback), so the write itself can be looked at.
std::vector<std::string> withoutGuard(const std::vector<std::string>& statements);
