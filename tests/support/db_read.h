#pragma once
#include <cstdint>
#include <optional>

#include "core/db/db.h"

// A field read for a test's own question: every byte, NULL as the empty Text. False when
// there is no such field, and then `into` is left as it was.
inline bool readText(Database& db, ResultHandle result, int32_t column, Text& into) {
  std::optional<Text> value;
  if (!dbReadValue(db, result, column, value)) return false;
  into = value.value_or(Text());
  return true;
}
