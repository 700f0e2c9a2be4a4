// The program against the plain Connector/C, libcurl and libjpeg client: start-up, search,
// deep page, row switch and cover, the two taking turns.
#include <unistd.h>
#include <QTest>
#include <QWidget>

#include "browser/grid.h"
#include "browser/paging.h"
#include "browser/search.h"
#include "cover_raw.h"
#include "editor/cover.h"
#include "figures.h"
#include "toolkit/toolkit.h"

// Start-up: process start to window shown, against process start to the last field read.
void startupFigure(Bench& b) {
  double probeHeap = 0;
  auto appRun = [] {
    const int64_t t0 = monotonicNs();
    const auto f = fields(runChild({BENCH_APP, "startup"}));
    if (!f.count("shown")) fail("bookaudit-bench-app startup failed");
    return (f.at("shown") - double(t0)) / 1e6;
  };
  auto rawRun = [&] {
    const int64_t t0 = monotonicNs();
    const auto f = fields(runChild({BENCH_RAWSTART, b.search.bytes()}));
    if (!f.count("done") || f.at("rows") != 100) fail("bookaudit-bench-rawstart failed");
    probeHeap = f.at("probe_heap");
    return (f.at("done") - double(t0)) / 1e6;
  };
  reportPairs("start-up, 1,000,000 records", kStartupRuns, 1, 1.3, b, appRun, rawRun);
  b.probeMiB = probeHeap / 1048576.0;
}

// runSearch end to end: statement, grid fill of 100 rows, detail view (no cover).
void searchFigure(Bench& b) {
  reportPairs(
      "runSearch (100 rows, detail view, no cover)", kSearchRuns, 5, 1.2, b,
      [&b] { return programSearch(b.desk); },
      [&] { return rawPage(b.raw, b.search.bytes(), "the raw search failed"); });
}

// The next-page action deep in the table: from page 4,999 to page 5,000.
void deepPageFigure(Bench& b) {
  reportPairs(
      "next page to page 5,000", kDeepRuns, 1, 1.2, b, [&b] { return programDeepPage(b.desk); },
      [&] { return rawPage(b.raw, b.deepPage.bytes(), "the raw deep page failed"); });
}

// A row switch: an arrow key in the grid, which shows the next record (no cover).
void rowSwitchFigure(Bench& b) {
  Desk& desk = b.desk;
  const int n = b.count(kSwitchRuns);
  runSearch(desk);
  settle();
  auto* grid = static_cast<QWidget*>(desk.window.controlWidget(kGrid));
  grid->setFocus();
  std::vector<double> ms;
  for (int i = 0; i < n + 20; ++i) {
    const Qt::Key k = (i / 99) % 2 ? Qt::Key_Up : Qt::Key_Down;
    const int before = desk.window.gridCurrentRow(kGrid);
    rest();
    if (b.keyPauseMs > 0) usleep(static_cast<useconds_t>(b.keyPauseMs) * 1000);
    const auto t0 = std::chrono::steady_clock::now();
    QTest::keyClick(grid, k);
    const double dt = msSince(t0);
    if (desk.window.gridCurrentRow(kGrid) == before) fail("the arrow key moved no row");
    if (i >= 20) ms.push_back(dt);  // the first 20 warm up
  }
  showSamples("bookaudit", ms);
  report({"row switch (arrow key, detail view, no cover)", median(ms), 0, "ms", 1.0, n});
}

// fetchCoverPicture of a 600 x 800 JPEG, against a libcurl fetch and libjpeg decode.
void coverFigure(Bench& b) {
  Desk& desk = b.desk;
  RawFetcher fetcher;
  // Start-up named the configured cover host; the covers here come from the bench's server.
  const std::size_t host = b.coverUrl.find("://") + 3;
  setCoverHost(desk, Text::fromGbk(b.coverUrl.substr(host, b.coverUrl.find('/', host) - host)));
  auto appRun = [&] {
    const auto t0 = std::chrono::steady_clock::now();
    fetchCoverPicture(desk, Text::fromGbk(b.coverUrl));
    // There on return while the fetch is synchronous; otherwise once it has arrived.
    if (!waitForPicture(desk, t0 + std::chrono::seconds(10)))
      fail("fetchCoverPicture showed no picture");
    return msSince(t0);
  };
  auto rawRun = [&] {
    const auto t0 = std::chrono::steady_clock::now();
    const DecodedPicture picture = decodeJpeg(fetcher.get(b.coverUrl));
    const double ms = msSince(t0);
    if (picture.width != 600 || picture.height != 800) fail("the raw cover fetch failed");
    return ms;
  };
  reportPairs("fetchCoverPicture, 600x800 JPEG (" + std::to_string(b.jpeg.size() / 1024) + " KiB)",
              kCoverRuns, 3, 1.3, b, appRun, rawRun);
}
