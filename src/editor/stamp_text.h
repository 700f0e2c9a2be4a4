#pragma once
// The audit stamp's text, shared by the stamp, the claims and the journal's names, apart from
// the actions, so that any file of the room may write one without calling them.
#include "core/text/text.h"
#include "toolkit/clock.h"

// The audit stamp: year-MM-DD H:M:S (month and day two digits, the rest without padding).
Text auditStamp(const LocalTime& t);
