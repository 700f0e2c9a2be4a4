#include "app/startup.h"

#include <cstdio>
#include <string>

#include "app/settings.h"
#include "browser/paging.h"
#include "browser/search.h"
#include "core/db/option_files.h"
#include "core/team/team_settings.h"
#include "core/team/team_statements.h"
#include "core/text/gbk.h"
#include "editor/cover.h"
#include "toolkit/toolkit.h"

namespace {

// What each kind of failed connection means to the operator, shown under "连接数据库失败".
struct FailureReason {
  DbFailure kind;
  const char* text;  // UTF-8
};
constexpr FailureReason kFailureReasons[] = {
    {DbFailure::Account, "账号或密码错误"},
    {DbFailure::UnknownDatabase, "数据库不存在，或该账号无权使用它"},
    {DbFailure::Unreachable, "无法连接到数据库服务器（主机名、端口或网络有误，或服务器未运行）"},
    {DbFailure::CertificateRefused, "服务器证书未通过验证，连接被拒绝"},
    {DbFailure::TlsNotOffered, "要求加密连接（TLS），但服务器不提供"},
    {DbFailure::TableCharset, "book 表的字符集不受支持，本程序只处理 GBK 编码的表"},
    {DbFailure::NodeNotReady, "数据库集群节点不在主组件中，暂不能使用"},
    {DbFailure::BadOption, "选项文件中的值无法识别"},
    {DbFailure::AuthRefused, "服务器要求的登录方式会让密码以明文或未经验证的方式发出，已拒绝"},
    {DbFailure::Other, "其他错误"},
};

// The reason line of a failed connection, in UTF-8: the reason, then the error number, the
// table's character set for a table the program cannot handle, or the option, its file and
// its value for an option the program cannot read.
std::string failureLine(const DbConnectError& e) {
  std::string reason = "其他错误";
  for (const FailureReason& r : kFailureReasons)
    if (r.kind == e.kind) reason = r.text;
  if (e.kind == DbFailure::TableCharset)
    return "原因：" + reason + "（该表的字符集：" + e.message + "）";
  if (e.kind == DbFailure::BadOption)
    return "原因：" + reason + "（选项 " + e.option + "，文件 " +
           (e.file.empty() ? std::string("程序内置设定") : e.file) + "，值 “" + e.value + "”）";
  return "原因：" + reason + "（错误号 " + std::to_string(e.code) + "）";
}

// Settings of the program's own in the option files, over the compiled-in ones.
Text configuredCoverHost() {
  const OptionValues own = readOptionFiles({kOptionGroup});
  auto it = own.values.find("cover-host");
  return Text::fromGbk(it != own.values.end() ? it->second : BOOKAUDIT_COVER_HOST);
}

// The team's settings from the program's group of the option files. A value that cannot be
// read is refused as a connection option is: the error names the option, its file, its value.
bool readTeam(Desk& d, DbConnectError& refused) {
  const OptionValues own = readOptionFiles({kOptionGroup});
  std::string why;
  if (readTeamSettings(own, d.team.settings, why)) return true;
  // Which one: each of the program's values alone, in the files' order of keys.
  for (const auto& [key, value] : own.values) {
    OptionValues one;
    one.values[key] = value;
    TeamSettings ignored;
    std::string ignoredWhy;
    if (readTeamSettings(one, ignored, ignoredWhy)) continue;
    const auto file = own.files.find(key);
    refused = {DbFailure::BadOption,
               0,
               why,
               key,
               file == own.files.end() ? std::string() : file->second,
               value};
    return false;
  }
  refused = {DbFailure::BadOption, 0, why, "", "", ""};
  return false;
}

// Why the history table cannot be used, for the operator.
Text teamOffReason(const DbOutcome& probe) {
  constexpr unsigned kNoSuchTable = 1146, kTableDenied = 1142;
  if (probe.error == kNoSuchTable)
    return gbk("历史表 ") + Text::ascii(kHistoryTable) + gbk(" 不存在");
  if (probe.error == kTableDenied) return gbk("该账号无权读取历史表 ") + Text::ascii(kHistoryTable);
  return gbk("无法读取历史表 ") + Text::ascii(kHistoryTable) + gbk("（错误号 ") +
         Text::ascii(std::to_string(probe.error)) + gbk("）");
}

}  // namespace

void detectTeam(Desk& d) {
  d.team.on = false;
  d.team.whyOff = Text();
  if (d.DbHandle == 0) return;
  const DbOutcome probe = dbExecute(d.db, d.DbHandle, historyProbeStatement());
  if (probe) {
    dbFreeResult(d.db, dbStoreResult(d.db, d.DbHandle));
    d.team.on = true;
    return;
  }
  d.team.whyOff = teamOffReason(probe);
}

namespace {

// Without the history table the program works as it always did; the caption says so once,
// after the handles, and asks nothing of the operator.
void tellTeamOffInCaption(Desk& d) {
  if (d.team.on || d.team.whyOff.empty()) return;
  d.window.setWindowCaption(d.window.windowCaption() + gbk("  团队功能已关闭：") + d.team.whyOff);
}

// Connects with the compiled-in settings (the option files over them); the reason line when
// it failed, empty when it worked.
std::string connectToDatabase(Desk& d) {
  DbConnectError refused;
  if (!readTeam(d, refused)) {
    d.DbHandle = 0;
    const std::string reason = failureLine(refused);
    std::fprintf(stderr, "bookaudit: 连接数据库失败: %s\n", reason.c_str());
    return reason;
  }
  connectDesk(d, Text::fromGbk(BOOKAUDIT_DB_HOST), Text::fromGbk(BOOKAUDIT_DB_USER),
              Text::fromGbk(BOOKAUDIT_DB_PASSWORD), Text::fromGbk(BOOKAUDIT_DB_NAME));
  if (d.DbHandle != 0) return {};
  const DbConnectError& e = dbLastConnectError(d.db);
  const std::string reason = failureLine(e);
  std::fprintf(stderr, "bookaudit: 连接数据库失败: %s: %s\n", reason.c_str(), e.message.c_str());
  return reason;
}

// The probe and the caption, written twice: the connection's handle, then the probe's. Only
// the probe's handle is shown: its rows (one per record of the table) are read as they come
// and never kept, so start-up needs the same memory for a thousand records or ten million.
void probeIntoCaption(Desk& d) {
  d.window.setWindowCaption(gbk("MySql句柄:") + Text::ascii(std::to_string(d.DbHandle)));
  dbExecute(d.db, d.DbHandle, Text::ascii("select Did from book"));
  d.startupResult = dbDrainResult(d.db, d.DbHandle);
  d.window.setWindowCaption(d.window.windowCaption() + gbk("记录集句柄： ") +
                            Text::ascii(std::to_string(d.startupResult)));
}

// The window has no status line: a move to another cluster node is told once in the caption,
// after the handles, and asks nothing of the operator.
void tellNodeMovesInCaption(Desk& d) {
  const Text handles = d.window.windowCaption();
  dbSetNodeListener(d.db, [&d, handles](int, const std::string& node) {
    // The node's name is the host as the settings gave it, bytes as they are.
    const Text caption = handles + gbk("  已切换到数据库节点 ") + Text::fromGbk(node);
    // A listing's statement moves on the listing worker: the caption is the window's.
    if (d.window.onWindowThread())
      d.window.setWindowCaption(caption);
    else
      d.window.post([&d, caption] { d.window.setWindowCaption(caption); });
  });
}

// A start without a probe result says so before the window is first shown.
void tellFailedStart(Desk& d, const std::string& reason) {
  if (d.startupResult != 0) return;
  Text text = gbk("连接数据库失败");
  if (!reason.empty()) text += gbk("\n" + reason);
  d.window.messageBox(text, MbOk, gbk("信息："));
}

}  // namespace

void connectAndSearch(Desk& d) {
  switchOnSkin(3);
  setCoverHost(d, configuredCoverHost());
  const std::string reason = connectToDatabase(d);
  probeIntoCaption(d);
  detectTeam(d);
  tellTeamOffInCaption(d);
  tellNodeMovesInCaption(d);
  d.listing.currentPage = 0;
  tellFailedStart(d, reason);
  runSearch(d);
}
