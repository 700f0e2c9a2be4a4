// The row switch while the cover server is slow or stalls, against the cover at once; the
// covers come from this process's own HTTP server on 127.0.0.1.
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "browser/grid.h"
#include "browser/search.h"
#include "cover_raw.h"
#include "editor/cover.h"
#include "figures.h"
#include "loopback/http_server.h"
#include "toolkit/toolkit.h"

namespace {

// Covers from a slow or stalled server: the row switch itself, and the time from the key until
// the picture is on show. The covers come from this process's own HTTP server; the records
// of the page get cover addresses on it in the grid (the table keeps none).
class CoverRig {
 public:
  CoverRig(Desk& desk, const std::string& jpeg) : desk(desk) {
    covers_.setFallback([&jpeg](const HttpRequest& request) {
      if (request.target.rfind("/stall/", 0) == 0) return HttpReply::silent();
      HttpReply reply(200, jpeg, {"Content-Type: image/jpeg"});
      if (request.target.rfind("/slow/", 0) == 0) reply.delay = std::chrono::milliseconds(300);
      return reply;
    });
    // Start-up named the configured cover host; the covers here come from this server.
    setCoverHost(desk, Text::ascii("127.0.0.1:" + std::to_string(covers_.port())));
  }
  // A page without covers, then no server: nothing of these figures outlives them.
  ~CoverRig() {
    runSearch(desk);
    settle();
  }

  // The records of a fresh first page, their cover addresses on the covers server by row.
  QWidget* pageWithCovers(const std::function<std::string(int)>& path) {
    runSearch(desk);
    for (int r = 0; r < desk.window.gridRowCount(kGrid); ++r)
      desk.window.gridSetCell(kGrid, r, 12, Text::fromGbk(covers_.url(path(r))));
    settle();
    auto* grid = static_cast<QWidget*>(desk.window.controlWidget(kGrid));
    grid->setFocus();
    return grid;
  }

  // One arrow key down: its own time, and the time from the key until the picture is on show
  // (pictureMs stays untouched when no picture is wanted).
  double switchDown(QWidget* grid, double* pictureMs) {
    const int before = desk.window.gridCurrentRow(kGrid);
    const auto t0 = std::chrono::steady_clock::now();
    QTest::keyClick(grid, Qt::Key_Down);
    const double ms = msSince(t0);
    if (desk.window.gridCurrentRow(kGrid) != before + 1) fail("the arrow key moved no row");
    if (pictureMs) {
      if (!waitForPicture(desk, t0 + kPictureDeadline))
        std::printf("  (a picture did not come within %lld s)\n",
                    static_cast<long long>(kPictureDeadline.count()));
      *pictureMs = msSince(t0);
    }
    return ms;
  }

  // The raw client's fetch and decode of the cover, for comparison: the transfer and libjpeg
  // without a window.
  double rawCover(const std::string& target) {
    const auto t0 = std::chrono::steady_clock::now();
    const DecodedPicture picture = decodeJpeg(fetcher_.get(covers_.url(target)));
    const double ms = msSince(t0);
    if (picture.width != 600) fail("the raw client's cover failed");
    return ms;
  }
  double rawSlowCover(int i) {
    rest();
    return rawCover("/slow/raw" + std::to_string(i) + ".jpg");
  }

  // What the picture costs once the server answers, each side's median: the slow figures'
  // targets allow the server's 300 ms on top of it.
  double allowance = 0, rawAllowance = 0;
  double pictureLimit() const { return std::round((300 + allowance) * 10) / 10; }
  // What the server's 300 ms cost each side beyond its own cover at once: the raw client shows
  // what waking up after the wait costs on this machine.
  void beyondTheWait(const std::vector<double>& pictureMs, const std::vector<double>& rawMs) {
    std::printf(
        "    (beyond 300 ms and its own cover at once: bookaudit %.2f ms, raw client %.2f ms)\n",
        median(pictureMs) - allowance - 300, median(rawMs) - rawAllowance - 300);
  }
  std::size_t requestCount() const { return covers_.requestCount(); }

 private:
  Desk& desk;
  static constexpr std::chrono::seconds kPictureDeadline{10};
  HttpServer covers_;
  RawFetcher fetcher_;
};

// What the picture costs once the server answers: the same row switch with every cover coming
// at once from the same server, from the key until the picture is on show (the detail view,
// the fetch, the decode and the hand-over to the window, whichever thread does them).
void coverAtOnceFigure(const Bench& b, CoverRig& rig) {
  QWidget* grid = rig.pageWithCovers([](int r) { return "/now/" + std::to_string(r) + ".jpg"; });
  const int n = std::min(b.count({5, 21}), 90);
  std::vector<double> pictureMs, rawMs;
  for (int i = 0; i < n + 3; ++i) {
    rest();
    double picture = 0;
    rig.switchDown(grid, &picture);
    rest();
    const double raw = rig.rawCover("/now/raw.jpg");
    if (i >= 3) pictureMs.push_back(picture), rawMs.push_back(raw);  // 3 warm up
  }
  showSamples("picture", pictureMs);
  showSamples("raw", rawMs);
  rig.allowance = median(pictureMs);
  rig.rawAllowance = median(rawMs);
  report(
      {"row switch, cover at once: picture on show", rig.allowance, median(rawMs), "ms", 1.3, n});
}

// (a) Every cover comes after 300 ms.
void slowCoverFigure(const Bench& b, CoverRig& rig) {
  QWidget* grid = rig.pageWithCovers([](int r) { return "/slow/" + std::to_string(r) + ".jpg"; });
  const int n = std::min(b.count({5, 21}), 90);
  std::vector<double> switchMs, pictureMs, rawMs;
  for (int i = 0; i < n + 2; ++i) {
    rest();
    double picture = 0;
    const double ms = rig.switchDown(grid, &picture);
    const double raw = rig.rawSlowCover(i);
    if (i >= 2) switchMs.push_back(ms), pictureMs.push_back(picture), rawMs.push_back(raw);
  }
  showSamples("switch", switchMs);
  showSamples("picture", pictureMs);
  showSamples("raw", rawMs);
  report({"row switch, cover server answers after 300 ms", median(switchMs), 0, "ms", 1.0, n});
  report({"  picture on show after the key", median(pictureMs), median(rawMs), "ms",
          rig.pictureLimit(), n, true});
  rig.beyondTheWait(pictureMs, rawMs);
}

// (b) Odd rows' covers stall (the server accepts and never answers), even rows' come after
// 300 ms: a key onto a stalled cover and, while that fetch is still on the wire, a key onto
// the next record. Bounded by time: while the fetch blocks the window, each stall costs the
// fetch's own limit.
void stalledCoverFigure(const Bench& b, CoverRig& rig) {
  QWidget* grid = rig.pageWithCovers(
      [](int r) { return (r % 2 ? "/stall/" : "/slow/") + std::to_string(r) + ".jpg"; });
  const int n = std::min(b.count({3, 21}), 45);
  const double budgetSeconds = b.quick ? 12 : 30;
  const auto start = std::chrono::steady_clock::now();
  std::vector<double> ontoMs, offMs, pictureMs, rawMs;
  for (int i = 0; i < n; ++i) {
    if (i >= 3 && msSince(start) > budgetSeconds * 1000) break;
    rest();
    const size_t requests = rig.requestCount();
    ontoMs.push_back(rig.switchDown(grid, nullptr));
    // The stalled request is on the wire before the operator moves on.
    waitUntil([&] { return rig.requestCount() > requests; }, std::chrono::seconds(2));
    rest();
    double picture = 0;
    offMs.push_back(rig.switchDown(grid, &picture));
    pictureMs.push_back(picture);
    rawMs.push_back(rig.rawSlowCover(1000 + i));
  }
  const int done = static_cast<int>(ontoMs.size());
  showSamples("onto the stall", ontoMs);
  showSamples("off it", offMs);
  showSamples("picture", pictureMs);
  showSamples("raw", rawMs);
  report({"row switch onto a stalled cover", median(ontoMs), 0, "ms", 1.0, done});
  report({"  row switch off it (next cover after 300 ms)", median(offMs), 0, "ms", 1.0, done});
  report({"  picture on show after that key", median(pictureMs), median(rawMs), "ms",
          rig.pictureLimit(), done, true});
  rig.beyondTheWait(pictureMs, rawMs);
}

}  // namespace

// slowcover and stallcover: both measured against the cover at once.
void slowCoverFigures(Bench& b) {
  CoverRig rig(b.desk, b.jpeg);
  coverAtOnceFigure(b, rig);
  if (b.wanted("slowcover")) slowCoverFigure(b, rig);
  if (b.wanted("stallcover")) stalledCoverFigure(b, rig);
}
