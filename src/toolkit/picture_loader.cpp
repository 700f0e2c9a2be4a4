#include "toolkit/picture_loader.h"

#include <pthread.h>

#include <algorithm>

namespace toolkit_internal {

PictureLoader::PictureLoader() {
  resultGuard_.setObjectName("picture results");
  for (int slot = 0; slot < kWorkers; ++slot)
    workers_[slot] = std::thread([this, slot] {
      // Named, so that a test (and a debugger) can see whether any is left.
      pthread_setname_np(pthread_self(), "cover fetch");
      work(slot);
    });
}

PictureLoader::~PictureLoader() {
  {
    std::lock_guard<std::mutex> lock(m_);
    stopping_ = true;
    pending_.reset();
    ++latest_;
  }
  jobReady_.notify_all();
  wakeTransfers();
  for (std::thread& t : workers_) t.join();
}

std::uint64_t PictureLoader::request(const Text& address, PictureFetch fetch, QSize fit,
                                     Receiver receive) {
  std::uint64_t id;
  {
    std::lock_guard<std::mutex> lock(m_);
    id = ++latest_;
    pending_ = Job{id, address, std::move(fetch), fit, std::move(receive)};
  }
  jobReady_.notify_one();
  return id;
}

void PictureLoader::forgetAll() {
  {
    std::lock_guard<std::mutex> lock(m_);
    ++latest_;
    pending_.reset();
  }
  wakeTransfers();
}

bool PictureLoader::isLatest(std::uint64_t id) {
  std::lock_guard<std::mutex> lock(m_);
  return id == latest_;
}

bool PictureLoader::isCancelled(std::uint64_t id) {
  std::lock_guard<std::mutex> lock(m_);
  if (stopping_) return true;
  if (latest_ == id) return false;
  // Stale. It keeps its connection only until a newer fetch has sent its request, so that a
  // stalled server sees the next request first.
  return !(started_ > id && connected_ < started_);
}

void PictureLoader::wakeTransfers() {
  for (HttpWakeup& w : wakeups_) w.wake();
}

void PictureLoader::work(int slot) {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(m_);
      jobReady_.wait(lock, [this] { return stopping_ || pending_; });
      if (stopping_) return;
      job = std::move(*pending_);
      pending_.reset();
      started_ = std::max(started_, job.id);
    }
    const std::uint64_t id = job.id;
    // A stale fetch that waited for this one to get its request out gives way at its next
    // poll, within a second: not woken, so that a run of arrow keys is not a fetch a row.
    const auto onConnected = [this, id] {
      std::lock_guard<std::mutex> lock(m_);
      connected_ = std::max(connected_, id);
    };
    HttpWatch watch{[this, id] { return isCancelled(id); }, onConnected, &wakeups_[slot]};
    HttpResult fetched = job.fetch(job.address, watch);
    onConnected();  // ended: no older fetch waits for it any more
    PictureResult result{id, fetched.status, {}, std::move(fetched.errorText)};
    if (!fetched.bytes.empty() && !isCancelled(id))
      result.frames = fitFrames(decodePicture(fetched.bytes, job.fit), job.fit);
    if (isCancelled(id)) continue;
    if (result.frames.empty() && result.errorText.empty())
      result.errorText = fetched.bytes.empty() ? "no bytes" : "not a picture";
    QMetaObject::invokeMethod(
        &resultGuard_,
        [this, receive = std::move(job.receive), result = std::move(result)]() mutable {
          // The box may wait for a later request by now.
          if (isLatest(result.id)) receive(std::move(result));
        },
        Qt::QueuedConnection);
  }
}

}  // namespace toolkit_internal
