// JPEG pictures over libjpeg-turbo. The bytes come from any web server: a failure of any kind
// yields no frames, and the size and scan bounds of picture.h are checked before decoding.
#include <QImage>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstring>
#include <memory>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "toolkit/picture_internal.h"

namespace picture_internal {
namespace {

struct JpegErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

// libjpeg's own error_exit ends the process; this one returns to the setjmp in runJpeg.
[[noreturn]] void jpegFail(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->jump, 1);
}

// On a premature end libjpeg pads the missing rest with grey and only warns; a cut-off download
// must not be shown as a half-grey cover, so that warning counts as an error. Other warnings
// (corrupt but complete data) are tolerated, as browsers do.
void jpegMessage(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) jpegFail(cinfo);
}

bool scansAllowed(qint64 scans, qint64 width, qint64 height) {
  return scans <= kJpegMaxScans && scans * width * height <= kJpegMaxScanPixels;
}

// libjpeg-turbo accepts any number of scans, and each one of a progressive image is a pass
// over all its coefficients: a few KB of repeated scan headers would keep it busy for minutes.
// jpegScanCount refuses such a file before decoding; this check holds the bound also where
// libjpeg would find a scan that the count did not.
void jpegProgress(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (!scansAllowed(d->input_scan_number, d->image_width, d->image_height)) jpegFail(cinfo);
}

// The number of scans (SOS markers) in the file, found by walking its markers the way
// libjpeg's reader does: bytes before a marker's 0xFF are skipped, as are fill bytes, and a
// scan's entropy-coded data runs to the next 0xFF that is neither stuffing (FF 00) nor a
// restart marker. Costs one pass over the bytes, however many scans there are.
qint64 jpegScanCount(const std::string& bytes) {
  const size_t n = bytes.size();
  qint64 scans = 0;
  size_t i = 2;  // after SOI
  for (;;) {
    while (i < n && byteAt(bytes, i) != 0xFF) ++i;
    while (i < n && byteAt(bytes, i) == 0xFF) ++i;
    if (i >= n) return scans;
    const unsigned marker = byteAt(bytes, i++);
    if (marker == 0xD9) return scans;  // EOI
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
      continue;  // stuffing out of place, TEM or a restart: no length follows
    if (i + 2 > n) return scans;
    i += size_t(byteAt(bytes, i) << 8 | byteAt(bytes, i + 1));
    if (marker != 0xDA) continue;
    ++scans;
    while (i + 1 < n) {
      const void* ff = std::memchr(bytes.data() + i, 0xFF, n - 1 - i);
      if (!ff) return scans;
      i = size_t(static_cast<const char*>(ff) - bytes.data());
      const unsigned next = byteAt(bytes, i + 1);
      if (next != 0x00 && !(next >= 0xD0 && next <= 0xD7)) break;
      i += 2;
    }
  }
}

// The smallest of libjpeg's scales 1/8, 2/8, 4/8 and 8/8 whose output still covers `shownAt`
// on both sides, so that the fit to the box only ever shrinks, and by less than half; 8/8 when
// no smaller one does, never larger. A 600 x 800 cover for a 168 x 232 box decodes at 4/8,
// 300 x 400: the IDCT and the colour conversion of the pixels the box would throw away are
// never done. libjpeg-turbo has SIMD IDCTs at these four alone: its other eighths run in
// plain C, and 3/8 (225 x 300) took longer than 4/8 for the same cover. The entropy decoding,
// and with it the scan bound, stays that of the whole picture.
void chooseScale(j_decompress_ptr c, QSize shownAt) {
  c->scale_denom = 8;
  for (c->scale_num = 1; c->scale_num < 8; c->scale_num *= 2) {
    jpeg_calc_output_dimensions(c);
    if (c->output_width >= JDIMENSION(shownAt.width()) &&
        c->output_height >= JDIMENSION(shownAt.height()))
      return;
  }
}

struct JpegDecoder {
  jpeg_decompress_struct cinfo{};
  JpegErrorManager err{};
  jpeg_progress_mgr progress{};
  QImage image;
  std::vector<JSAMPROW> rows;
};

// Everything between setjmp and a longjmp lives in *d, so nothing is left half-destroyed.
bool runJpeg(JpegDecoder* d, const std::string& bytes, QSize shownAt) {
  j_decompress_ptr c = &d->cinfo;
  if (setjmp(d->err.jump)) return false;
  jpeg_create_decompress(c);
  d->progress.progress_monitor = jpegProgress;
  c->progress = &d->progress;
  // Coefficient buffers of a progressive picture at the pixel bound, with room to spare.
  c->mem->max_memory_to_use = static_cast<long>(10 * kPictureMaxPixels);
  jpeg_mem_src(c, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  if (jpeg_read_header(c, TRUE) != JPEG_HEADER_OK) return false;
  if (!sizeAllowed(c->image_width, c->image_height)) return false;
  if (!scansAllowed(jpegScanCount(bytes), c->image_width, c->image_height)) return false;
  const bool cmyk = c->jpeg_color_space == JCS_CMYK || c->jpeg_color_space == JCS_YCCK;
  // Four bytes a pixel. Colour in the order of Qt's RGB32, which is drawn and scaled without a
  // conversion; libjpeg fills the fourth byte with 255, as RGB32 wants.
  const J_COLOR_SPACE rgb32 = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRX : JCS_EXT_XRGB;
  c->out_color_space = cmyk ? JCS_CMYK : rgb32;
  // Not CMYK: its scaled IDCT would average each ink before the colour is the product of the
  // inks, and fine black detail on white (all four inks) would come out darker than the whole
  // picture scaled down.
  if (!shownAt.isEmpty() && !cmyk) chooseScale(c, shownAt);
  jpeg_start_decompress(c);
  d->image = QImage(int(c->output_width), int(c->output_height),
                    cmyk ? QImage::Format_RGBX8888 : QImage::Format_RGB32);
  if (d->image.isNull()) return false;
  // Every row's place at once: libjpeg then writes as many rows a call as its upsampling makes
  // together, instead of copying them through a buffer of its own one at a time.
  d->rows.resize(c->output_height);
  for (JDIMENSION y = 0; y < c->output_height; ++y) d->rows[y] = d->image.scanLine(int(y));
  while (c->output_scanline < c->output_height)
    if (jpeg_read_scanlines(c, &d->rows[c->output_scanline],
                            c->output_height - c->output_scanline) == 0)
      return false;
  jpeg_finish_decompress(c);
  if (cmyk) {
    // Adobe's inverted CMYK, the kind nearly every CMYK JPEG holds: 255 means no ink.
    for (int y = 0; y < d->image.height(); ++y) {
      uchar* p = d->image.scanLine(y);
      for (int x = 0; x < d->image.width(); ++x, p += 4) {
        const unsigned k = p[3];
        p[0] = uchar(p[0] * k / 255);
        p[1] = uchar(p[1] * k / 255);
        p[2] = uchar(p[2] * k / 255);
        p[3] = 255;
      }
    }
  }
  return true;
}

}  // namespace

std::vector<PictureFrame> decodeJpeg(const std::string& bytes, QSize shownAt) {
  auto d = std::make_unique<JpegDecoder>();
  d->cinfo.err = jpeg_std_error(&d->err.pub);
  d->err.pub.error_exit = jpegFail;
  d->err.pub.emit_message = jpegMessage;
  const bool ok = runJpeg(d.get(), bytes, shownAt);
  jpeg_destroy_decompress(&d->cinfo);
  if (!ok) return {};
  return {PictureFrame{d->image, 0}};
}

}  // namespace picture_internal
