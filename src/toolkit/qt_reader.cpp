// The formats read by Qt's own image readers (BMP, icon, cursor), once their decoders have
// found the file complete.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include "toolkit/picture_internal.h"

namespace picture_internal {

std::vector<PictureFrame> decodeWithQt(const std::string& bytes, const char* format) {
  // Qt's own allocation bound for one picture, in MB (a process-wide setting of the readers).
  QImageReader::setAllocationLimit(int(kPictureMaxPixels * 4 >> 20));
  QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
  QBuffer buffer(&data);
  if (!buffer.open(QIODevice::ReadOnly)) return {};
  QImageReader reader(&buffer, format);
  reader.setAutoDetectImageFormat(false);  // the first bytes chose the format; no second guess
  const QSize size = reader.size();
  if (size.isValid() && !sizeAllowed(size.width(), size.height())) return {};
  QImage image;
  if (!reader.read(&image) || !sizeAllowed(image.width(), image.height())) return {};
  return {PictureFrame{image, 0}};
}

}  // namespace picture_internal
