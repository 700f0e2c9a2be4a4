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
#include "team/record_watch.h"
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

// How much of an option's value or a server's message the box shows: its start alone when it
// is long, so that the box fits the screen whatever the file or the server holds.
constexpr std::size_t kShownValueChars = 200;

// The reason line of a failed connection: the reason, then the error number (with the client
// library's or the server's own words when the reason is none of the table's), the table's
// character set for a table the program cannot handle, or the option, its file and its value
// for an option the program cannot read. The files, the values and the library's words are
// outside text: each is converted with what GBK cannot hold marked, never refused, so that no
// value can end the program here.
Text failureLine(const DbConnectError& e) {
  const char* reason = "其他错误";
  for (const FailureReason& r : kFailureReasons)
    if (r.kind == e.kind) reason = r.text;
  const Text head = gbk("原因：") + gbk(reason);
  if (e.kind == DbFailure::TableCharset)
    return head + gbk("（该表的字符集：") + gbkReplacing(e.message) + gbk("）");
  if (e.kind == DbFailure::BadOption)
    return head + gbk("（选项 ") + gbkReplacing(e.option) + gbk("，文件 ") +
           (e.file.empty() ? gbk("程序内置设定") : gbkReplacing(e.file)) + gbk("，值 “") +
           gbkExcerpt(gbkReplacing(e.value), kShownValueChars) + gbk("”）");
  Text line = head + gbk("（错误号 ") + Text::ascii(std::to_string(e.code));
  // A kind that kFailureReasons knows is told in the program's words; any other in the
  // library's or the server's own.
  if (e.kind == DbFailure::Other && !e.message.empty())
    line += gbk("：") + gbkExcerpt(gbkReplacing(e.message), kShownValueChars);
  return line + gbk("）");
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
Text teamOffReason(const DbOutcome& probe, const char* table) {
  constexpr unsigned kNoSuchTable = 1146, kTableDenied = 1142;
  const bool history = std::string(table) == kHistoryTable;
  const Text name = gbk(history ? "历史表 " : "设置表 ") + Text::ascii(table);
  if (probe.error == kNoSuchTable) return name + gbk(" 不存在");
  if (probe.error == kTableDenied) return gbk("该账号无权读取") + name;
  return gbk("无法读取") + name + gbk("（错误号 ") + Text::ascii(std::to_string(probe.error)) +
         gbk("）");
}

// The site's settings row (sql/team.sql); false when the statement failed. A row that is
// missing reads as the defaults, which the triggers take too (four eyes off).
bool readSiteSettings(Desk& d, DbOutcome& failed) {
  if (!(failed = dbExecute(d.db, d.DbHandle, settingsStatement()))) return false;
  const ResultHandle r = dbStoreResult(d.db, d.DbHandle);
  if (!r) return false;
  std::optional<Text> fourEyes = Text::ascii("0"), minutes = Text::ascii("30"), reasons;
  if (dbRowCount(d.db, r) > 0)
    (void)(dbReadValue(d.db, r, 0, fourEyes) && dbReadValue(d.db, r, 1, minutes) &&
           dbReadValue(d.db, r, 2, reasons));
  dbFreeResult(d.db, r);
  std::string why;
  // The table's checks keep its values in range; should one not be, the defaults stand (the
  // server enforces four eyes by its own reading of the row).
  if (!siteTeamSettings(fourEyes, minutes, reasons, d.team.settings, why))
    siteTeamSettings(Text::ascii("0"), Text::ascii("30"), std::nullopt, d.team.settings, why);
  return true;
}

}  // namespace

void detectTeam(Desk& d) {
  d.team.on = false;
  d.team.writer = HistoryWriter::None;
  d.team.whyOff = Text();
  d.team.ignoredOptions.clear();
  d.team.serverClaims = false;
  if (d.DbHandle == 0) return;
  const DbOutcome probe = dbExecute(d.db, d.DbHandle, historyProbeStatement());
  if (!probe) {
    d.team.whyOff = teamOffReason(probe, kHistoryTable);
    return;
  }
  dbFreeResult(d.db, dbStoreResult(d.db, d.DbHandle));
  DbOutcome settings;
  if (readSiteSettings(d, settings)) {
    // The site's rules: the server writes the events, and the settings are its own.
    d.team.on = true;
    d.team.writer = HistoryWriter::Server;
    d.team.ignoredOptions = teamOptionKeys(readOptionFiles({kOptionGroup}));
    // A site whose sql/team.sql predates the claims table keeps the stamps' clock for claims.
    if (dbExecute(d.db, d.DbHandle, claimsProbeStatement())) {
      dbFreeResult(d.db, dbStoreResult(d.db, d.DbHandle));
      d.team.serverClaims = true;
    }
    return;
  }
  constexpr unsigned kNoSuchTable = 1146;
  if (settings.error == kNoSuchTable) {
    // sql/history.sql alone: the program writes the events, and the option files say the rest.
    d.team.on = true;
    d.team.writer = HistoryWriter::Client;
    return;
  }
  d.team.whyOff = teamOffReason(settings, kSettingsTable);
}

namespace {

// Without the history table the program works as it always did; the caption says so once,
// after the handles, and asks nothing of the operator.
void tellTeamOffInCaption(Desk& d) {
  if (d.team.on || d.team.whyOff.empty()) return;
  d.window.setWindowCaption(d.window.windowCaption() + gbk("  团队功能已关闭：") + d.team.whyOff);
}

// The operator's own values of the site's settings are not taken: the caption names them once.
void tellIgnoredOptionsInCaption(Desk& d) {
  if (d.team.ignoredOptions.empty()) return;
  Text keys;
  for (const std::string& key : d.team.ignoredOptions)
    keys += (keys.empty() ? Text() : gbk("、")) + Text::ascii(key);
  d.window.setWindowCaption(d.window.windowCaption() + gbk("  已忽略选项文件中的 ") + keys +
                            gbk("（以站点设置为准）"));
}

// Connects with the compiled-in settings (the option files over them); the reason line when
// it failed, empty when it worked.
Text connectToDatabase(Desk& d) {
  DbConnectError refused;
  if (!readTeam(d, refused)) {
    d.DbHandle = 0;
    const Text reason = failureLine(refused);
    std::fprintf(stderr, "bookaudit: 连接数据库失败: %s\n", readableGbk(reason).c_str());
    return reason;
  }
  connectDesk(d, Text::fromGbk(BOOKAUDIT_DB_HOST), Text::fromGbk(BOOKAUDIT_DB_USER),
              Text::fromGbk(BOOKAUDIT_DB_PASSWORD), Text::fromGbk(BOOKAUDIT_DB_NAME));
  if (d.DbHandle != 0) return {};
  const DbConnectError& e = dbLastConnectError(d.db);
  const Text reason = failureLine(e);
  std::fprintf(stderr, "bookaudit: 连接数据库失败: %s: %s\n", readableGbk(reason).c_str(),
               e.message.c_str());
  return reason;
}

// The probe and the caption, written twice: the connection's handle, then the probe's. Only
// the probe's handle is shown: its rows (one per record of the table) are read as they come
// and never kept, so start-up needs the same memory for a thousand records or ten million.
// The reason line when the probe failed on a connection that was made.
Text probeIntoCaption(Desk& d) {
  d.window.setWindowCaption(gbk("MySql句柄:") + Text::ascii(std::to_string(d.DbHandle)));
  const DbOutcome probe = dbExecute(d.db, d.DbHandle, Text::ascii("select Did from book"));
  d.startupResult = dbDrainResult(d.db, d.DbHandle);
  d.window.setWindowCaption(d.window.windowCaption() + gbk("记录集句柄： ") +
                            Text::ascii(std::to_string(d.startupResult)));
  if (d.DbHandle == 0 || d.startupResult != 0) return {};
  const Text reason = gbk("原因：无法读取 book 表");
  if (probe) return reason;  // its rows were lost on the way
  // The server's words come in the session's character set, the table's. A statement that was
  // never sent has no number, and its words say why.
  const Text number = probe.error == 0
                          ? Text()
                          : gbk("错误号 ") + Text::ascii(std::to_string(probe.error)) + gbk("：");
  return reason + gbk("（") + number +
         gbkExcerpt(Text::fromGbk(probe.errorText), kShownValueChars) + gbk("）");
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

// A start without a probe result says so before the window is first shown, with the reason
// of the connection or of the probe.
void tellFailedStart(Desk& d, const Text& reason) {
  if (d.startupResult != 0) return;
  Text text = gbk("连接数据库失败");
  if (!reason.empty()) text += gbk("\n") + reason;
  d.window.messageBox(text, MbOk, gbk("信息："));
}

}  // namespace

void connectAndSearch(Desk& d) {
  switchOnSkin(3);
  setCoverHost(d, configuredCoverHost());
  // Start-up runs before the window is shown: nothing can be pressed yet, a failed start's box
  // comes before the window, and Esc must reach the window, not a start-up call.
  d.calls.direct = true;
  Text reason = connectToDatabase(d);
  const Text probeReason = probeIntoCaption(d);
  if (reason.empty()) reason = probeReason;
  detectTeam(d);
  d.calls.direct = false;
  tellTeamOffInCaption(d);
  tellIgnoredOptionsInCaption(d);
  tellNodeMovesInCaption(d);
  startRecordWatch(d);
  d.listed.currentPage = 0;
  tellFailedStart(d, reason);
  runSearch(d);
}
