#pragma once
// The picture box. Not for use outside the toolkit.
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "platform/picture.h"

namespace toolkit_internal {

// Shows frames stretched to the whole box, whatever their proportions; several frames play.
class PictureBox : public QWidget {
 public:
  explicit PictureBox(QWidget* parent);
  void setFrames(std::vector<PictureFrame> frames);
  int frameCount() const;
  // The request whose picture this box waits for; 0 when none.
  std::uint64_t awaited = 0;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void schedule();
  std::vector<PictureFrame> frames_;
  size_t current_ = 0;
  QPixmap scaled_;
  size_t scaledFrame_ = 0;
  QTimer timer_;
};

}  // namespace toolkit_internal
