#include "app/window_definition.h"

#include "app/keys.h"
#include "app/startup.h"
#include "browser/controls.h"
#include "browser/listing_run.h"
#include "browser/paging.h"
#include "browser/search.h"
#include "core/statements/audit_states.h"
#include "core/statements/change_statements.h"
#include "core/statements/classification.h"
#include "core/text/gbk.h"
#include "desk/schedule.h"
#include "editor/audit_stamp.h"
#include "editor/baseline.h"
#include "editor/controls.h"
#include "editor/cover.h"
#include "editor/delete_record.h"
#include "editor/detail.h"
#include "editor/leave_record.h"
#include "editor/subclasses.h"
#include "editor/update_record.h"
#include "team/claims.h"
#include "team/isbn_mark.h"
#include "team/record_watch.h"

namespace {

const std::vector<Text>* auditStateItems() {
  return &auditStates();
}

const std::vector<Text>* mainClasses() {
  static const std::vector<Text> items = [] {
    std::vector<Text> names;
    for (const auto& entry : classificationTable()) names.push_back(entry.mainClass);
    return names;
  }();
  return &items;
}

// The text-changed handler of 编辑框2 and 编辑框14: bound, and does nothing. 编辑框6's marks a
// wrong ISBN.
void doNothing(Desk&) {}

constexpr auto Edit = ControlKind::EditBox;
constexpr auto Label = ControlKind::Label;
constexpr auto Button = ControlKind::Button;
constexpr auto Combo = ControlKind::ComboBox;

}  // namespace

const std::vector<ControlDef>& mainWindowControls() {
  // kind, name, left, top, width, height, initial content, style, list
  static const std::vector<ControlDef> controls = {
      {Edit, kDidFilter, 560, 6, 88, 32, "", StyleNone, nullptr},
      {Label, "标签21", 824, 0, 24, 24, "Did", Hidden, nullptr},
      {Label, "标签20", 8, 10, 40, 24, "状态", BlueText | BoldFont, nullptr},
      {Label, "标签12", 529, 8, 18, 24, "ID", BlueText | BoldFont, nullptr},
      {ControlKind::Hyperlink, kDownloadLink, 302, 243, 226, 20, "", StyleNone, nullptr},
      {ControlKind::PictureBox, kCoverPicture, 3, 48, 168, 232, "", StyleNone, nullptr},
      {Edit, kAuditDateBox, 668, 40, 76, 20, "", Hidden, nullptr},
      {Label, "标签19", 608, 40, 64, 24, "审核时间", Hidden, nullptr},
      {Button, kDeleteButton, 441, 335, 80, 32, "删除记录", StyleNone, nullptr},
      {Combo, kAuditStateFilter, 52, 15, 76, 20, "未审核", StyleNone, auditStateItems},
      {Label, "标签16", 182, 316, 56, 24, "审核状态", RedText, nullptr},
      {Combo, kAuditStateCombo, 235, 318, 85, 20, "", StyleNone, auditStateItems},
      {Button, kFirstPageButton, 64, 343, 50, 24, "首页", StyleNone, nullptr},
      {Button, kPreviousPageButton, 121, 343, 50, 24, "上一页", StyleNone, nullptr},
      {Button, kNextPageButton, 178, 343, 50, 24, "下一页", StyleNone, nullptr},
      {Button, kLastPageButton, 237, 343, 50, 24, "尾页", Hidden, nullptr},
      {Label, "标签18", 4, 291, 56, 24, "图书分类：", StyleNone, nullptr},
      {Combo, kMainClassCombo, 68, 293, 225, 20, "=====请选择=====", FirstItemCurrent, mainClasses},
      {Combo, kSubclassCombo, 307, 292, 225, 20, "=====请选择=====", StyleNone, nullptr},
      {Label, "标签14", 178, 46, 48, 24, "上传者QQ", StyleNone, nullptr},
      {Edit, kQqBox, 238, 46, 290, 20, "", StyleNone, nullptr},
      {Label, "标签13", 178, 119, 48, 24, "译者", StyleNone, nullptr},
      {Edit, kTranslatorBox, 238, 121, 290, 20, "", StyleNone, nullptr},
      {Label, "标签11", 154, 10, 41, 24, "ISBN", BlueText | BoldFont, nullptr},
      {Edit, kDidBox, 848, 6, 40, 18, "", Hidden, nullptr},
      {Button, kUpdateButton, 360, 335, 80, 32, "修改记录", StyleNone, nullptr},
      {Edit, kCoverAddressBox, 240, 266, 290, 20, "", StyleNone, nullptr},
      {Label, "标签10", 176, 264, 56, 24, "封面地址", StyleNone, nullptr},
      {Label, "标签9", 178, 237, 48, 24, "提取密码", StyleNone, nullptr},
      {Label, "标签8", 178, 214, 48, 24, "下载地址", StyleNone, nullptr},
      {Label, "标签6", 536, 44, 56, 24, "内容简介", StyleNone, nullptr},
      {Label, "标签5", 178, 167, 48, 24, "出版社", StyleNone, nullptr},
      {Label, "标签4", 178, 190, 48, 24, "ISBN", StyleNone, nullptr},
      {Label, "标签3", 178, 141, 48, 24, "出版日期", StyleNone, nullptr},
      {Label, "标签2", 178, 94, 48, 24, "作者", StyleNone, nullptr},
      {Label, "标签1", 178, 73, 48, 24, "书名", StyleNone, nullptr},
      {Edit, kPasswordBox, 238, 239, 58, 20, "", StyleNone, nullptr},
      {Edit, kDownloadBox, 238, 217, 290, 20, "", StyleNone, nullptr},
      {Edit, kIntroductionBox, 536, 72, 352, 304, "", MultiLine, nullptr},
      {Edit, kIsbnBox, 238, 193, 290, 20, "", DigitsAndHyphen, nullptr},
      {Edit, kPublisherBox, 238, 169, 290, 20, "", StyleNone, nullptr},
      {Edit, kPublishTimeBox, 238, 145, 290, 20, "", StyleNone, nullptr},
      {Edit, kAuthorBox, 238, 97, 290, 20, "", StyleNone, nullptr},
      {Edit, kBookNameBox, 238, 73, 290, 20, "", StyleNone, nullptr},
      // Between the detail view's buttons and the grid, left of the introduction (which reaches
      // down to 376), shown only while another window's change of the shown record is told.
      {ControlKind::Hyperlink, kChangeBar, 4, 367, 528, 17, "", Hidden | Elided, nullptr},
      {ControlKind::Grid, kGrid, -3, 384, 896, 280, "", StyleNone, nullptr},
      {Edit, kIsbnFilter, 202, 6, 262, 32, "", StyleNone, nullptr},
      {Button, kSearchButton, 709, 4, 85, 35, "搜索一下", StyleNone, nullptr},
  };
  return controls;
}

const std::vector<DeskBinding>& mainWindowBindings() {
  static const std::vector<DeskBinding> bindings = {
      {"MainWindow", Event::Created, connectAndSearch},
      {kSearchButton, Event::Clicked, afterLeavingRecord<runSearch>},
      {kFirstPageButton, Event::Clicked, afterLeavingRecord<showFirstPage>},
      {kPreviousPageButton, Event::Clicked, afterLeavingRecord<showPreviousPage>},
      {kNextPageButton, Event::Clicked, afterLeavingRecord<showNextPage>},
      {kGrid, Event::FocusedRowChanged, showFocusedRow},
      {kCoverAddressBox, Event::TextChanged, deriveCoverAddress},
      {kDownloadLink, Event::LeftButtonPressed, openDownloadLink},
      {kChangeBar, Event::LeftButtonPressed, showRecordAsNow},
      {kUpdateButton, Event::Clicked, updateRecord, kAnyKey, kAnyModifiers, "保存修改"},
      {kAuditStateCombo, Event::ItemPicked, stampAudit, kAnyKey, kAnyModifiers, "保存审核状态"},
      {kDeleteButton, Event::Clicked, deleteRecord, kAnyKey, kAnyModifiers, "删除记录"},
      {kMainClassCombo, Event::ItemPicked, fillSubclassList},
      {kBookNameBox, Event::TextChanged, doNothing},
      {kIsbnBox, Event::TextChanged, markIsbn},
      {kQqBox, Event::TextChanged, doNothing},
  };
  static const std::vector<DeskBinding> withKeys = [] {
    std::vector<DeskBinding> all = bindings;
    const auto& keys = reviewKeyBindings();
    all.insert(all.end(), keys.begin(), keys.end());
    return all;
  }();
  return withKeys;
}

namespace {

// How long a close waits for the action's call to the server before it cancels it.
constexpr int kCloseWaitMs = 5000;

void closeAfterAction(Desk& d) {
  if (std::exchange(d.calls.closeAfter, true)) return;
  d.window.runAfter(kCloseWaitMs, [&d] {
    if (d.calls.closeAfter) cancelCallByOperator(d);
  });
}

}  // namespace

void createMainWindow(Desk& d) {
  d.window.createWindow(mainWindowControls(), bindToDesk(d, mainWindowBindings()));
  installServerRoute(d);
  setKeyTooltips(d);
  // Edits are marked as they are typed, and none is lost by closing the window.
  d.window.setEditWatch([&d] { markEditedFields(d); });
  // Once the operator may leave, the claims this window did not finish go back to the queue.
  d.window.setCloseGuard([&d] {
    // An action that waits for the server is let finish first: the window closes once it is
    // over, and gives its call a bound before it is cancelled.
    if (d.calls.depth > 0) {
      closeAfterAction(d);
      return false;
    }
    // The close's own calls (a save asked for, the releases) let the window answer: a close
    // asked meanwhile is the same close.
    if (d.calls.closing) return false;
    d.calls.closing = true;
    // A listing is given up, not waited for: ended on the server, its worker's task over
    // before the connection is used again.
    if (cancelListingByOperator(d, true))
      d.window.processEventsUntil([&d] { return !d.listingRun.running; });
    const bool leaving = leaveRecord(d);
    if (leaving) {
      cancelQuestions(d);
      releaseClaims(d);
    }
    d.calls.closing = false;
    return leaving;
  });
}

void watchEndSignals(Desk& d) {
  d.window.setEndSignalAction([&d] {
    // The program ends inside an action that waits for the server: its call is ended and its
    // transaction rolled back before the claims go back, so they are not inside it. A call of
    // the close (a release) is let end.
    const bool waiting = callOut(d);
    const bool inAction = waiting && d.calls.depth > 0;
    if (inAction) cancelCallByOperator(d);
    waitForCall(d);
    if (inAction) dbExecute(d.db, d.DbHandle, rollbackStatement());
    if (cancelListingByOperator(d, true))
      d.window.processEventsUntil([&d] { return !d.listingRun.running; });
    cancelQuestions(d);
    releaseClaims(d);
    // The code below would go on: the program ends here.
    return waiting;
  });
}
