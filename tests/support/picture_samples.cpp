/*
 * Encodes small pictures into JPEG, BMP, icon, cursor, GIF and PCX bytes held in a std::string,
 * each encoder working from a QImage or from a plain description struct. JPEG goes through
 * libjpeg's memory destination, BMP and icon through Qt's image writers into a QBuffer, and a
 * cursor is an icon whose directory bytes are patched afterwards. GIF goes through giflib with an
 * output callback that appends to the string passed as user data. PCX is assembled byte by byte:
 * header, run-length rows, then an optional palette. pictureSamples builds one sample of each kind
 * from these writers.
 */
#include "support/picture_samples.h"

#include <QBuffer>
#include <QImageWriter>
#include <algorithm>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <utility>

#include <gif_lib.h>
#include <jpeglib.h>

// Each pixel takes its colour from the quadrant index (y / 8) * 2 + x / 8, so (3, 12) is column
// half 0 and row half 1, which gives index 2, the third colour.
QImage quadrantPicture() {
  QImage image(16, 16, QImage::Format_RGB32);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) image.setPixel(x, y, kQuadrantColours[(y / 8) * 2 + x / 8]);
  return image;
}

// Compresses into a buffer that libjpeg allocates through jpeg_mem_dest. The bytes are copied into
// the returned string and the buffer is freed, so nothing of libjpeg outlives the call.
std::string writeJpeg(const QImage& source, JpegKind kind) {
  // Converting first means every scanline holds 32-bit QRgb values, which the loop below reads
  // through reinterpret_cast whatever the source format was.
  const QImage image = source.convertToFormat(QImage::Format_RGB32);
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // libjpeg fills buffer and size only when the compression finishes, so both must stay alive
  // until then.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = JDIMENSION(image.width());
  cinfo.image_height = JDIMENSION(image.height());
  // The component count and colour space must be set before jpeg_set_defaults, which reads
  // in_color_space to choose its per-component settings. Baseline and Progressive both fall to RGB
  // here.
  switch (kind) {
    case JpegKind::Grey:
      cinfo.input_components = 1;
      cinfo.in_color_space = JCS_GRAYSCALE;
      break;
    case JpegKind::AdobeCmyk:
      cinfo.input_components = 4;
      cinfo.in_color_space = JCS_CMYK;
      break;
    default:
      cinfo.input_components = 3;
      cinfo.in_color_space = JCS_RGB;
  }
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 95, TRUE);
  // No chroma subsampling, so solid blocks keep their colours.
  for (int i = 0; i < cinfo.num_components; ++i)
    cinfo.comp_info[i].h_samp_factor = cinfo.comp_info[i].v_samp_factor = 1;
  // The progression is chosen after the sampling factors are set, because jpeg_simple_progression
  // writes a scan script for the current num_components.
  if (kind == JpegKind::Progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  // One row buffer of width * components samples is refilled for each scanline: 8 pixels wide
  // gives 24 samples for RGB, 8 for grey and 32 for CMYK.
  std::vector<JSAMPLE> row(size_t(image.width()) * size_t(cinfo.input_components));
  while (cinfo.next_scanline < cinfo.image_height) {
    const auto* in = reinterpret_cast<const QRgb*>(image.scanLine(int(cinfo.next_scanline)));
    JSAMPLE* out = row.data();
    for (int x = 0; x < image.width(); ++x) {
      const int r = qRed(in[x]), g = qGreen(in[x]), b = qBlue(in[x]);
      // In the CMYK case, (255, 0, 0) has k = 255 and stores 255, 0, 0, 255. (128, 64, 0) has k =
      // 128 and stores 255, 127, 0, 128. Black stores zeros throughout.
      if (kind == JpegKind::Grey) {
        *out++ = JSAMPLE(qGray(in[x]));
      } else if (kind == JpegKind::AdobeCmyk) {
        // Inverted, as Adobe writes it: stored value = 255 - ink, so that value * K / 255 is
        // the colour again.
        const int k = std::max({r, g, b});
        *out++ = JSAMPLE(k ? r * 255 / k : 0);
        *out++ = JSAMPLE(k ? g * 255 / k : 0);
        *out++ = JSAMPLE(k ? b * 255 / k : 0);
        *out++ = JSAMPLE(k);
      } else {
        *out++ = JSAMPLE(r);
        *out++ = JSAMPLE(g);
        *out++ = JSAMPLE(b);
      }
    }
    // jpeg_write_scanlines takes an array of row pointers; passing one row per call advances
    // next_scanline by one.
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string bytes(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return bytes;
}

namespace {

// Writes through a QBuffer over a QByteArray, so the encoded file lands in memory. A format that
// Qt cannot write throws instead of returning empty bytes.
std::string writeWithQt(const QImage& image, const char* format) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  if (!writer.write(image)) throw std::runtime_error("Qt cannot write " + std::string(format));
  return data.toStdString();
}

// Lets unique_ptr release colour maps with GifFreeMapObject on every path, including the throws
// from check.
struct MapDeleter {
  void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};
using ColourMap = std::unique_ptr<ColorMapObject, MapDeleter>;

// giflib wants colour maps of 2, 4, ... 256 entries; missing entries are black.
ColourMap makeColourMap(const std::vector<QRgb>& colours) {
  // No colours gives no map. For the global map, the screen is then described without a global
  // colour table.
  if (colours.empty()) return nullptr;
  // Rounds up to a power of two, starting at 2: 1 colour gives 2 entries, 3 or 4 give 4, and 5
  // gives 8.
  int count = 2;
  while (count < int(colours.size())) count *= 2;
  ColourMap map(GifMakeMapObject(count, nullptr));
  for (int i = 0; i < count; ++i) {
    const QRgb c = i < int(colours.size()) ? colours[size_t(i)] : 0;
    map->Colors[i] =
        GifColorType{GifByteType(qRed(c)), GifByteType(qGreen(c)), GifByteType(qBlue(c))};
  }
  return map;
}

// This is giflib's output callback. It appends the bytes to the string held in UserData and
// returns n to report that all of them were taken.
int appendToString(GifFileType* gif, const GifByteType* data, int n) {
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), size_t(n));
  return n;
}

// Turns giflib's GIF_ERROR result into an exception labelled with the step that failed.
void check(int result, const char* what) {
  if (result == GIF_ERROR) throw std::runtime_error(std::string("giflib: ") + what);
}

// PCX header words are little-endian: 300 gives the bytes 0x2C, 0x01.
void putLe16(std::string& out, int value) {
  out += char(value & 0xFF);
  out += char((value >> 8) & 0xFF);
}

}  // namespace

std::string writeBmp(const QImage& image) {
  return writeWithQt(image, "bmp");
}
std::string writeIcon(const QImage& image) {
  std::string bytes = writeWithQt(image, "ico");
  // Qt leaves the padding at the end of each transparency-mask row uninitialised; zero it so
  // the same picture always gives the same bytes. One image: bitmap header at the entry's
  // offset, then the colour rows, then the mask rows.
  const auto le = [&](size_t at, int n) {
    // Reads an n-byte little-endian unsigned value at `at`; the bytes 08 00 00 00 give 8.
    unsigned value = 0;
    for (int i = n - 1; i >= 0; --i) value = value << 8 | (unsigned char)bytes[at + size_t(i)];
    return value;
  };
  // Offset 18 is the first directory entry's image offset: a 6-byte file header, then the entry,
  // whose bytes 12 to 15 hold the offset.
  const size_t header = le(18, 4);
  // The bitmap header of an icon image counts the colour rows and the mask rows together, so its
  // height is halved.
  const unsigned width = le(header + 4, 4), height = le(header + 8, 4) / 2;
  const unsigned bitCount = le(header + 14, 2);
  // Mask rows are 1 bit per pixel, padded to 4 bytes. Width 8 gives (8 + 31) / 32 * 4 = 4 bytes,
  // of which bits 8 to 31 are padding.
  const size_t maskStride = (width + 31) / 32 * 4;
  // The mask starts after the bitmap header, whose size is its first field, and after the colour
  // rows, each padded to 4 bytes. For example, 8 pixels at 32 bits gives 32 bytes a row, times the
  // rows.
  const size_t mask = header + le(header, 4) + (width * bitCount + 31) / 32 * 4 * height;
  // Clears only the bits past the width in each mask row, leaving the pixel bits as Qt wrote them.
  for (size_t row = 0; row < height; ++row)
    for (size_t bit = width; bit < maskStride * 8; ++bit)
      bytes[mask + row * maskStride + bit / 8] &= char(~(0x80 >> (bit % 8)));
  return bytes;
}

// Byte 2 is the file's type word. The first directory entry starts at offset 6, and its bytes 4 to
// 7 take the hotspot, little-endian; hotspot (3, 5) gives 03 00 05 00. Only the first entry is
// patched.
std::string writeCursor(const QImage& image, int hotspotX, int hotspotY) {
  std::string bytes = writeIcon(image);
  bytes[2] = 2;
  bytes[6 + 4] = char(hotspotX & 0xFF);
  bytes[6 + 5] = char(hotspotX >> 8);
  bytes[6 + 6] = char(hotspotY & 0xFF);
  bytes[6 + 7] = char(hotspotY >> 8);
  return bytes;
}

// The pixel vector has width * height entries, all set to `index`. Callers may overwrite single
// pixels afterwards, as pictureSamples does.
GifFrame solidGifFrame(int left, int top, int width, int height, unsigned char index) {
  GifFrame frame;
  frame.left = left;
  frame.top = top;
  frame.width = width;
  frame.height = height;
  frame.pixels.assign(size_t(width) * size_t(height), index);
  return frame;
}

// EGifOpen gets out as its user data and appendToString as its writer, so every byte giflib
// produces is appended to out.
std::string writeGif(const GifPicture& picture) {
  std::string out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, appendToString, &error);
  if (!gif) throw std::runtime_error("giflib: EGifOpen");
  // Asks for a GIF89 header, the version that carries the graphics control extensions written
  // below.
  EGifSetGifVersion(gif, true);
  const ColourMap global = makeColourMap(picture.colours);
  // Uses colour resolution 8 and background index 0. global is null when picture.colours is empty.
  check(EGifPutScreenDesc(gif, picture.width, picture.height, 8, 0, global.get()), "screen");
  for (const GifFrame& frame : picture.frames) {
    // The control block is written just before its image descriptor, since it applies to the image
    // that follows it.
    if (frame.controlBlock) {
      GraphicsControlBlock gcb{};
      gcb.DisposalMode = frame.disposal;
      gcb.DelayTime = frame.delayCs;
      gcb.TransparentColor = frame.transparent;
      GifByteType extension[4];
      // Packs disposal, delay and transparent index into the 4-byte extension body and returns its
      // length.
      const size_t n = EGifGCBToExtension(&gcb, extension);
      check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(n), extension), "control block");
    }
    const ColourMap local = makeColourMap(frame.localColours);
    check(EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, frame.interlaced,
                           local.get()),
          "image");
    // Rows are handed to EGifPutLine in the order they are to be stored. For an interlaced frame
    // of height 9, that is the four passes 0, 8; then 4; then 2, 6; then 1, 3, 5, 7.
    std::vector<int> order;
    if (frame.interlaced) {
      for (auto [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
        for (int y = start; y < frame.height; y += step) order.push_back(y);
    } else {
      for (int y = 0; y < frame.height; ++y) order.push_back(y);
    }
    for (int y : order) {
      // Row y is the slice [y * width, (y + 1) * width) of the flat index vector.
      std::vector<GifPixelType> row(frame.pixels.begin() + y * frame.width,
                                    frame.pixels.begin() + (y + 1) * frame.width);
      check(EGifPutLine(gif, row.data(), frame.width), "line");
    }
  }
  // Closing writes the trailer and releases gif, so gif is not used after this point.
  check(EGifCloseFile(gif, &error), "close");
  return out;
}

// Header values fall back to derived ones where the struct holds -1. 9 pixels at 8 bits need 9
// bytes, rounded up to an even 10 a line; 13 pixels at 1 bit need 2 bytes, which is already even.
std::string writePcx(const PcxPicture& picture) {
  const int planes = picture.planes >= 0 ? picture.planes : 1;
  const int minBytes = (picture.width * picture.bitsPerPixel + 7) / 8;
  const int bytesPerLine =
      picture.bytesPerLine >= 0 ? picture.bytesPerLine : (minBytes + 1) / 2 * 2;
  // The header is 128 bytes, and every field not set below stays zero.
  std::string out(128, '\0');
  out[0] = 0x0A;
  out[1] = char(picture.version);
  // Byte 2 set to 1 selects run-length coding.
  out[2] = 1;
  out[3] = char(picture.bitsPerPixel);
  // The window is xMin, yMin, xMax and yMax at offsets 4 to 11, followed by horizontal and
  // vertical resolutions of 72 each.
  std::string window;
  putLe16(window, 0);
  putLe16(window, 0);
  putLe16(window, picture.xMax >= 0 ? picture.xMax : picture.width - 1);
  putLe16(window, picture.yMax >= 0 ? picture.yMax : picture.height - 1);
  putLe16(window, 72);
  putLe16(window, 72);
  out.replace(4, window.size(), window);
  // Only the first two of the header's palette entries, from offset 16, are filled; these are the
  // ones a 1-bit picture uses.
  for (int i = 0; i < 2; ++i) {
    out[size_t(16 + 3 * i)] = char(qRed(picture.headerColours[i]));
    out[size_t(17 + 3 * i)] = char(qGreen(picture.headerColours[i]));
    out[size_t(18 + 3 * i)] = char(qBlue(picture.headerColours[i]));
  }
  // Offset 65 holds the plane count, 66 and 67 the bytes per line little-endian, and 68 the
  // palette info.
  out[65] = char(planes);
  out[66] = char(bytesPerLine & 0xFF);
  out[67] = char(bytesPerLine >> 8);
  out[68] = 1;  // colour palette

  // Rows of bytesPerLine bytes (padding zero), then the run-length code.
  std::vector<unsigned char> raw;
  for (int y = 0; y < picture.height; ++y) {
    // The line is made at least minBytes long so every pixel has a place even when a malformed
    // bytesPerLine is smaller. It is then cut or zero-extended to bytesPerLine.
    std::vector<unsigned char> line(size_t(std::max(bytesPerLine, minBytes)), 0);
    for (int x = 0; x < picture.width; ++x) {
      const unsigned char v = picture.pixels[size_t(y * picture.width + x)];
      // 1-bit pixels are packed eight to a byte with the leftmost in the high bit, so pixel 9 sets
      // 0x40 in byte 1.
      if (picture.bitsPerPixel == 8)
        line[size_t(x)] = v;
      else if (v)
        line[size_t(x / 8)] |= 0x80 >> (x % 8);
    }
    line.resize(size_t(bytesPerLine));
    raw.insert(raw.end(), line.begin(), line.end());
  }
  // Runs stop at 63, the most that six count bits hold. A run of 2 or more, or a single byte of
  // 0xC0 or above, becomes the count byte 0xC0 | run followed by the value. So nine zeros become
  // C9 00, and a lone 200 (0xC8) becomes C1 C8.
  const auto encode = [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end;) {
      size_t run = 1;
      while (i + run < end && run < 63 && raw[i + run] == raw[i]) ++run;
      if (run > 1 || raw[i] >= 0xC0) out += char(0xC0 | run);
      out += char(raw[i]);
      i += run;
    }
  };
  // Per-row coding restarts at each line, so no run crosses a row end; runsAcrossRows lets runs
  // continue from one row into the next.
  if (picture.runsAcrossRows)
    encode(0, raw.size());
  else
    for (size_t row = 0; row < raw.size(); row += size_t(bytesPerLine))
      encode(row, row + size_t(bytesPerLine));

  // An 8-bit picture ends with the byte 0x0C and 256 RGB triples, black past the given colours.
  if (picture.bitsPerPixel == 8) {
    out += char(0x0C);
    for (int i = 0; i < 256; ++i) {
      const QRgb c = i < int(picture.palette.size()) ? picture.palette[size_t(i)] : 0;
      out += char(qRed(c));
      out += char(qGreen(c));
      out += char(qBlue(c));
    }
  }
  return out;
}

std::vector<PictureSample> pictureSamples() {
  std::vector<PictureSample> samples;
  // Scaling to 8 x 8 leaves each quadrant 4 x 4.
  QImage small = quadrantPicture().scaled(8, 8);
  samples.push_back({"baseline.jpg", writeJpeg(small)});
  samples.push_back({"progressive.jpg", writeJpeg(small, JpegKind::Progressive)});
  samples.push_back({"grey.jpg", writeJpeg(small, JpegKind::Grey)});
  samples.push_back({"cmyk.jpg", writeJpeg(small, JpegKind::AdobeCmyk)});
  samples.push_back({"quadrants.bmp", writeBmp(small)});
  samples.push_back({"quadrants.ico", writeIcon(small)});
  samples.push_back({"quadrants.cur", writeCursor(small, 3, 5)});

  // The GIF has a 6 x 6 screen and three frames. The first is a full frame of index 0 with a 20 cs
  // delay. The second is 3 x 3 at (1, 1), index 1 with its centre set to the transparent index 3,
  // disposed to previous. The third is an interlaced 2 x 9 frame at (2, 0) with its own
  // three-entry map, disposed to background.
  GifPicture gif;
  gif.width = 6;
  gif.height = 6;
  gif.colours = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 255)};
  gif.frames.push_back(solidGifFrame(0, 0, 6, 6, 0));
  gif.frames.back().delayCs = 20;
  gif.frames.push_back(solidGifFrame(1, 1, 3, 3, 1));
  gif.frames.back().disposal = 3;
  gif.frames.back().transparent = 3;
  gif.frames.back().pixels[4] = 3;
  gif.frames.push_back(solidGifFrame(2, 0, 2, 9, 2));
  gif.frames.back().interlaced = true;
  gif.frames.back().disposal = 2;
  gif.frames.back().localColours = {qRgb(1, 2, 3), qRgb(4, 5, 6), qRgb(7, 8, 9)};
  samples.push_back({"animation.gif", writeGif(gif)});

  // The 8-bit PCX is 9 x 4. Rows 0 and 1 use index 0, row 2 index 200 and row 3 index 255; palette
  // entry 0 is red and every other entry shares one colour.
  PcxPicture pcx8;
  pcx8.width = 9;
  pcx8.height = 4;
  for (int i = 0; i < 36; ++i) pcx8.pixels.push_back(i < 18 ? 0 : i < 27 ? 200 : 255);
  pcx8.palette.assign(256, qRgb(10, 20, 30));
  pcx8.palette[0] = qRgb(255, 0, 0);
  samples.push_back({"indexed.pcx", writePcx(pcx8)});

  // The version 3, 1-bit PCX is 13 x 3. In each row the left 7 pixels are 0 and the right 6 are
  // set.
  PcxPicture pcx1;
  pcx1.version = 3;
  pcx1.bitsPerPixel = 1;
  pcx1.width = 13;
  pcx1.height = 3;
  for (int i = 0; i < 39; ++i) pcx1.pixels.push_back(i % 13 > 6);
  samples.push_back({"mono.pcx", writePcx(pcx1)});
  return samples;
}
