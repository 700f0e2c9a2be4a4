/*
 * Gives Window the local date and time, from a test's clock seam when one is set, otherwise from
 * the machine's clock through localtime_r.
 */
#include <ctime>

#include "toolkit/toolkit.h"
#include "toolkit/toolkit_internal.h"

using namespace toolkit_internal;

void Window::setClockSeam(std::function<LocalTime()> seam) {
  win->clockSeam = std::move(seam);
}

LocalTime Window::localNow() {
  if (win->clockSeam) return win->clockSeam();
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}
