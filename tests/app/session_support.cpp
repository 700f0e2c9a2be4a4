/*
 * Holds helpers shared by the tests: a copy of all of `book` keyed by Did, a row's fields as the
 * grid shows them, and a watchdog thread that aborts the process if an action outlasts its limit.
 */
#include "session_support.h"

#include <gtest/gtest.h>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "browser/grid.h"
#include "toolkit/toolkit.h"

Table snapshotBook() {
  Table table;
  for (auto& row : testServer().rows("SELECT * FROM book ORDER BY Did"))
    table[std::stoi(row[1].value())] = std::move(row);
  return table;
}

std::vector<Text> shownRow(const TestServer::Row& row) {
  std::vector<Text> out;
  for (const auto& field : row) out.push_back(Text::fromGbk(field.value_or("")));
  return out;
}

void withinBound(const std::string& what, std::chrono::seconds limit,
                 const std::function<void()>& action) {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(m);
    // With the predicate, wait_for returns false only when the limit passes with done still false.
    if (!cv.wait_for(lock, limit, [&] { return done; })) {
      std::fprintf(stderr, "FATAL: %s did not return within %lld s; the window hangs\n",
                   what.c_str(), static_cast<long long>(limit.count()));
      std::abort();
    }
  });
  action();
  {
    // Setting done under the mutex keeps the watchdog from missing it between its check and its
    // sleep.
    std::lock_guard<std::mutex> lock(m);
    done = true;
  }
  cv.notify_one();
  // The join must come before return, since the watchdog refers to this frame's locals.
  watchdog.join();
}
