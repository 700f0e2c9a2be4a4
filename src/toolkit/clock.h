#pragma once

// A local date and time, as the machine's clock (Window::localNow) gives it.
struct LocalTime {
  int year, month, day, hour, minute, second;
};
