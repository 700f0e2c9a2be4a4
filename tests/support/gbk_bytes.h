#pragma once
#include <cstddef>
#include <string>

#include "core/text/text.h"

// A literal of GBK bytes in a test: "\xCE\xB4"_gbk. Zero bytes inside count.
inline Text operator""_gbk(const char* bytes, std::size_t size) {
  return Text::fromGbk(std::string(bytes, size));
}

// A number as a control or a Did field holds it: its decimal digits.
inline Text numberText(long long n) {
  return Text::ascii(std::to_string(n));
}

// A text of n copies of one byte.
inline Text repeatedByte(std::size_t n, char byte) {
  return Text::fromGbk(std::string(n, byte));
}
