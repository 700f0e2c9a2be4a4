#pragma once
// The picture box. Not for use outside the toolkit.
#include <QString>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "toolkit/picture.h"

namespace toolkit_internal {

// Shows frames stretched to the whole box, whatever their proportions; several frames play.
// Without a picture it says in the box why: a cover on its way, none, or one that failed.
class PictureBox : public QWidget {
 public:
  enum class State { Blank, Loading, NoCover, Failed, Shown };

  explicit PictureBox(QWidget* parent);
  // Frames of any size: scaled to the box once here, unless the loader did it already.
  // No frames: the box shows `none` instead.
  void setFrames(std::vector<PictureFrame> frames, State none = State::Failed);
  void setState(State state);
  State state() const { return state_; }
  // What the box says in its state ("正在载入", "无封面", "载入失败"); empty otherwise.
  QString caption() const;
  int frameCount() const;
  // The request whose picture this box waits for; 0 when none.
  std::uint64_t awaited = 0;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void schedule();
  std::vector<PictureFrame> frames_;
  size_t current_ = 0;
  State state_ = State::Blank;
  QTimer timer_;
};

}  // namespace toolkit_internal
