#pragma once
#include <QString>
#include <optional>
#include <string_view>

#include "core/text/gbk.h"

// GBK <-> the UTF-16 the widgets draw. Decoding never fails: a byte that is not part of a
// valid GBK character becomes U+DC80 + (byte - 0x80) (or U+DC00 + byte), a lone surrogate
// that encodes back to the very same byte, so untouched text survives a round trip.
QString decodeGbk(const Text& bytes);

// Encodes what the operator typed; nothing when a character has no GBK form.
std::optional<Text> encodeGbk(const QString& text);

// The same conversions over converters kept open, for a run of them on one thread (a grid's
// cells as they are drawn, a text's characters one by one): the two functions above open
// theirs for each call.
class GbkCodec {
 public:
  GbkCodec();
  QString decode(const Text& bytes) const;
  // The same of bytes kept elsewhere (a grid's cell in its rows' block), read where they lie.
  QString decode(std::string_view bytes) const;
  std::optional<Text> encode(const QString& text) const;

 private:
  IconvHandle fromGbk_, toGbk_;
};
