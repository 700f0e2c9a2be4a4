#pragma once
// What the format decoders behind decodePicture share. Not for use outside the picture
// library.
#include <QSize>
#include <QtGlobal>
#include <string>
#include <vector>

#include "toolkit/picture.h"

namespace picture_internal {

// Small enough to stay inline: the JPEG scan count calls byteAt once a byte of the file.
inline unsigned byteAt(const std::string& bytes, size_t i) {
  return static_cast<unsigned char>(bytes[i]);
}
inline unsigned le16(const std::string& bytes, size_t i) {
  return byteAt(bytes, i) | byteAt(bytes, i + 1) << 8;
}
inline quint32 le32(const std::string& bytes, size_t i) {
  return quint32(le16(bytes, i)) | quint32(le16(bytes, i + 2)) << 16;
}

inline bool sizeAllowed(qint64 width, qint64 height) {
  return width > 0 && height > 0 && width <= kPictureMaxSide && height <= kPictureMaxSide &&
         width * height <= kPictureMaxPixels;
}

// One decoder per format, each for bytes recognised as that format; no frames on any failure.
// Only the JPEG decoder can do less for a picture shown smaller (decodePicture's `shownAt`).
std::vector<PictureFrame> decodeJpeg(const std::string& bytes, QSize shownAt);
std::vector<PictureFrame> decodeGif(const std::string& bytes);
std::vector<PictureFrame> decodeBmp(const std::string& bytes);
std::vector<PictureFrame> decodeIcon(const std::string& bytes);
std::vector<PictureFrame> decodeCursor(const std::string& bytes);
std::vector<PictureFrame> decodePcx(const std::string& bytes);  // Pcx8 and Pcx1

// Decodes with Qt's image reader of the format ("bmp", "ico", "cur"), within the size bounds.
std::vector<PictureFrame> decodeWithQt(const std::string& bytes, const char* format);

}  // namespace picture_internal
