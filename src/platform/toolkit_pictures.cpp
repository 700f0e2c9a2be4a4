// The picture box: frames stretched to the box, played when there are several, and the
// name-keyed picture functions of toolkit.h, whose fetches run on the window's loader.
#include "platform/toolkit_pictures.h"

#include <QPainter>
#include <QPointer>
#include <algorithm>

#include "platform/picture_loader.h"
#include "platform/toolkit.h"
#include "platform/toolkit_internal.h"

namespace toolkit_internal {

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {
  timer_.setSingleShot(true);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] {
    if (frames_.empty()) return;
    current_ = (current_ + 1) % frames_.size();
    update();
    schedule();
  });
}

void PictureBox::setFrames(std::vector<PictureFrame> frames) {
  timer_.stop();
  frames_ = std::move(frames);
  current_ = 0;
  scaled_ = QPixmap();
  update();
  schedule();
}

int PictureBox::frameCount() const {
  return static_cast<int>(frames_.size());
}

void PictureBox::paintEvent(QPaintEvent*) {
  if (frames_.empty()) return;
  // A repaint draws the frame as scaled once for the box, not the full picture anew.
  if (scaled_.isNull() || scaledFrame_ != current_ || scaled_.size() != size()) {
    scaled_ = QPixmap::fromImage(
        frames_[current_].image.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    scaledFrame_ = current_;
  }
  QPainter(this).drawPixmap(0, 0, scaled_);
}

void PictureBox::schedule() {
  if (frames_.size() > 1) timer_.start(std::max(frames_[current_].delayMs, 20));
}

}  // namespace toolkit_internal

using namespace toolkit_internal;

void setPictureBytes(const char* name, const std::string& bytes) {
  auto* box = widgetOf<PictureBox>(name, ControlKind::PictureBox);
  if (!box) return;
  box->awaited = 0;
  if (win->pictures) win->pictures->forgetAll();
  // The old picture goes first, so a failed decode never leaves it on show.
  box->setFrames({});
  if (!bytes.empty()) box->setFrames(decodePicture(bytes));
}

void setPictureFromAddress(const char* name, const Text& address, PictureFetch fetch) {
  auto* box = widgetOf<PictureBox>(name, ControlKind::PictureBox);
  if (!box) return;
  box->setFrames({});
  if (address.empty()) {
    box->awaited = 0;
    if (win->pictures) win->pictures->forgetAll();
    return;
  }
  QPointer<PictureBox> to(box);
  box->awaited = pictureLoader().request(address, std::move(fetch), [to](PictureResult result) {
    // Delivered only while this is the window's newest request: any later picture or
    // address for the box made it stale.
    if (!to) return;
    to->awaited = 0;
    to->setFrames(std::move(result.frames));
  });
}

bool picturePending(const char* name) {
  auto* box = widgetOf<PictureBox>(name, ControlKind::PictureBox);
  return box && box->awaited != 0;
}

bool pictureShown(const char* name) {
  return pictureFrameCount(name) > 0;
}

int pictureFrameCount(const char* name) {
  auto* box = widgetOf<PictureBox>(name, ControlKind::PictureBox);
  return box ? box->frameCount() : 0;
}
