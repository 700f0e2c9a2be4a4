#include "app/keys.h"

#include "browser/controls.h"
#include "browser/grid.h"
#include "editor/controls.h"
#include "editor/restore.h"
#include "platform/gbk.h"

namespace {

// The platform's virtual-key codes and modifier states of the keys below.
constexpr int kCtrl = 1, kAlt = 4;
constexpr int kKeyDelete = 0x2E, kKeyHome = 0x24, kKeyPageUp = 0x21, kKeyPageDown = 0x22,
              kKeyUp = 0x26, kKeyDown = 0x28, kKeyF1 = 0x70, kKeyF5 = 0x74;

// Choosing an item of the audit-state list, as a pick from the dropped list is.
template <int Item>
void pickAuditState() {
  comboPickItem(kAuditStateCombo, Item);
}

// A button's key does what a click on the button does.
template <const char* const* Button>
void clickButton() {
  clickControl(*Button);
}

void findByIsbn() {
  focusControl(kIsbnFilter);
}

// The next or previous row becomes the current one, as a click on it does.
void nextRow() {
  const int row = gridCurrentRow(kGrid);
  if (row + 1 < gridRowCount(kGrid)) gridSetCurrentRow(kGrid, row + 1);
}
void previousRow() {
  const int row = gridCurrentRow(kGrid);
  if (row > 0) gridSetCurrentRow(kGrid, row - 1);
}

}  // namespace

const std::vector<Binding>& reviewKeyBindings() {
  static const std::vector<Binding> keys = {
      {"MainWindow", Event::KeyDown, pickAuditState<0>, '1', kCtrl},
      {"MainWindow", Event::KeyDown, pickAuditState<1>, '2', kCtrl},
      {"MainWindow", Event::KeyDown, pickAuditState<2>, '3', kCtrl},
      {"MainWindow", Event::KeyDown, pickAuditState<3>, '4', kCtrl},
      {"MainWindow", Event::KeyDown, pickAuditState<4>, '5', kCtrl},
      {"MainWindow", Event::KeyDown, pickAuditState<5>, '6', kCtrl},
      {"MainWindow", Event::KeyDown, clickButton<&kUpdateButton>, 'S', kCtrl},
      {kGrid, Event::KeyDown, clickButton<&kDeleteButton>, kKeyDelete, 0},
      {"MainWindow", Event::KeyDown, restoreRecord, 'Z', kCtrl | kAlt},
      {"MainWindow", Event::KeyDown, clickButton<&kSearchButton>, kKeyF5, 0},
      {"MainWindow", Event::KeyDown, findByIsbn, 'F', kCtrl},
      {"MainWindow", Event::KeyDown, nextRow, kKeyDown, kCtrl},
      {"MainWindow", Event::KeyDown, previousRow, kKeyUp, kCtrl},
      {"MainWindow", Event::KeyDown, clickButton<&kFirstPageButton>, kKeyHome, kAlt},
      {"MainWindow", Event::KeyDown, clickButton<&kPreviousPageButton>, kKeyPageUp, kAlt},
      {"MainWindow", Event::KeyDown, clickButton<&kNextPageButton>, kKeyPageDown, kAlt},
      {"MainWindow", Event::KeyDown, showKeyList, kKeyF1, 0},
  };
  return keys;
}

void setKeyTooltips() {
  static const struct {
    const char* control;
    const char* tip;
  } tips[] = {
      {kSearchButton, "搜索一下（F5）"},
      {kUpdateButton, "修改记录（Ctrl+S）"},
      {kDeleteButton, "删除记录（在列表中按 Delete）"},
      {kFirstPageButton, "首页（Alt+Home）"},
      {kPreviousPageButton, "上一页（Alt+PageUp）"},
      {kNextPageButton, "下一页（Alt+PageDown）"},
  };
  for (const auto& t : tips) setControlTooltip(t.control, gbk(t.tip));
}

void showKeyList() {
  messageBox(
      gbk("快捷键：\n"
          "Ctrl+1 至 Ctrl+6：选择审核状态（未审核、审核中、未通过、已审核、已失效、已修改）\n"
          "Ctrl+S：修改记录\n"
          "Delete（在列表中）：删除记录\n"
          "Ctrl+Alt+Z：恢复最近删除的记录\n"
          "F5：搜索\n"
          "Ctrl+F：转到 ISBN 搜索框\n"
          "Ctrl+↓、Ctrl+↑：下一条、上一条记录\n"
          "Alt+Home：首页\n"
          "Alt+PageUp：上一页\n"
          "Alt+PageDown：下一页\n"
          "Esc：关闭窗口"),
      MbOk, gbk("快捷键"));
}
