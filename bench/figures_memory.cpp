// The program's own memory: after start-up, and over 1,000 page actions and 1,000 row switches,
// each run a fresh program (bookaudit-bench-app).
#include <cstdio>

#include "figures.h"

// Memory of the program itself: after start-up, and over 1,000 page actions and 1,000 row
// switches (each run a fresh program).
void memoryFigure(Bench& b) {
  const int n = b.quick ? 1 : 3;
  std::vector<double> rss0, hwm0, growFirst, grow1, grow2, heap0, heapGrow;
  std::vector<std::string> args = {BENCH_APP, "memory"};
  if (!b.pixmapCache.empty()) args.insert(args.end(), {"--pixmap-cache-kib", b.pixmapCache});
  for (int i = 0; i < n; ++i) {
    const auto f = fields(runChild(args));
    if (!f.count("rss2") || f.at("rows") != 100) fail("bookaudit-bench-app memory failed");
    rss0.push_back(f.at("rss0") / 1024);
    hwm0.push_back(f.at("hwm0") / 1024);
    heap0.push_back(f.at("heap0") / 1048576);
    growFirst.push_back((f.at("rss_first10") - f.at("rss0")) / 1024);
    grow1.push_back((f.at("rss1") - f.at("rss0")) / 1024);
    grow2.push_back((f.at("rss2") - f.at("rss1")) / 1024);
    heapGrow.push_back((f.at("heap2") - f.at("heap0")) / 1048576);
  }
  report({"resident memory after start-up", median(rss0), 0, "MiB", 0, n});
  report({"  peak during start-up", median(hwm0), 0, "MiB", 0, n});
  report({"  heap in use after start-up", median(heap0), 0, "MiB", 0, n});
  report({"growth over 1,000 page actions", median(grow1), 0, "MiB", 0, n});
  report({"  of which over the first 10", median(growFirst), 0, "MiB", 0, n});
  report({"growth over 1,000 row switches", median(grow2), 0, "MiB", 0, n});
  std::vector<double> total;
  for (size_t i = 0; i < grow1.size(); ++i) total.push_back(grow1[i] + grow2[i]);
  report({"growth over the 2,000 actions", median(total), 0, "MiB", 1.0, n});
  report({"  heap growth over the 2,000 actions", median(heapGrow), 0, "MiB", 0, n});
  if (b.probeMiB == 0) {
    const auto f = fields(runChild({BENCH_RAWSTART, b.search.bytes()}));
    b.probeMiB = f.count("probe_heap") ? f.at("probe_heap") / 1048576 : 0;
  }
  // Held to the end, the probe's rows would stay in the heap after start-up.
  const bool released = median(heap0) < b.probeMiB;
  allMet = allMet && released;
  std::printf("  %-46s %9.2f MiB %13s %6s  %-9s %s\n", "start-up probe's rows (raw client holds)",
              b.probeMiB, "", "", "released", released ? "met" : "MISSED");
}
