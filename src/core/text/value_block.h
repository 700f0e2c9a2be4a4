#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/text.h"

// Values one after another in one block of bytes, each found by where it starts and its
// length, NULL marked apart from ''. A page of a listing is read into one: two allocations for
// the page instead of one a value, and as few to free. A value written over later takes new
// bytes at the end of the block; the block is packed again once more of it is dropped than kept.
class ValueBlock {
 public:
  // How many values it holds.
  std::size_t size() const { return places_.size(); }
  // How many bytes its block holds, those of values written over included.
  std::size_t bytes() const { return bytes_.size(); }
  // The value's bytes, nullopt for NULL; valid until the block is next changed.
  std::optional<std::string_view> view(std::size_t value) const {
    const Place& p = places_[value];
    if (p.length == kNull) return std::nullopt;
    return std::string_view(bytes_.data() + p.offset, p.length);
  }
  std::optional<Text> text(std::size_t value) const {
    const std::optional<std::string_view> v = view(value);
    if (!v) return std::nullopt;
    return Text::fromGbk(std::string(*v));
  }

  void reserve(std::size_t values, std::size_t bytes) {
    places_.reserve(values);
    bytes_.reserve(bytes);
  }
  void push(std::string_view bytes) {
    places_.push_back({bytes_.size(), bytes.size()});
    bytes_.append(bytes);
    kept_ += bytes.size();
  }
  void pushNull() { places_.push_back({0, kNull}); }
  // Writes a value over the one it holds.
  void set(std::size_t value, const std::optional<Text>& to);
  void clear() {
    places_.clear();
    bytes_.clear();
    kept_ = 0;
  }

 private:
  static constexpr std::size_t kNull = static_cast<std::size_t>(-1);
  struct Place {
    std::size_t offset;
    std::size_t length;  // kNull for NULL
  };
  std::string bytes_;
  std::vector<Place> places_;
  std::size_t kept_ = 0;  // the bytes of bytes_ that some value still names
};
