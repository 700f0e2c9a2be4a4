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
