#include "core/text/value_block.h"

#include <utility>

void ValueBlock::set(std::size_t value, const std::optional<Text>& to) {
  Place& p = places_[value];
  if (p.length != kNull) kept_ -= p.length;
  if (!to) {
    p = {0, kNull};
    return;
  }
  p = {bytes_.size(), to->size()};
  bytes_ += to->bytes();
  kept_ += to->size();
  // A grid written cell by cell, again and again, does not keep every value it once held.
  if (bytes_.size() <= 2 * kept_ + 4096) return;
  std::string packed;
  packed.reserve(kept_);
  for (Place& q : places_) {
    if (q.length == kNull) continue;
    const std::size_t offset = packed.size();
    packed.append(bytes_, q.offset, q.length);
    q.offset = offset;
  }
  bytes_ = std::move(packed);
}
