#pragma once
// The threads of the test process, by the names they give themselves, seen from /proc.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

// How many threads of this process are named `wanted` now.
inline int threadsNamed(const std::string& wanted) {
  int n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name == wanted) ++n;
  }
  return n;
}

// Whether no thread named `wanted` is left once the ones joined have left /proc. The kernel
// wakes a joining thread (the exiting thread's cleared thread id) before it takes the exited
// thread's entry away, so a count right after a join may still see it: this waits up to 2 s for
// the entries to go. A thread that was not joined stays.
inline bool threadsGone(const std::string& wanted) {
  for (int tries = 0; tries < 200; ++tries) {
    if (threadsNamed(wanted) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}
