/*
 * Converts between GBK bytes and Qt's UTF-16 through iconv, with one escape scheme shared by both
 * directions. Decoding turns each byte iconv rejects into U+DC00 plus that byte. Encoding turns
 * those code units back into raw bytes between iconv runs of ordinary text. The free functions
 * open converters for each call, while GbkCodec keeps its pair open and passes them to the same
 * two helpers.
 */
#include "toolkit/gbk_codec.h"

#include <errno.h>
#include <iconv.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text/gbk.h"

namespace {

constexpr char16_t kEscapeBase = 0xDC00;  // raw byte b <-> U+DC00 + b (b >= 0x80 in practice)

QString decodeWith(iconv_t cd, std::string_view bytes) {
  QString out;
  out.reserve(static_cast<qsizetype>(bytes.size()));
  // Clears shift state left behind by an earlier call on a converter that is kept open.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  // Sized so one pass usually suffices; on E2BIG the loop appends what was produced and converts
  // on.
  std::vector<char16_t> buf(bytes.size() + 4);
  while (inLeft > 0) {
    char* outp = reinterpret_cast<char*>(buf.data());
    size_t outLeft = buf.size() * sizeof(char16_t);
    size_t rc = iconv(cd, &in, &inLeft, &outp, &outLeft);
    size_t produced = (buf.size() * sizeof(char16_t) - outLeft) / sizeof(char16_t);
    out.append(reinterpret_cast<const QChar*>(buf.data()), static_cast<qsizetype>(produced));
    // EINVAL is a sequence cut off at the end, so a lone trailing lead byte 0x81 becomes U+DC81.
    if (rc == static_cast<size_t>(-1) && (errno == EILSEQ || errno == EINVAL)) {
      // Keep the offending byte as itself and go on with the next one.
      out.append(QChar(static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(*in))));
      ++in;
      --inLeft;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    } else if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
      // Any other error stops decoding and returns the text decoded so far.
      break;
    }
  }
  return out;
}

std::optional<Text> encodeWith(iconv_t cd, const QString& text) {
  std::string out;
  out.reserve(static_cast<size_t>(text.size()) * 2);
  const char16_t* p = reinterpret_cast<const char16_t*>(text.utf16());
  const char16_t* end = p + text.size();
  char buf[256];
  while (p < end) {
    // The longest run of ordinary characters, then at most one escaped raw byte.
    const char16_t* runEnd = p;
    // Only U+DC80..U+DCFF count as escapes; other lone surrogates go to iconv.
    while (runEnd < end && !(*runEnd >= kEscapeBase + 0x80 && *runEnd <= kEscapeBase + 0xFF))
      ++runEnd;
    char* in = const_cast<char*>(reinterpret_cast<const char*>(p));
    size_t inLeft = static_cast<size_t>(runEnd - p) * sizeof(char16_t);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    while (inLeft > 0) {
      char* outp = buf;
      size_t outLeft = sizeof buf;
      size_t rc = iconv(cd, &in, &inLeft, &outp, &outLeft);
      out.append(buf, sizeof buf - outLeft);
      // A character with no GBK form fails the whole encode.
      if (rc == static_cast<size_t>(-1) && errno != E2BIG) return std::nullopt;
    }
    char* outp = buf;
    size_t outLeft = sizeof buf;
    // Flushes pending output before a raw byte is appended; for example, U+DCA3 then becomes byte
    // 0xA3.
    iconv(cd, nullptr, nullptr, &outp, &outLeft);
    out.append(buf, sizeof buf - outLeft);
    p = runEnd;
    if (p < end) {
      out += static_cast<char>(*p - kEscapeBase);
      ++p;
    }
  }
  return Text::fromGbk(std::move(out));
}

}  // namespace

QString decodeGbk(const Text& bytes) {
  return decodeWith(IconvHandle("UTF-16LE", "GBK").get(), bytes.bytes());
}

std::optional<Text> encodeGbk(const QString& text) {
  return encodeWith(IconvHandle("GBK", "UTF-16LE").get(), text);
}

GbkCodec::GbkCodec() : fromGbk_("UTF-16LE", "GBK"), toGbk_("GBK", "UTF-16LE") {}

QString GbkCodec::decode(const Text& bytes) const {
  return decodeWith(fromGbk_.get(), bytes.bytes());
}

QString GbkCodec::decode(std::string_view bytes) const {
  return decodeWith(fromGbk_.get(), bytes);
}

std::optional<Text> GbkCodec::encode(const QString& text) const {
  return encodeWith(toGbk_.get(), text);
}
