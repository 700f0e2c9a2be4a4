#pragma once
#include <cstddef>
#include <string>

#include "platform/text.h"

// A literal of GBK bytes in a test: "\xCE\xB4"_gbk. Zero bytes inside count.
inline Text operator""_gbk(const char* bytes, std::size_t size) {
  return Text::fromGbk(std::string(bytes, size));
}
