#pragma once
#include <iconv.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/text/text.h"

// The GBK Text of a UTF-8 literal of the source code (fixed texts of the system). No Qt here:
// the rooms that build statements and messages use it without the window toolkit.
Text gbk(std::string_view utf8);

// The GBK Text of UTF-8 from outside the program (an option file); nothing when it is no
// UTF-8 or GBK cannot hold a character of it.
std::optional<Text> gbkFromUtf8(std::string_view utf8);

// The GBK Text of UTF-8 from outside the program (an option's value, a file's name, the client
// library's or the server's message), for the operator to read. Never fails: a character GBK
// cannot hold becomes kGbkStandIn, as does each byte that starts no well-formed UTF-8 character
// (GBK bytes, latin1, a cut sequence); everything else is kept as it is.
Text gbkReplacing(std::string_view utf8);

// "□": what Chinese print puts where a character cannot be read. GBK has no U+FFFD, and this
// mark is one character wide for one character lost, unlike a \xNN escape, so the value keeps
// the shape the operator sees in an editor; unlike '?' it is no byte an option value (a
// password, an address) would hold.
inline constexpr char kGbkStandIn[] = "\xA1\xF5";

// The UTF-8 of GBK bytes for a human reader (test failures); a byte that is no GBK shows as
// '?'. Never for the window: it draws through the toolkit's codec.
std::string readableGbk(const Text& text);

// The length in bytes of the GBK character at `at`: a lead byte (0x81 to 0xFE) takes the next
// byte with it, unless it is the last byte; any other byte stands alone.
std::size_t gbkCharLength(const Text& text, std::size_t at);

// The start of a value for a message box: at most `chars` characters (a GBK pair counts as
// one), ending at its first line break; when it is cut, "…（共 N 字）" says how long it is in
// all. A box then takes the same time and room whatever the value's size.
Text gbkExcerpt(const Text& value, std::size_t chars);

// One iconv converter, open for the life of the object. Each conversion opens its own (about a
// quarter of a microsecond), so no converter's shift state is shared between calls or threads.
class IconvHandle {
 public:
  IconvHandle(const char* to, const char* from);  // aborts: glibc always has GBK
  ~IconvHandle();
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};
