#pragma once
// The raw client's claim: the statements claimNext sends, without the program.
#include <optional>
#include <string>

#include "core/text/text.h"
#include "desk/desk.h"
#include "measure.h"

// The next record below `below` (digits; empty: from the top) claimed as claimNext claims it:
// the candidate read, the compare-and-set and its event in one transaction. nullopt when none
// is left; a failed statement ends the benchmark.
std::optional<Claim> rawClaimBelow(RawClient& raw, const std::string& below, const Text& stamp,
                                   const Text& stale);
