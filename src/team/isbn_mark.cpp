/*
 * Turns an ISBN check into a tooltip reason and marks the ISBN box faulty or not by it; an empty
 * box gets neither mark nor reason.
 */
#include "team/isbn_mark.h"

#include <string>

#include "core/text/gbk.h"
#include "editor/controls.h"

Text isbnFaultText(const IsbnCheck& check) {
  switch (check.fault) {
    case IsbnFault::None:
    case IsbnFault::Empty:
      return Text();
    case IsbnFault::NotADigit:
      return gbk("ISBN 第 " + std::to_string(check.place) + " 位不是数字");
    case IsbnFault::WrongLength:
      // The count is of check.compact, not of the box's raw text.
      return gbk("ISBN 位数错误：应为 10 位或 13 位，现为 " + std::to_string(check.compact.size()) +
                 " 位");
    case IsbnFault::XOutOfPlace:
      return gbk("ISBN 中的 X 只能是 10 位 ISBN 的最后一位");
    case IsbnFault::NotBookPrefix:
      return gbk("13 位 ISBN 应以 978 或 979 开头");
    case IsbnFault::WrongCheckDigit:
      return gbk(std::string("ISBN 校验位错误：应为 ") + check.expected);
  }
  return Text();
}

void markIsbn(Desk& d) {
  const IsbnCheck check = checkIsbn(d.window.controlText(kIsbnBox));
  // Empty is not valid, yet leaves the box unmarked.
  const bool faulty = !check.valid() && check.fault != IsbnFault::Empty;
  d.window.setControlFaulty(kIsbnBox, faulty);
  d.window.setControlTooltip(kIsbnBox, isbnFaultText(check));
}
