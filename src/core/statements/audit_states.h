#pragma once
#include <vector>

#include "core/text/gbk.h"
#include "core/text/text.h"

// The audit states an operator picks (组合框3, Ctrl+1 to Ctrl+6), in the list's order; the
// column `Auditing` holds one of them, or whatever else another program wrote.
inline const std::vector<Text>& auditStates() {
  static const std::vector<Text> states = {gbk("未审核"), gbk("审核中"), gbk("未通过"),
                                           gbk("已审核"), gbk("已失效"), gbk("已修改")};
  return states;
}

// The state of a record under review: what a claim stamps.
inline Text underReview() {
  return auditStates()[1];
}

// A Did as the program keys a statement by it: one or more digits, nothing else.
inline bool allDigits(const Text& t) {
  return !t.empty() && t.bytes().find_first_not_of("0123456789") == std::string::npos;
}
