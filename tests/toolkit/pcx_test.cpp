// PCX files written by ImageMagick's convert, an encoder independent of the project's own PCX
// writer (tests/data/pcx/make.sh made them, with a binary PPM of each picture as convert saw
// it): a recognised file decodes to exactly those pixels. The variants are those recognised
// as pictures: 8 bits a pixel with the palette at the end, and 1 bit a pixel of version 3.
#include <gtest/gtest.h>

#include <QImage>
#include <sstream>
#include <string>

#include "support/test_server.h"
#include "toolkit/picture.h"

namespace {

// A file of tests/data/pcx.
std::string pcxData(const std::string& name) {
  return readFile(std::string(BOOKAUDIT_SOURCE_DIR) + "/tests/data/pcx/" + name);
}

// A binary PPM (P6, 8 bits a sample) as an image; a null image when it is not one.
QImage readPpm(const std::string& name) {
  std::istringstream in(pcxData(name));
  std::string magic;
  int width = 0, height = 0, maxValue = 0;
  in >> magic >> width >> height >> maxValue;
  in.get();  // the one blank before the samples
  if (magic != "P6" || maxValue != 255 || width <= 0 || height <= 0) return {};
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      unsigned char rgb[3];
      if (!in.read(reinterpret_cast<char*>(rgb), 3)) return {};
      image.setPixel(x, y, qRgb(rgb[0], rgb[1], rgb[2]));
    }
  return image;
}

TEST(PcxFromImageMagick, RecognisedFilesDecodeToThePixelsConvertSaw) {
  const struct {
    const char* pcx;
    const char* ppm;
    PictureFormat format;
  } cases[] = {
      {"quadrants-8bit.pcx", "quadrants.ppm", PictureFormat::Pcx8},
      {"odd-gradient-8bit.pcx", "odd-gradient.ppm", PictureFormat::Pcx8},  // 13 bytes a row
      {"many-8bit.pcx", "many.ppm", PictureFormat::Pcx8},          // indices above 0xC0, escaped
      {"mono-1bit-v3.pcx", "mono-read.ppm", PictureFormat::Pcx1},  // see make.sh
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pcx);
    const std::string bytes = pcxData(c.pcx);
    const QImage expected = readPpm(c.ppm);
    ASSERT_FALSE(expected.isNull());
    EXPECT_EQ(recognisePicture(bytes), c.format);
    const std::vector<PictureFrame> frames = decodePicture(bytes);
    ASSERT_EQ(frames.size(), 1u);
    const QImage& shown = frames[0].image;
    ASSERT_EQ(shown.size(), expected.size());
    int wrong = 0;
    for (int y = 0; y < shown.height(); ++y)
      for (int x = 0; x < shown.width(); ++x)
        if (qRgb(qRed(shown.pixel(x, y)), qGreen(shown.pixel(x, y)), qBlue(shown.pixel(x, y))) !=
                expected.pixel(x, y) &&
            ++wrong <= 3)
          ADD_FAILURE() << "pixel (" << x << "," << y << ") is " << std::hex << shown.pixel(x, y)
                        << ", convert saw " << expected.pixel(x, y);
    EXPECT_EQ(wrong, 0);
  }
}

// convert writes 1 bit a pixel with version byte 5, and only version 3 is recognised for it.
TEST(PcxFromImageMagick, OneBitFileOfVersionFiveIsNoPicture) {
  const std::string bytes = pcxData("mono-1bit-v5.pcx");
  ASSERT_EQ(bytes.size(), pcxData("mono-1bit-v3.pcx").size());
  EXPECT_EQ(recognisePicture(bytes), PictureFormat::None);
  EXPECT_TRUE(decodePicture(bytes).empty());
}

}  // namespace
