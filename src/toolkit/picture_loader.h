#pragma once
// The window's cover loader: fetches and decodes pictures off the user-interface thread on a
// fixed pair of workers that it owns and joins. Not for use outside the toolkit.
#include <QObject>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/http/http.h"
#include "toolkit/picture.h"
#include "toolkit/toolkit.h"

namespace toolkit_internal {

// What became of one request, handed to the user-interface thread as a value.
struct PictureResult {
  std::uint64_t id = 0;
  HttpStatus outcome = HttpStatus::NotSent;
  std::vector<PictureFrame> frames;  // empty when the bytes were no picture, or none came
  std::string errorText;
};

// The newest request wins: an older fetch is cancelled once the newer one has connected (so a
// stalled server holds nothing up), and at most two fetches run, with at most one request
// waiting behind them, so a run of arrow keys never queues a fetch a row. A result reaches
// its receiver on the user-interface thread, and only while its request is still the newest.
class PictureLoader {
 public:
  using Receiver = std::function<void(PictureResult)>;

  PictureLoader();
  // Cancels every fetch and joins the workers; a cancelled fetch ends within one wake of its
  // transfer, however stalled its server is. A result still queued is never delivered.
  ~PictureLoader();
  PictureLoader(const PictureLoader&) = delete;
  PictureLoader& operator=(const PictureLoader&) = delete;

  // Returns the request's id; `receive` runs on the user-interface thread with its result,
  // whose frames are already scaled to `fit` (fitFrames), so that the hand-off only draws; a
  // JPEG is decoded no larger than `fit` needs (decodePicture).
  std::uint64_t request(const Text& address, PictureFetch fetch, QSize fit, Receiver receive);
  // Every request so far is stale: its picture is never delivered.
  void forgetAll();

 private:
  static constexpr int kWorkers = 2;
  struct Job {
    std::uint64_t id;
    Text address;
    PictureFetch fetch;
    QSize fit;
    Receiver receive;
  };

  void work(int slot);
  bool isLatest(std::uint64_t id);
  bool isCancelled(std::uint64_t id);
  void wakeTransfers();  // m_ must not be held

  std::mutex m_;
  std::condition_variable jobReady_;
  std::uint64_t latest_ = 0, started_ = 0, connected_ = 0;
  std::optional<Job> pending_;
  bool stopping_ = false;
  HttpWakeup wakeups_[kWorkers];
  // Lives on the user-interface thread; results are queued to it, and die with it.
  QObject resultGuard_;
  std::thread workers_[kWorkers];
};

}  // namespace toolkit_internal
