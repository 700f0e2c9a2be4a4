// BMP pictures over Qt's image reader, checked for completeness first.
#include <cstdlib>

#include "toolkit/picture_internal.h"

namespace picture_internal {
namespace {

// Qt's BMP reader keeps the rows it got from a short file and reports success; a cut-off
// download must not show as a partial picture, so the pixel data the header promises has to
// be there. Its size also bounds what Qt will allocate.
bool bmpComplete(const std::string& bytes) {
  if (bytes.size() < 18) return false;
  const quint32 dataOffset = le32(bytes, 10);
  const quint32 headerSize = le32(bytes, 14);
  qint64 width = 0, height = 0, bitCount = 0;
  quint32 compression = 0, imageSize = 0;
  if (headerSize == 12) {  // OS/2 core header
    if (bytes.size() < 26) return false;
    width = le16(bytes, 18);
    height = le16(bytes, 20);
    bitCount = le16(bytes, 24);
  } else if (headerSize >= 40) {
    if (bytes.size() < 54) return false;
    width = qint32(le32(bytes, 18));
    height = qint32(le32(bytes, 22));  // negative: rows stored top down
    bitCount = le16(bytes, 28);
    compression = le32(bytes, 30);
    imageSize = le32(bytes, 34);
  } else {
    return false;
  }
  if (!sizeAllowed(width, std::abs(height))) return false;
  qint64 pixelBytes = 0;
  if (compression == 1 || compression == 2) {  // RLE8, RLE4: only the header knows the size
    if (imageSize == 0) return false;
    pixelBytes = imageSize;
  } else {
    pixelBytes = (width * bitCount + 31) / 32 * 4 * std::abs(height);
  }
  return qint64(dataOffset) + pixelBytes <= qint64(bytes.size());
}

}  // namespace

std::vector<PictureFrame> decodeBmp(const std::string& bytes) {
  return bmpComplete(bytes) ? decodeWithQt(bytes, "bmp") : std::vector<PictureFrame>{};
}

}  // namespace picture_internal
