// GIF pictures over giflib, every frame composed onto the screen as browsers show it. The
// bytes come from any web server: a failure of any kind yields no frames, and the frame and
// animation bounds of picture.h are checked before a frame is decoded.
#include <QImage>
#include <algorithm>
#include <cstring>
#include <memory>

#include <gif_lib.h>

#include "toolkit/picture_internal.h"

namespace picture_internal {
namespace {

struct GifSource {
  const std::string& bytes;
  size_t pos = 0;
};

int gifRead(GifFileType* gif, GifByteType* out, int wanted) {
  auto* source = static_cast<GifSource*>(gif->UserData);
  const size_t n = std::min(size_t(std::max(wanted, 0)), source->bytes.size() - source->pos);
  std::memcpy(out, source->bytes.data() + source->pos, n);
  source->pos += n;
  return int(n);
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};

GraphicsControlBlock noControlBlock() {
  GraphicsControlBlock gcb{};
  gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
  gcb.TransparentColor = NO_TRANSPARENT_COLOR;
  return gcb;
}

}  // namespace

// Reads frame by frame with giflib's record calls instead of DGifSlurp: DGifSlurp allocates
// each frame's raster as its descriptor says (up to 65535 x 65535 bytes) before anything can
// check it, and keeps every raster until the end.
std::vector<PictureFrame> decodeGif(const std::string& bytes) {
  GifSource source{bytes};
  int error = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&source, gifRead, &error));
  if (!gif) return {};
  GifFileType* g = gif.get();

  int screenWidth = g->SWidth;
  int screenHeight = g->SHeight;
  QImage canvas;  // made at the first frame; starts transparent, as browsers show it
  std::vector<PictureFrame> frames;
  std::vector<GifPixelType> raster;
  GraphicsControlBlock gcb = noControlBlock();
  qint64 framePixels = 0;   // the frames' own areas so far: what giflib decodes
  qint64 screenPixels = 0;  // a screen for each frame so far: what the frames hold

  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(g, &type) == GIF_ERROR) return {};
    if (type == TERMINATE_RECORD_TYPE) break;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(g, &code, &block) == GIF_ERROR) return {};
      if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] == 4)
        DGifExtensionToGCB(4, block + 1, &gcb);
      while (block)
        if (DGifGetExtensionNext(g, &block) == GIF_ERROR) return {};
      continue;
    }

    if (DGifGetImageDesc(g) == GIF_ERROR) return {};
    if (g->ImageCount > kAnimationMaxFrames) return {};
    const GifImageDesc& desc = g->Image;
    const int left = desc.Left, top = desc.Top, width = desc.Width, height = desc.Height;
    // Like DGifSlurp, an empty frame is an error (its data would also go unread).
    if (!sizeAllowed(width, height)) return {};
    // Charged before the raster is decoded: a frame far larger than a tiny screen still costs
    // its whole area to decode.
    framePixels += qint64(width) * height;
    if (framePixels > kAnimationMaxPixels) return {};
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : g->SColorMap;
    if (!map) return {};

    if (canvas.isNull()) {
      // A screen of 0 x 0 occurs in the wild; the first frame then sets the size.
      if (screenWidth == 0 || screenHeight == 0) {
        screenWidth = left + width;
        screenHeight = top + height;
      }
      if (!sizeAllowed(screenWidth, screenHeight)) return {};
      canvas = QImage(screenWidth, screenHeight, QImage::Format_ARGB32);
      if (canvas.isNull()) return {};
      canvas.fill(Qt::transparent);
    }
    screenPixels += qint64(screenWidth) * screenHeight;
    if (screenPixels > kAnimationMaxPixels) return {};

    raster.resize(size_t(width) * size_t(height));
    if (desc.Interlace) {
      static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (int y = kStart[pass]; y < height; y += kStep[pass])
          if (DGifGetLine(g, raster.data() + size_t(y) * size_t(width), width) == GIF_ERROR)
            return {};
    } else if (DGifGetLine(g, raster.data(), width * height) == GIF_ERROR) {
      return {};
    }

    const QImage previous = canvas;  // shared until the drawing below detaches canvas
    // Only the part of the frame that lies on the screen is drawn.
    const int x0 = std::max(left, 0), x1 = std::min(left + width, screenWidth);
    const int y0 = std::max(top, 0), y1 = std::min(top + height, screenHeight);
    for (int y = y0; y < y1; ++y) {
      auto* out = reinterpret_cast<QRgb*>(canvas.scanLine(y));
      const GifPixelType* in = raster.data() + size_t(y - top) * size_t(width);
      for (int x = x0; x < x1; ++x) {
        const int index = in[x - left];
        // Indices beyond the colour map show nothing, as in browsers.
        if (index == gcb.TransparentColor || index >= map->ColorCount) continue;
        const GifColorType& c = map->Colors[index];
        out[x] = qRgb(c.Red, c.Green, c.Blue);
      }
    }
    // Browsers stretch the shortest delays (0 and 1 centiseconds) to 100 ms.
    const int delayMs = gcb.DelayTime <= 1 ? 100 : gcb.DelayTime * 10;
    frames.push_back(PictureFrame{canvas, delayMs});

    if (gcb.DisposalMode == DISPOSE_BACKGROUND) {
      // "Background" is transparent in every browser, whatever colour the screen names.
      for (int y = y0; y < y1; ++y)
        std::fill_n(reinterpret_cast<QRgb*>(canvas.scanLine(y)) + x0, x1 - x0, QRgb(0));
    } else if (gcb.DisposalMode == DISPOSE_PREVIOUS) {
      canvas = previous;
    }
    gcb = noControlBlock();  // a control block governs the one image after it
  }

  if (frames.size() == 1) frames.front().delayMs = 0;  // a still picture
  return frames;
}

}  // namespace picture_internal
