// Built by text_type tests: TEXT_CASE picks what is handed where GBK Text belongs. The control
// case must compile, so the other cases fail for the reason they show and no other.
#include <string>

#include "core/text/gbk.h"
#include "core/text/text.h"

namespace {
[[maybe_unused]] Text joined(const Text& a, const Text& b) {
  return a + b;
}
}  // namespace

int main() {
  const std::string utf8 = "书名";
#if TEXT_CASE == 0
  const Text t = joined(gbk(utf8), Text::fromGbk("\xCA\xE9"));
#elif TEXT_CASE == 1
  const Text t = joined(utf8, Text());  // UTF-8 bytes in a std::string
#elif TEXT_CASE == 2
  const Text t = joined("中文", Text());  // a UTF-8 literal of the source
#elif TEXT_CASE == 3
  const Text t = gbk(utf8) + "中文";  // joined with a literal
#elif TEXT_CASE == 4
  const bool t = gbk(utf8) == utf8;  // compared with a std::string
#endif
  return t == t ? 0 : 1;
}
