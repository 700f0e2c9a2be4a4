// How soon the window answers a key while the operator's save is out on the server: behind a
// row lock that another session holds for 9 s, and over a link that delays every byte by
// 100 ms each way (the tests' relay). The save runs on the desk's worker; the window's thread
// handles its events meanwhile.
#include <mysql.h>
#include <unistd.h>
#include <QApplication>
#include <QInputDevice>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/relay.h"
#include "support/test_server.h"

#include "browser/controls.h"
#include "core/text/gbk.h"
#include "editor/controls.h"
#include "figures.h"
#include "key_latency.h"
#include "toolkit/toolkit.h"

namespace {

// An operator types fast: a key every 50 ms.
constexpr int kKeyEveryMs = 50;
// Inside the session's 10 s lock wait, so that the save lands.
constexpr std::chrono::milliseconds kLockHeld{9000};
constexpr std::chrono::milliseconds kEachWay{100};
// Saves through the slow link, one after another, for about this long a turn.
constexpr std::chrono::seconds kSlowSaving{4};

Text title(int i) {
  return gbk(i % 2 ? "等待中的书名（乙）" : "等待中的书名（甲）");
}

std::string hex(const Text& t) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : t.bytes()) out += kHex[c >> 4], out += kHex[c & 15];
  return out;
}

struct KeyWaits {
  std::vector<double> all;
  std::vector<double> turnWorst;
  double savingMs = 0;  // over every turn
};

// While `save` runs on the window's thread, a thread posts a key to the ISBN filter box every
// 50 ms (7, then Backspace: the text comes back to what it was); each key's wait is from its
// posting to the end of its handling.
void keysWhile(Desk& desk, KeyWaits& waits, const std::function<void()>& save) {
  auto* box = static_cast<QWidget*>(desk.window.controlWidget(kIsbnFilter));
  KeyLatency latency(4096);
  qApp->installEventFilter(&latency);
  std::atomic<bool> stop{false}, posting{true};
  std::atomic<std::size_t> sent{0};
  rest();
  // Made here: the first asking makes it, a child of the application, on the window's thread.
  const QInputDevice* keyboard = QInputDevice::primaryKeyboard();
  std::thread poster([&] {
    // An even number of keys, so the box ends as it began.
    while ((!stop || sent % 2) && sent < latency.posted_.size()) {
      const std::size_t i = sent;
      const bool seven = i % 2 == 0;
      auto* key =
          new QKeyEvent(QEvent::KeyPress, seven ? Qt::Key_7 : Qt::Key_Backspace, Qt::NoModifier, 0,
                        0, 0, seven ? QString("7") : QString(), false, 1, keyboard);
      key->setTimestamp(KeyLatency::kFirst + i);
      latency.posted_[i] = monotonicNs();
      QCoreApplication::postEvent(box, key);
      sent = i + 1;
      usleep(kKeyEveryMs * 1000);
    }
    posting = false;
  });
  const auto t0 = std::chrono::steady_clock::now();
  save();
  const int64_t savedNs = monotonicNs();
  waits.savingMs += msSince(t0);
  stop = true;
  // The last keys are handled as they come, not after a join that would hold them.
  if (!waitUntil([&] { return !posting; }, std::chrono::seconds(5)))
    fail("the keys were not all posted");
  poster.join();
  settle();
  qApp->removeEventFilter(&latency);
  double worst = 0;
  for (std::size_t i = 0; i < sent; ++i) {
    if (latency.handled_[i] == 0) fail("a posted key was never handled");
    if (latency.posted_[i] > savedNs) continue;  // the save was over: not this figure's
    const double ms = double(latency.handled_[i] - latency.posted_[i]) / 1e6;
    waits.all.push_back(ms);
    worst = std::max(worst, ms);
  }
  waits.turnWorst.push_back(worst);
  if (!desk.window.controlText(kIsbnFilter).empty()) fail("the keys did not reach the filter box");
}

// Ctrl+S on the shown record, its title edited to `value`, by the operator's input path.
void pressSave(Desk& desk, const Text& value) {
  desk.window.setControlText(kBookNameBox, value);
  QTest::keyClick(static_cast<QWidget*>(desk.window.controlWidget(kBookNameBox)), Qt::Key_S,
                  Qt::ControlModifier);
}

void checkSaved(Bench& b, const std::string& did, const Text& value) {
  if (b.db->value("SELECT HEX(BookName) FROM book WHERE Did = " + did) != hex(value))
    fail("the save did not land");
}

void reportWaits(const char* what, const KeyWaits& w, int turns, int saves) {
  std::vector<double> sorted = w.all;
  std::sort(sorted.begin(), sorted.end());
  std::string worsts;
  char buf[32];
  for (double v : w.turnWorst) {
    std::snprintf(buf, sizeof buf, "%s%.3f", worsts.empty() ? "" : " / ", v);
    worsts += buf;
  }
  std::printf(
      "    %zu keys over %d saves (%d turns, %.0f ms of saving a turn): median %.3f ms, worst "
      "%.3f ms; each turn's worst: %s ms\n",
      sorted.size(), saves, turns, w.savingMs / turns, median(sorted), sorted.back(),
      worsts.c_str());
  const int n = static_cast<int>(sorted.size());
  report({std::string(what) + ", median", median(sorted), 0, "ms", 16, n});
  report({std::string(what) + ", worst", sorted.back(), 0, "ms", 16, n});
}

// Another session holds the shown record's row (SELECT ... FOR UPDATE in its transaction) for
// 9 s; the save's locked read waits for it, then lands.
void keyWhileLockedFigure(Bench& b, int turns) {
  Desk& desk = b.desk;
  const std::string did = desk.window.controlText(kDidBox).bytes();
  KeyWaits waits;
  for (int turn = 0; turn < turns; ++turn) {
    RawClient locker;
    if (!locker.connect()) fail("the lock holder could not connect");
    MYSQL* m = locker.handle();
    const std::string lock = "SELECT Did FROM book WHERE Did = " + did + " FOR UPDATE";
    if (mysql_query(m, "START TRANSACTION") != 0 || locker.run(lock) != 1)
      fail(std::string("the lock holder could not lock: ") + mysql_error(m));
    std::thread releaser([m] {
      std::this_thread::sleep_for(kLockHeld);
      mysql_query(m, "ROLLBACK");
    });
    keysWhile(desk, waits, [&] { pressSave(desk, title(turn)); });
    releaser.join();
    if (waits.savingMs < double(kLockHeld.count()) * (turn + 1) * 0.9)
      fail("the save did not wait for the lock");
    checkSaved(b, did, title(turn));
  }
  reportWaits("key answered while a save waits for a lock", waits, turns, turns);
}

// The desk connects again through the relay, which then delays every byte; saves follow one
// another for a few seconds a turn. The desk's own connection is made again after.
void keyOverSlowLinkFigure(Bench& b, int turns) {
  Desk& desk = b.desk;
  const std::string did = desk.window.controlText(kDidBox).bytes();
  const ConnectSettings direct = desk.connected;
  KeyWaits waits;
  int saves = 0;
  {
    Relay relay(0, b.db->port());
    if (!relay.error().empty()) fail(relay.error());
    connectDesk(desk, Text::ascii("127.0.0.1:" + std::to_string(relay.port())), direct.user,
                direct.password, direct.database);
    if (desk.DbHandle == 0) fail("the desk could not connect through the relay");
    relay.delay(kEachWay);
    for (int turn = 0; turn < turns; ++turn) {
      keysWhile(desk, waits, [&] {
        const auto t0 = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - t0 < kSlowSaving) pressSave(desk, title(++saves));
      });
      checkSaved(b, did, title(saves));
    }
  }
  connectDesk(desk, direct.host, direct.user, direct.password, direct.database);
  if (desk.DbHandle == 0) fail("the desk could not connect again");
  reportWaits("key answered while saves cross a 100 ms link", waits, turns, saves);
}

}  // namespace

void waitingKeyFigures(Bench& b) {
  const int turns = b.count({1, 3});
  keyWhileLockedFigure(b, turns);
  keyOverSlowLinkFigure(b, turns);
}
