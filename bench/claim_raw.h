#pragma once
// The raw client's claim: the statements claimNext sends, without the program.
#include <optional>
#include <string>

#include "core/text/text.h"
#include "desk/desk.h"
#include "measure.h"

// The next record below `below` (digits; empty: from the top) claimed as claimNext claims it on
// a server that holds sql/team.sql: the candidate read, then in one transaction the change's
// kind told to the triggers (which write the event), the compare-and-set, and with a `token`
// (the window's, hex) the claim's row in the claims table; without one the stamps' age says
// which records are free. nullopt when none is left; a failed statement ends the benchmark.
std::optional<Claim> rawClaimBelow(RawClient& raw, const std::string& below, const Text& stamp,
                                   const Text& stale, const Text& token);
