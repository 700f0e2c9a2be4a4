#include "app/keys.h"

#include "browser/controls.h"
#include "browser/grid.h"
#include "browser/search.h"
#include "core/text/gbk.h"
#include "desk/schedule.h"
#include "editor/controls.h"
#include "editor/leave_record.h"
#include "editor/restore.h"
#include "team/claims.h"
#include "team/record_history.h"
#include "team/record_watch.h"
#include "team/same_book.h"
#include "team/team_progress.h"

namespace {

// Choosing an item of the audit-state list, as a pick from the dropped list is.
template <int Item>
void pickAuditState(Desk& d) {
  d.window.comboPickItem(kAuditStateCombo, Item);
}

// A button's key does what a click on the button does.
template <const char* const* Button>
void clickButton(Desk& d) {
  d.window.clickControl(*Button);
}

void findByIsbn(Desk& d) {
  d.window.focusControl(kIsbnFilter);
}

// The next or previous row becomes the current one, as a click on it does.
void nextRow(Desk& d) {
  const int row = d.window.gridCurrentRow(kGrid);
  if (row + 1 < d.window.gridRowCount(kGrid)) d.window.gridSetCurrentRow(kGrid, row + 1);
}
void previousRow(Desk& d) {
  const int row = d.window.gridCurrentRow(kGrid);
  if (row > 0) d.window.gridSetCurrentRow(kGrid, row - 1);
}

}  // namespace

const std::vector<ReviewKey>& reviewKeys() {
  constexpr const char* W = "MainWindow";  // keys of the whole window, whatever has the focus
  static const std::vector<ReviewKey> keys = {
      {"Ctrl+1 至 Ctrl+6",
       "选择审核状态（未审核、审核中、未通过、已审核、已失效、已修改）",
       {{W, '1', kModCtrl, pickAuditState<0>},
        {W, '2', kModCtrl, pickAuditState<1>},
        {W, '3', kModCtrl, pickAuditState<2>},
        {W, '4', kModCtrl, pickAuditState<3>},
        {W, '5', kModCtrl, pickAuditState<4>},
        {W, '6', kModCtrl, pickAuditState<5>}},
       nullptr,
       nullptr,
       "保存审核状态"},
      {"Ctrl+S",
       "修改记录",
       {{W, 'S', kModCtrl, clickButton<&kUpdateButton>}},
       kUpdateButton,
       "修改记录（Ctrl+S）",
       "保存修改"},
      {"Delete（在列表中）",
       "删除记录",
       {{kGrid, kKeyDelete, kModNone, clickButton<&kDeleteButton>}},
       kDeleteButton,
       "删除记录（在列表中按 Delete）",
       "删除记录"},
      {"Ctrl+Alt+Z",
       "恢复最近删除的记录",
       {{W, 'Z', kModCtrl | kModAlt, afterLeavingRecord<restoreRecord>}},
       nullptr,
       nullptr,
       "恢复删除的记录"},
      {"F5",
       "搜索",
       {{W, kKeyF5, kModNone, clickButton<&kSearchButton>}},
       kSearchButton,
       "搜索一下（F5）"},
      // A key of the ISBN box, not of the window: the box still gets it. Not in the F1 box,
      // which lists the window's keys.
      {"Enter（在 ISBN 搜索框中）",
       nullptr,
       {{kIsbnFilter, kKeyReturn, kAnyModifiers, afterLeavingRecord<runSearch>}},
       nullptr,
       nullptr},
      {"Ctrl+N",
       "领取下一条待审核的记录",
       {{W, 'N', kModCtrl, afterLeavingRecord<claimNextRecord>}},
       nullptr,
       nullptr,
       "领取下一条记录"},
      {"Ctrl+F", "转到 ISBN 搜索框", {{W, 'F', kModCtrl, findByIsbn}}, nullptr, nullptr},
      {"Ctrl+↓、Ctrl+↑",
       "下一条、上一条记录",
       {{W, kKeyDown, kModCtrl, nextRow}, {W, kKeyUp, kModCtrl, previousRow}},
       nullptr,
       nullptr},
      {"Alt+Home",
       "首页",
       {{W, kKeyHome, kModAlt, clickButton<&kFirstPageButton>}},
       kFirstPageButton,
       "首页（Alt+Home）"},
      {"Alt+PageUp",
       "上一页",
       {{W, kKeyPageUp, kModAlt, clickButton<&kPreviousPageButton>}},
       kPreviousPageButton,
       "上一页（Alt+PageUp）"},
      {"Alt+PageDown",
       "下一页",
       {{W, kKeyPageDown, kModAlt, clickButton<&kNextPageButton>}},
       kNextPageButton,
       "下一页（Alt+PageDown）"},
      {"Ctrl+H", "当前记录的历史", {{W, 'H', kModCtrl, showRecordHistory}}, nullptr, nullptr},
      // A key of the history box, not of the window (the box's own shortcut): listed in the F1
      // box all the same, so that the operator learns it is there.
      {"Ctrl+Z（在历史框中）", "撤销历史中选中的修改", {}, nullptr, nullptr},
      {"Ctrl+D", "同一本书的其他记录", {{W, 'D', kModCtrl, findSameBook}}, nullptr, nullptr},
      {"Ctrl+P", "团队进度", {{W, 'P', kModCtrl, showTeamProgress}}, nullptr, nullptr},
      {"F6",
       "显示当前记录的最新内容（他人修改之后；您改过的字段保留）",
       {{W, kKeyF6, kModNone, showRecordAsNow}},
       nullptr,
       nullptr},
      {"Esc", "关闭窗口", {}, nullptr, nullptr},  // the toolkit closes the window on Esc itself
      {"F1", nullptr, {{W, kKeyF1, kModNone, showKeyList}}, nullptr, nullptr},
  };
  return keys;
}

const std::vector<DeskBinding>& reviewKeyBindings() {
  static const std::vector<DeskBinding> bindings = [] {
    std::vector<DeskBinding> all;
    for (const ReviewKey& key : reviewKeys())
      for (const KeyStroke& s : key.strokes)
        all.push_back({s.control, Event::KeyDown, s.action, s.keyCode, s.modifiers, key.change});
    return all;
  }();
  return bindings;
}

void setKeyTooltips(Desk& d) {
  for (const ReviewKey& key : reviewKeys())
    if (key.button) d.window.setControlTooltip(key.button, gbk(key.tooltip));
}

Text keyListText() {
  Text text = gbk("快捷键：");
  for (const ReviewKey& key : reviewKeys())
    if (key.does) text += gbk("\n") + gbk(key.keys) + gbk("：") + gbk(key.does);
  return text;
}

void showKeyList(Desk& d) {
  d.window.messageBox(keyListText(), MbOk, gbk("快捷键"));
}
