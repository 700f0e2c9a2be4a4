#pragma once
#include <QImage>
#include <QSize>
#include <QtGlobal>
#include <string>
#include <vector>

// Picture formats, recognised by the first six bytes of the data.
enum class PictureFormat { None, Jpeg, Bmp, Icon, Cursor, Gif, Pcx8, Pcx1 };

struct PictureFrame {
  QImage image;     // the full frame, already composed (GIF frames include earlier ones)
  int delayMs = 0;  // how long the frame stays before the next one; 0 for still pictures
};

// Bounds every decoder keeps to, so that hostile bytes cost bounded memory and time. A picture
// beyond them is refused as a whole (no frames), like a malformed one, and before the work
// beyond the bound is done.
inline constexpr int kPictureMaxSide = 8192;
inline constexpr qint64 kPictureMaxPixels = qint64{16} << 20;  // one frame: 64 MB at 32 bits
// All frames of one GIF, counted twice over: the frames' own areas (what giflib decodes, also
// where a frame lies off a small screen) and the screen once a frame (what the composed frames
// hold). Either total above the bound refuses the picture.
inline constexpr qint64 kAnimationMaxPixels = qint64{32} << 20;
inline constexpr int kAnimationMaxFrames = 1000;
// Each scan of a progressive JPEG is a pass over the whole picture, and a scan header costs a
// few dozen bytes: scans x pixels bounds the work. 32 full passes at the pixel bound take about
// half a second here; libjpeg's own progressive scripts use 6 to 18 scans. The scan count alone
// is bounded as well, for small pictures.
inline constexpr qint64 kJpegMaxScanPixels = 32 * kPictureMaxPixels;
inline constexpr int kJpegMaxScans = 1000;

// What the frames of one picture may take once scaled for the screen: a 168 x 232 box holds
// about a hundred of them. The frames past the bound are dropped, so a longer animation plays
// the frames that fit and stops being one only when not even two fit.
inline constexpr qint64 kShownFramesMaxBytes = qint64{16} << 20;

PictureFormat recognisePicture(const std::string& bytes);

// Each frame scaled once to `size` (stretched, proportions not kept) in the form the screen
// draws without converting, as many as fit kShownFramesMaxBytes. An animation is then played by
// drawing the frames as they are, never by scaling one again.
std::vector<PictureFrame> fitFrames(std::vector<PictureFrame> frames, QSize size);

// Recognises and decodes; yields no frames for anything unrecognised, truncated or malformed.
// `shownAt` is the size the caller will show the picture at (fitFrames): a JPEG may then come
// smaller than it is, never smaller than `shownAt` on either side nor larger than itself. Empty:
// every picture at its own size, for a caller that shows it whole.
std::vector<PictureFrame> decodePicture(const std::string& bytes, QSize shownAt = QSize());
