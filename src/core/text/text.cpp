/*
 * Builds Text from ASCII fragments, aborting on any byte of 0x80 or above, and prints Text for
 * tests: printable ASCII stays as it is, while other bytes, quotes and backslashes become \xNN,
 * followed by the GBK decoding.
 */
#include "core/text/text.h"

#include <cstdio>
#include <cstdlib>
#include <ostream>

#include "core/text/gbk.h"

Text Text::ascii(std::string_view fragment) {
  for (char c : fragment)
    if (static_cast<unsigned char>(c) >= 0x80) std::abort();
  return Text(std::string(fragment));
}

void PrintTo(const Text& text, std::ostream* os) {
  *os << '"';
  bool plain = true;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7f && c != '"' && c != '\\') {
      *os << c;
      continue;
    }
    // Four characters ("\x" and two hex digits) plus the terminator.
    char esc[5];
    std::snprintf(esc, sizeof esc, "\\x%02X", b);
    *os << esc;
    plain = false;
  }
  *os << '"';
  // The decoded copy appears only when some byte was escaped.
  if (!plain) *os << " (GBK: " << readableGbk(text) << ")";
}

std::ostream& operator<<(std::ostream& os, const Text& text) {
  PrintTo(text, &os);
  return os;
}
