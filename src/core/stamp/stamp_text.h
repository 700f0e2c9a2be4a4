#pragma once
// The audit stamp's text form, in one place: what writes it (the stamp, the claims, the
// journal's names), what reads it back as a time (a claim's age), and the SQL that reads it on
// the server. The form is year-MM-DD H:M:S: month and day two digits, the rest without padding
// ("2019-07-04 6:7:8"), in the machine's local time, as the stamps have always been written.
#include <optional>

#include "core/text/text.h"

// A local date and time, as the machine's clock gives it (Window::localNow).
struct LocalTime {
  int year, month, day, hour, minute, second;
};

// The stamp of `t`.
Text auditStamp(const LocalTime& t);
// A stamp read as a time, in seconds of its own count (only compared); nullopt when the text is
// no such time. Unpadded fields read too, as older stamps may have them.
std::optional<long long> stampSeconds(const Text& stamp);
long long localSeconds(const LocalTime& t);
// The time `minutes` before `t`, calendar and all, free of the machine's time zone.
LocalTime minutesBefore(const LocalTime& t, int minutes);
// The server's reading of a stamp held in the SQL `expression` (a column or a quoted text), as
// a DATETIME to compare; NULL for text that is no stamp.
Text stampTimeSql(const Text& expression);
