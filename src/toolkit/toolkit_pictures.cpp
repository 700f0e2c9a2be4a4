// The picture box: frames stretched to the box, played when there are several, and the
// name-keyed picture functions of toolkit.h, whose fetches run on the window's loader.
#include "toolkit/toolkit_pictures.h"

#include <QPainter>
#include <QPointer>
#include <algorithm>

#include "core/text/gbk.h"
#include "toolkit/gbk_codec.h"
#include "toolkit/picture_loader.h"
#include "toolkit/toolkit.h"
#include "toolkit/toolkit_internal.h"

namespace toolkit_internal {

namespace {

// What the box says without a picture, GBK as every text of the window; drawn decoded.
Text stateText(PictureBox::State state) {
  switch (state) {
    case PictureBox::State::Loading:
      return gbk("正在载入");
    case PictureBox::State::NoCover:
      return gbk("无封面");
    case PictureBox::State::Failed:
      return gbk("载入失败");
    default:
      return {};
  }
}

}  // namespace

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {
  timer_.setSingleShot(true);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] {
    if (frames_.empty()) return;
    current_ = (current_ + 1) % frames_.size();
    update();
    schedule();
  });
}

void PictureBox::setFrames(std::vector<PictureFrame> frames, State none) {
  timer_.stop();
  frames_ = fitFrames(std::move(frames), size());
  current_ = 0;
  state_ = frames_.empty() ? none : State::Shown;
  update();
  schedule();
}

void PictureBox::setState(State state) {
  timer_.stop();
  frames_.clear();
  current_ = 0;
  state_ = state;
  update();
}

QString PictureBox::caption() const {
  return decodeGbk(stateText(state_));
}

int PictureBox::frameCount() const {
  return static_cast<int>(frames_.size());
}

void PictureBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (frames_.empty()) {
    const QString text = caption();
    if (!text.isEmpty()) p.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, text);
    return;
  }
  // Frames are scaled once, for the box's size; a repaint or the next frame only draws.
  if (frames_[current_].image.size() != size()) frames_ = fitFrames(std::move(frames_), size());
  if (current_ >= frames_.size()) current_ = 0;
  if (!frames_.empty()) p.drawImage(0, 0, frames_[current_].image);
}

void PictureBox::schedule() {
  if (frames_.size() > 1) timer_.start(std::max(frames_[current_].delayMs, 20));
}

}  // namespace toolkit_internal

using namespace toolkit_internal;

void Window::setPictureBytes(const char* name, const std::string& bytes) {
  auto* box = widgetOf<PictureBox>(win.get(), name, ControlKind::PictureBox);
  if (!box) return;
  box->awaited = 0;
  if (win->pictures) win->pictures->forgetAll();
  // The old picture goes first, so a failed decode never leaves it on show.
  box->setState(PictureBox::State::NoCover);
  if (!bytes.empty()) box->setFrames(decodePicture(bytes, box->size()), PictureBox::State::Failed);
}

void Window::setPictureFromAddress(const char* name, const Text& address, PictureFetch fetch) {
  auto* box = widgetOf<PictureBox>(win.get(), name, ControlKind::PictureBox);
  if (!box) return;
  if (address.empty()) {
    box->setState(PictureBox::State::NoCover);
    box->awaited = 0;
    if (win->pictures) win->pictures->forgetAll();
    return;
  }
  box->setState(PictureBox::State::Loading);
  QPointer<PictureBox> to(box);
  box->awaited = pictureLoader(*win).request(
      address, std::move(fetch), box->size(), [to](PictureResult result) {
        // Delivered only while this is the window's newest request: any later picture or
        // address for the box made it stale. The frames come scaled to the box.
        if (!to) return;
        to->awaited = 0;
        to->setFrames(std::move(result.frames), PictureBox::State::Failed);
      });
}

bool Window::picturePending(const char* name) {
  auto* box = widgetOf<PictureBox>(win.get(), name, ControlKind::PictureBox);
  return box && box->awaited != 0;
}

bool Window::pictureShown(const char* name) {
  return pictureFrameCount(name) > 0;
}

int Window::pictureFrameCount(const char* name) {
  auto* box = widgetOf<PictureBox>(win.get(), name, ControlKind::PictureBox);
  return box ? box->frameCount() : 0;
}

Text Window::pictureCaption(const char* name) {
  auto* box = widgetOf<PictureBox>(win.get(), name, ControlKind::PictureBox);
  return box ? stateText(box->state()) : Text();
}
