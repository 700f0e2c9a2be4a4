/*
 * Turns the desk's progress state into what the progress window shows, and keeps it current
 * through one background question at a time. ask gives up any question still on its way, then
 * starts readProgress on another connection; answered stores the figures or the failure and
 * redraws the window. viewOf is drawn again after each change of d.progress, so the status line
 * always reflects last, asOf, failed and asking as they stand.
 */
#include "team/team_progress.h"

#include <cstdio>
#include <string>

#include "core/text/gbk.h"
#include "desk/questions.h"
#include "desk/schedule.h"

namespace {

Text number(std::uint64_t n) {
  return Text::ascii(std::to_string(n));
}

Text timeText(const LocalTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return Text::ascii(text);
}

// "4 分 05 秒", "38 秒" under a minute, "1 小时 02 分" from an hour on.
Text duration(double seconds) {
  // Rounds to the nearest whole second: 59.6 s becomes 60 and shows as "1 分 00 秒".
  const auto s = static_cast<std::uint64_t>(seconds + 0.5);
  const auto two = [](std::uint64_t n) {
    char text[24];
    std::snprintf(text, sizeof text, "%02llu", static_cast<unsigned long long>(n));
    return Text::ascii(text);
  };
  // From an hour on, seconds are dropped: 3725 s gives 1 hour, 125 s left, 2 minutes, so "1 小时 02
  // 分".
  if (s >= 3600) return number(s / 3600) + gbk(" 小时 ") + two(s % 3600 / 60) + gbk(" 分");
  if (s >= 60) return number(s / 60) + gbk(" 分 ") + two(s % 60) + gbk(" 秒");
  return number(s) + gbk(" 秒");
}

// "已审核 3、未通过 1"; "0" for none.
Text stampsText(const std::vector<StateCount>& stamps) {
  if (stamps.empty()) return Text::ascii("0");
  Text text;
  for (std::size_t i = 0; i < stamps.size(); ++i) {
    if (i > 0) text += gbk("、");
    text += stateLabel(stamps[i].state) + Text::ascii(" ") + number(stamps[i].count);
  }
  return text;
}

// What the window shows of what the desk knows: the figures last read (none yet), when,
// whether the last reading failed, and whether one is on its way.
ProgressView viewOf(const Desk& d) {
  const Progress& p = d.progress;
  ProgressView v;
  // A failed reading keeps last and asOf, so the status shows the older time followed by the
  // failure.
  v.status = p.last ? gbk("截至 ") + timeText(p.asOf) : gbk("尚未读取");
  if (p.failed != 0) v.status += gbk("；读取失败（") + p.failedWhy + gbk("）");
  if (p.asking) v.status += gbk("；正在读取最新数字…");
  v.columns = {gbk("操作员（今日）"), gbk("领取"), gbk("保存"),
               gbk("审核（按状态）"), gbk("删除"), gbk("领取到审核（中位数）")};
  if (!p.last) {
    v.chartTitle = gbk("各审核状态的记录数");
    return v;
  }
  std::uint64_t total = 0;
  for (const StateCount& s : p.last->states) {
    v.bars.push_back({stateLabel(s.state), s.count});
    total += s.count;
  }
  v.chartTitle = gbk("各审核状态的记录数（共 ") + number(total) + gbk(" 条）");
  // Team features off: the operator table shrinks to one column holding the reason.
  if (!p.last->team) {
    v.columns = {gbk("今日各操作员")};
    Text why = gbk("团队功能未开启");
    if (!d.team.whyOff.empty()) why += gbk("：") + d.team.whyOff;
    v.rows.push_back({why});
    return v;
  }
  if (p.last->operators.empty()) v.rows.push_back({gbk("（今天还没有人领取、保存、审核或删除）")});
  for (const OperatorDay& o : p.last->operators)
    v.rows.push_back({o.account, number(o.claims), number(o.saves), stampsText(o.stamps),
                      number(o.deletes),
                      o.medianClaimToStamp ? duration(*o.medianClaimToStamp) : gbk("—")});
  return v;
}

void answered(Desk& d, ProgressFigures figures) {
  Progress& p = d.progress;
  // Cleared first, so the view drawn below no longer says a reading is on its way.
  p.asking.reset();
  if (figures.read) {
    p.last = std::move(figures);
    p.asOf = d.window.localNow();
    p.failed = 0;
  } else {
    p.failed = figures.error;
    p.failedWhy = figures.why;
  }
  d.window.updateProgressWindow(viewOf(d));
}

void giveUp(Desk& d) {
  if (d.progress.asking) cancelQuestion(d, *d.progress.asking, true);
  d.progress.asking.reset();
}

// Asks afresh: a question still on its way is given up first.
void ask(Desk& d) {
  giveUp(d);
  const bool team = d.team.on;
  // The team flag is copied now, so the background read uses the state at the time of asking.
  d.progress.asking = askInBackground(
      d, [team](Database& db, int connection) { return readProgress(db, connection, team); },
      [&d](ProgressFigures figures) { answered(d, std::move(figures)); });
}

}  // namespace

void showTeamProgress(Desk& d) {
  ask(d);
  d.window.showProgressWindow(
      viewOf(d),
      [&d] {
        // Redrawn at once so the window shows the new question on its way before it answers.
        ask(d);
        d.window.updateProgressWindow(viewOf(d));
      },
      [&d] { giveUp(d); });
}
