/*
 * Text::ascii builds a Text only from bytes below 0x80 and aborts on any other byte. PrintTo and
 * operator<< show a Text quoted, with \xHH escapes, and add a UTF-8 reading of it as GBK whenever
 * an escape was written.
 */
#include "platform/text.h"

#include <errno.h>
#include <iconv.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>

Text Text::ascii(std::string_view fragment) {
  for (char c : fragment)
    if (static_cast<unsigned char>(c) >= 0x80) std::abort();
  return Text(std::string(fragment));
}

namespace {

// The UTF-8 form of GBK bytes for a reader of test output; a byte that is no GBK becomes '?'.
std::string readable(const std::string& bytes) {
  iconv_t cd = iconv_open("UTF-8", "GBK");
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string out;
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  char buf[256];
  while (inLeft > 0) {
    char* outp = buf;
    size_t outLeft = sizeof buf;
    size_t rc = iconv(cd, &in, &inLeft, &outp, &outLeft);
    out.append(buf, sizeof buf - outLeft);
    // E2BIG only means buf filled, so the loop drains it and goes on; any other failure writes
    // '?', skips one byte and resets the converter's state.
    if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
      out += '?';
      ++in;
      --inLeft;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace

void PrintTo(const Text& text, std::ostream* os) {
  *os << '"';
  bool plain = true;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7f && c != '"' && c != '\\') {
      *os << c;
      continue;
    }
    // "\xHH" is four characters plus the terminator; for example, 0xC4 prints as \xC4.
    char esc[5];
    std::snprintf(esc, sizeof esc, "\\x%02X", b);
    *os << esc;
    plain = false;
  }
  *os << '"';
  if (!plain) *os << " (GBK: " << readable(text.bytes()) << ")";
}

std::ostream& operator<<(std::ostream& os, const Text& text) {
  PrintTo(text, &os);
  return os;
}
