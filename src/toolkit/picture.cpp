// Picture bytes to frames: the format is recognised by the first bytes and each has its own
// decoder (jpeg.cpp, gif.cpp, bmp.cpp, icon.cpp, pcx.cpp). The bytes come from any web server,
// so every decoder treats them as hostile: a failure of any kind yields no frames, and the
// bounds of picture.h are checked before anything large is allocated.
#include "toolkit/picture.h"

#include <algorithm>

#include "toolkit/picture_internal.h"

using namespace picture_internal;

PictureFormat recognisePicture(const std::string& bytes) {
  if (bytes.size() < 6) return PictureFormat::None;
  const auto b = [&](size_t i) { return byteAt(bytes, i); };
  if (b(0) == 0xFF && b(1) == 0xD8) return PictureFormat::Jpeg;
  if (b(0) == 'B' && b(1) == 'M') return PictureFormat::Bmp;
  if (b(0) == 0 && b(1) == 0 && b(3) == 0 && le16(bytes, 4) > 0) {
    if (b(2) == 1) return PictureFormat::Icon;
    if (b(2) == 2) return PictureFormat::Cursor;
  }
  if (bytes.compare(0, 6, "GIF87a") == 0 || bytes.compare(0, 6, "GIF89a") == 0)
    return PictureFormat::Gif;
  if (b(0) == 0x0A && b(2) == 0x01) {
    if (b(1) <= 5 && b(3) == 8) return PictureFormat::Pcx8;
    if (b(1) == 3 && b(3) == 1) return PictureFormat::Pcx1;
  }
  return PictureFormat::None;
}

std::vector<PictureFrame> decodePicture(const std::string& bytes, QSize shownAt) {
  switch (recognisePicture(bytes)) {
    case PictureFormat::Jpeg:
      return decodeJpeg(bytes, shownAt);
    case PictureFormat::Bmp:
      return decodeBmp(bytes);
    case PictureFormat::Icon:
      return decodeIcon(bytes);
    case PictureFormat::Cursor:
      return decodeCursor(bytes);
    case PictureFormat::Gif:
      return decodeGif(bytes);
    case PictureFormat::Pcx8:
    case PictureFormat::Pcx1:
      return decodePcx(bytes);
    case PictureFormat::None:
      break;
  }
  return {};
}

std::vector<PictureFrame> fitFrames(std::vector<PictureFrame> frames, QSize size) {
  if (size.isEmpty()) return {};
  const qint64 frameBytes = qint64{4} * size.width() * size.height();
  const size_t fit = static_cast<size_t>(std::max<qint64>(1, kShownFramesMaxBytes / frameBytes));
  if (frames.size() > fit) frames.resize(fit);
  for (PictureFrame& f : frames) {
    if (f.image.size() != size)
      f.image = f.image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (f.image.format() != QImage::Format_ARGB32_Premultiplied)
      f.image = std::move(f.image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
  }
  return frames;
}
