/*
 * Converts between calendar dates and a plain count of seconds from 1970-01-01 with no time zone,
 * and writes and reads the audit stamp. stampSeconds and minutesBefore both go through
 * localSeconds and daysFromCivil; minutesBefore comes back through civilFromSeconds, so month ends
 * and leap days fall right.
 */
#include "core/stamp/stamp_text.h"

#include <cstdio>

namespace {

// Days from 1970-01-01 to a date of the Gregorian calendar, and back (with the time of day).
long long daysFromCivil(long long y, unsigned m, unsigned d) {
  // The year is counted from March so the leap day falls last: for 1970-01-01, y becomes 1969, era
  // 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 is 719468, giving 0.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

LocalTime civilFromSeconds(long long s) {
  long long days = s / 86400, rest = s % 86400;
  // Floors the division for times before 1970: s = -1 gives days -1 and rest 86399, that is
  // 1969-12-31 23:59:59.
  if (rest < 0) rest += 86400, --days;
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  const long long year = static_cast<long long>(yoe) + era * 400 + (month <= 2);
  return {
      static_cast<int>(year),        static_cast<int>(month),          static_cast<int>(day),
      static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60)};
}

}  // namespace

Text auditStamp(const LocalTime& t) {
  char stamp[80];
  // {2019, 7, 4, 6, 7, 8} gives "2019-07-04 6:7:8".
  std::snprintf(stamp, sizeof stamp, "%d-%02d-%02d %d:%d:%d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return Text::ascii(stamp);
}

std::optional<long long> stampSeconds(const Text& stamp) {
  int y, mo, da, h, mi, s;
  char end;
  // %c fills only when text follows the seconds, making the count 7, so "2019-07-04 6:7:8x" is
  // refused; only each field's range is checked.
  if (std::sscanf(stamp.bytes().c_str(), "%d-%d-%d %d:%d:%d%c", &y, &mo, &da, &h, &mi, &s, &end) !=
          6 ||
      mo < 1 || mo > 12 || da < 1 || da > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 ||
      s > 59)
    return std::nullopt;
  return localSeconds({y, mo, da, h, mi, s});
}

long long localSeconds(const LocalTime& t) {
  return daysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) *
             86400 +
         t.hour * 3600LL + t.minute * 60LL + t.second;
}

// 2020-03-01 0:05 less 10 minutes gives 2020-02-29 23:55.
LocalTime minutesBefore(const LocalTime& t, int minutes) {
  return civilFromSeconds(localSeconds(t) - minutes * 60LL);
}

Text stampTimeSql(const Text& expression) {
  // %m, %d, %H, %i and %s of STR_TO_DATE read one or two digits: padded or not, as written.
  return Text::ascii("STR_TO_DATE(") + expression + Text::ascii(", '%Y-%m-%d %H:%i:%s')");
}
