#pragma once
// The widgets behind the controls, and the picture box's background loader. Not for use
// outside the toolkit.
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/picture.h"
#include "platform/toolkit_internal.h"

namespace toolkit_internal {

// Makes the widget of a control as its definition says, with the control's events wired in.
QWidget* makeWidget(Control* c, const ControlDef& def, QWidget* parent);
// Gives a combo box its list, its current item and its dropped list's size.
void fillComboList(Control* c, const ControlDef& def);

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

// Fetches and decodes pictures off the user-interface thread. The newest request wins: an
// older fetch is cancelled once the newer one has connected (so a stalled server holds
// nothing up), and at most two fetches run, with at most one request waiting behind them, so
// a run of arrow keys never queues a fetch a row. Results reach the box on the user-interface
// thread, and only for the request it still awaits.
class PictureLoader {
 public:
  static PictureLoader& instance();

  // Returns the request's number, which the box awaits.
  std::uint64_t request(PictureBox* box, const Text& address, PictureFetch fetch);
  bool isLatest(std::uint64_t gen);
  // Every request so far is stale: its picture is never shown.
  void forgetAll();
  // Cancels everything and waits for the workers, which end within a second (the transfer
  // callback's period) however stalled their servers are.
  void stop();

 private:
  struct Job {
    std::uint64_t gen;
    Text address;
    PictureFetch fetch;
    QPointer<PictureBox> box;  // used on the user-interface thread only
  };

  void work();

  std::mutex m_;
  std::condition_variable idle_;
  std::uint64_t latest_ = 0, started_ = 0, connected_ = 0;
  std::optional<Job> pending_;
  int running_ = 0;
  bool stopping_ = false;
};

}  // namespace toolkit_internal
