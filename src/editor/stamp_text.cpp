/*
 * Formats a local time as the audit stamp text.
 */
#include "editor/stamp_text.h"

#include <cstdio>

// For example, month 3, day 7 and 9:05:00 give "-03-07 9:5:0" after the year.
Text auditStamp(const LocalTime& t) {
  char stamp[80];
  std::snprintf(stamp, sizeof stamp, "%d-%02d-%02d %d:%d:%d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return Text::ascii(stamp);
}
