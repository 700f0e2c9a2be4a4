// The audit stamp's text form: written from a time, read back as one, and the time a claim
// time before, calendar and all. Pure: no window and no server.
#include <gtest/gtest.h>

#include "core/stamp/stamp_text.h"
#include "support/gbk_bytes.h"

namespace {

// The claim time is the stamp's text form of now less the claim minutes, calendar and all; a
// stamp reads back as the same time, and text that is no such time as none.
TEST(StampText, MinutesBackAcrossDaysMonthsAndYearsAndReadBack) {
  struct Case {
    LocalTime now;
    int minutes;
    const char* before;
  } cases[] = {
      {{2026, 1, 1, 0, 5, 0}, 30, "2025-12-31 23:35:0"},
      {{2028, 3, 1, 0, 0, 0}, 1, "2028-02-29 23:59:0"},
      {{2026, 3, 1, 0, 0, 0}, 1, "2026-02-28 23:59:0"},
      {{2026, 7, 4, 6, 7, 8}, 0, "2026-07-04 6:7:8"},
      {{2026, 7, 4, 6, 7, 8}, 60 * 24 * 365, "2025-07-04 6:7:8"},
  };
  for (const Case& c : cases) {
    const Text before = auditStamp(minutesBefore(c.now, c.minutes));
    EXPECT_EQ(before, Text::ascii(c.before)) << c.before;
    EXPECT_EQ(stampSeconds(before), localSeconds(c.now) - c.minutes * 60LL) << c.before;
  }
  // The last is 审核 in GBK.
  for (const Text& notATime : {""_gbk, "2026-13-01 0:0:0"_gbk, "2026-1-1"_gbk,
                               "2026-1-1 1:2:3x"_gbk, "\xC9\xF3\xBA\xCB"_gbk})
    EXPECT_FALSE(stampSeconds(notATime)) << notATime.bytes();
}

}  // namespace
