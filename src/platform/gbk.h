#pragma once
#include <string>
#include <string_view>

#include "platform/text.h"

// The GBK Text of a UTF-8 literal of the source code (fixed texts of the system). No Qt here:
// the rooms that build statements and messages use it without the window toolkit.
Text gbk(std::string_view utf8);

// The UTF-8 of GBK bytes for a human reader (test failures); a byte that is no GBK shows as
// '?'. Never for the window: it draws through the toolkit's codec.
std::string readableGbk(const Text& text);
