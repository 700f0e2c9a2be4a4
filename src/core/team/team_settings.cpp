/*
 * Fills TeamSettings from one of two sources: the option files' values, or the site's settings
 * table row as read. Both readers first reset the settings to their defaults and the default
 * reject reasons, then apply each value that is present, and stop with false and a `why` at the
 * first value they cannot accept. Option-file reasons come as UTF-8 split at each '|' byte and are
 * then converted to GBK. Table reasons are already GBK, so they are split one character at a time.
 * teamOptionKeys picks out which of the three team keys the files set.
 */
#include "core/team/team_settings.h"

#include <algorithm>
#include <cstdlib>

#include "core/text/gbk.h"

namespace {

// Strips spaces and tabs from both ends; a string of only blanks gives an empty string, e.g. "  ab
// \t" gives "ab".
std::string trimmed(const std::string& s) {
  const std::size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::vector<Text> defaultRejectReasons() {
  return {gbk("重复上传"),       gbk("ISBN 错误"),    gbk("书目信息不全"),
          gbk("封面缺失或不符"), gbk("下载地址无效"), gbk("其他")};
}

bool readTeamSettings(const OptionValues& files, TeamSettings& settings, std::string& why) {
  settings = TeamSettings();
  settings.rejectReasons = defaultRejectReasons();
  // The message names the key, its value and the file it came from; the parentheses stay empty
  // when `files` records no file for the key.
  const auto refuse = [&](const std::string& key, const std::string& value) {
    const auto file = files.files.find(key);
    why = key + " = " + value + " (" + (file == files.files.end() ? "" : file->second) + ")";
    return false;
  };
  if (auto it = files.values.find("claim-minutes"); it != files.values.end()) {
    char* end = nullptr;
    // The value must be all digits as strtol reads them, within 1 to 1440: "30" passes, while
    // "30m" leaves `end` at 'm' and is refused.
    const long minutes = std::strtol(it->second.c_str(), &end, 10);
    if (it->second.empty() || *end != '\0' || minutes < 1 || minutes > 24 * 60)
      return refuse(it->first, it->second);
    settings.claimMinutes = static_cast<int>(minutes);
  }
  if (auto it = files.values.find("four-eyes"); it != files.values.end()) {
    const std::optional<bool> on = optionBoolean(it->second);
    if (!on) return refuse(it->first, it->second);
    settings.fourEyes = *on;
  }
  if (auto it = files.values.find("reject-reasons"); it != files.values.end()) {
    std::vector<Text> reasons;
    std::size_t pos = 0;
    // `<=` lets the piece after a trailing '|' be read too, and that empty piece is dropped: "a |
    // b|" gives "a", "b" and "", so the list is ["a", "b"]. After the last piece, pos is size + 1,
    // which ends the loop.
    while (pos <= it->second.size()) {
      std::size_t bar = it->second.find('|', pos);
      if (bar == std::string::npos) bar = it->second.size();
      const std::string reason = trimmed(it->second.substr(pos, bar - pos));
      pos = bar + 1;
      if (reason.empty()) continue;
      const std::optional<Text> bytes = gbkFromUtf8(reason);
      if (!bytes) return refuse(it->first, it->second);
      reasons.push_back(*bytes);
    }
    // A value that is only blanks and bars is refused, so rejectReasons never ends up empty here.
    if (reasons.empty()) return refuse(it->first, it->second);
    settings.rejectReasons = reasons;
  }
  return true;
}

std::vector<std::string> teamOptionKeys(const OptionValues& files) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : files.values)
    if (key == "claim-minutes" || key == "four-eyes" || key == "reject-reasons")
      keys.push_back(key);
  return keys;
}

namespace {

// The reasons of the settings table: split at each '|' that is a character of its own (a
// GBK character's second byte may be 0x7C too), each trimmed of blanks; empty ones dropped.
std::vector<Text> splitReasons(const Text& reasons) {
  std::vector<Text> out;
  const std::string& bytes = reasons.bytes();
  std::string current;
  const auto flush = [&] {
    const std::string reason = trimmed(current);
    if (!reason.empty()) out.push_back(Text::fromGbk(reason));
    current.clear();
  };
  for (std::size_t at = 0; at < bytes.size();) {
    // At least one byte is taken each step, so a length of 0 still moves `at` forward.
    const std::size_t n = std::max<std::size_t>(1, gbkCharLength(reasons, at));
    // A '|' byte that belongs to a two-byte character stays part of the reason.
    if (n == 1 && bytes[at] == '|') {
      flush();
    } else {
      current += bytes.substr(at, n);
    }
    at += n;
  }
  flush();
  return out;
}

// NULL, empty, trailing non-digits or a value outside low..high all fail: with 1 and 1440, "1440"
// passes and "1441" fails.
bool wholeNumber(const std::optional<Text>& value, long low, long high, long& number) {
  if (!value || value->empty()) return false;
  char* end = nullptr;
  number = std::strtol(value->bytes().c_str(), &end, 10);
  return *end == '\0' && number >= low && number <= high;
}

}  // namespace

bool siteTeamSettings(const std::optional<Text>& fourEyes, const std::optional<Text>& claimMinutes,
                      const std::optional<Text>& rejectReasons, TeamSettings& settings,
                      std::string& why) {
  settings = TeamSettings();
  settings.rejectReasons = defaultRejectReasons();
  long on = 0, minutes = 0;
  const auto shown = [](const std::optional<Text>& v) { return v ? v->bytes() : "NULL"; };
  if (!wholeNumber(fourEyes, 0, 1, on)) {
    why = "FourEyes = " + shown(fourEyes);
    return false;
  }
  if (!wholeNumber(claimMinutes, 1, 24 * 60, minutes)) {
    why = "ClaimMinutes = " + shown(claimMinutes);
    return false;
  }
  settings.fourEyes = on == 1;
  settings.claimMinutes = static_cast<int>(minutes);
  // Unlike the option files, a NULL value or one with only blanks and bars keeps the default list
  // instead of being refused.
  if (rejectReasons) {
    std::vector<Text> reasons = splitReasons(*rejectReasons);
    if (!reasons.empty()) settings.rejectReasons = std::move(reasons);
  }
  return true;
}
