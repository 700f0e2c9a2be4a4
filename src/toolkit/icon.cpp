// Icon and cursor files over Qt's image readers, checked for completeness first.
#include "toolkit/picture_internal.h"

namespace picture_internal {
namespace {

// An icon or cursor file: a directory of images, each at an offset with a size. A directory
// that points past the end means a cut-off file.
bool iconComplete(const std::string& bytes) {
  const unsigned count = le16(bytes, 4);
  if (bytes.size() < 6 + 16 * size_t(count)) return false;
  for (unsigned i = 0; i < count; ++i) {
    const size_t entry = 6 + 16 * size_t(i);
    const quint64 size = le32(bytes, entry + 8), offset = le32(bytes, entry + 12);
    if (offset + size > bytes.size()) return false;
  }
  return true;
}

}  // namespace

std::vector<PictureFrame> decodeIcon(const std::string& bytes) {
  return iconComplete(bytes) ? decodeWithQt(bytes, "ico") : std::vector<PictureFrame>{};
}

std::vector<PictureFrame> decodeCursor(const std::string& bytes) {
  return iconComplete(bytes) ? decodeWithQt(bytes, "cur") : std::vector<PictureFrame>{};
}

}  // namespace picture_internal
