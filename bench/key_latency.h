#pragma once
// How soon the window's thread handles a key that arrives while it is busy: the figures of a
// key answered while a listing or a save runs.
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QObject>

#include <cstdint>
#include <vector>

#include "measure.h"

// Times each posted key from its posting (on another thread, as input arrives) to the end of
// its handling on the window's thread, key dispatcher and box included. Installed on the
// application last, so it sees the key before every other filter and hands it on itself. A
// key is known by its timestamp: kFirst + its index.
class KeyLatency : public QObject {
 public:
  // posted_ is written by the posting thread only, and read once it has been joined.
  explicit KeyLatency(std::size_t capacity) : posted_(capacity), handled_(capacity) {}
  std::vector<int64_t> posted_, handled_;

  static constexpr quint64 kFirst = quint64{1} << 40;  // no real key's timestamp

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (inside_ || e->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(e);
    const quint64 index = key->timestamp();
    if (index < kFirst || index - kFirst >= handled_.size()) return false;
    inside_ = true;
    QCoreApplication::sendEvent(watched, e);
    inside_ = false;
    handled_[index - kFirst] = monotonicNs();
    return true;
  }

 private:
  bool inside_ = false;
};
