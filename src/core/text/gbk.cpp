#include "core/text/gbk.h"

#include <errno.h>
#include <iconv.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>

namespace {

// Runs the whole input through cd and flushes its state. A sequence cd cannot take goes to
// `bad` with the input position, which either aborts or appends a stand-in and steps past it.
template <class OnBad>
std::string convertAll(iconv_t cd, std::string_view input, OnBad bad) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string out;
  char* in = const_cast<char*>(input.data());
  size_t inLeft = input.size();
  char buf[256];
  while (inLeft > 0) {
    char* outp = buf;
    size_t outLeft = sizeof buf;
    size_t rc = iconv(cd, &in, &inLeft, &outp, &outLeft);
    out.append(buf, sizeof buf - outLeft);
    if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
      bad(out, in, inLeft);
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  char* outp = buf;
  size_t outLeft = sizeof buf;
  iconv(cd, nullptr, nullptr, &outp, &outLeft);
  out.append(buf, sizeof buf - outLeft);
  return out;
}

// The length of the well-formed UTF-8 character that starts `s` (no overlong form, no
// surrogate, nothing past U+10FFFF); 0 when none starts there, or it is cut off.
std::size_t utf8CharLength(const char* s, std::size_t left) {
  const auto at = [s](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = at(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (left < length || at(1) < low || at(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (at(i) < 0x80 || at(i) > 0xBF) return 0;
  return length;
}

}  // namespace

IconvHandle::IconvHandle(const char* to, const char* from) : cd_(iconv_open(to, from)) {
  if (cd_ == reinterpret_cast<iconv_t>(-1)) std::abort();
}

IconvHandle::~IconvHandle() {
  iconv_close(cd_);
}

Text gbk(std::string_view utf8) {
  const IconvHandle cd("GBK", "UTF-8");
  // A fixed text of the system that GBK cannot hold (or that is no UTF-8) is a bug.
  return Text::fromGbk(
      convertAll(cd.get(), utf8, [](std::string&, char*&, size_t&) { std::abort(); }));
}

std::optional<Text> gbkFromUtf8(std::string_view utf8) {
  const IconvHandle cd("GBK", "UTF-8");
  bool bad = false;
  std::string out = convertAll(cd.get(), utf8, [&bad](std::string&, char*& in, size_t& left) {
    bad = true;
    in += left;
    left = 0;
  });
  if (bad) return std::nullopt;
  return Text::fromGbk(std::move(out));
}

Text gbkReplacing(std::string_view utf8) {
  const IconvHandle cd("GBK", "UTF-8");
  return Text::fromGbk(convertAll(cd.get(), utf8, [](std::string& out, char*& in, size_t& left) {
    // A whole character GBK cannot hold is one mark, as is each stray byte.
    const std::size_t skip = std::max<std::size_t>(utf8CharLength(in, left), 1);
    out += kGbkStandIn;
    in += skip;
    left -= skip;
  }));
}

std::string readableGbk(const Text& text) {
  // Opened for each call: it serves test output, which may come from any thread.
  iconv_t cd = iconv_open("UTF-8", "GBK");
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string out = convertAll(cd, text.bytes(), [](std::string& o, char*& in, size_t& left) {
    o += '?';
    ++in;
    --left;
  });
  iconv_close(cd);
  return out;
}

std::size_t gbkCharLength(const Text& text, std::size_t at) {
  const unsigned char b = static_cast<unsigned char>(text[at]);
  return b >= 0x81 && b <= 0xFE && at + 1 < text.size() ? 2 : 1;
}

Text gbkExcerpt(const Text& value, std::size_t chars) {
  const std::string& bytes = value.bytes();
  const auto step = [&](std::size_t i) { return gbkCharLength(value, i); };
  std::size_t end = 0, shown = 0;
  while (end < bytes.size() && shown < chars && bytes[end] != '\n' && bytes[end] != '\r') {
    end += step(end);
    ++shown;
  }
  if (end == bytes.size()) return value;
  std::size_t total = shown;
  for (std::size_t i = end; i < bytes.size(); i += step(i)) ++total;
  return Text::fromGbk(bytes.substr(0, end)) + gbk("…（共 ") + Text::ascii(std::to_string(total)) +
         gbk(" 字）");
}
