#pragma once
// The team's settings: the site's, from the settings table of sql/team.sql when it is there
// (an operator's option file cannot override them), else from the [bookaudit] group of the
// MySQL option files:
//   claim-minutes = 30      a claim older than this may be taken by another operator
//   four-eyes = 1           an approval (已审核) needs another operator than the last editor
//   reject-reasons = 重复上传 | ISBN 错误 | ...   the reasons offered for 未通过, UTF-8, "|" apart
#include <optional>
#include <string>
#include <vector>

#include "core/db/option_files.h"
#include "core/text/text.h"

struct TeamSettings {
  int claimMinutes = 30;
  bool fourEyes = false;
  std::vector<Text> rejectReasons;  // GBK, in the order given; never empty
};

// The reasons offered when the option files name none.
std::vector<Text> defaultRejectReasons();

// The settings the files give, the others at their defaults. A value that cannot be read (a
// number that is none, a boolean that is none, a reason GBK cannot hold) is refused: false,
// and `why` names the option, its file and the value, as the operator needs to fix it.
bool readTeamSettings(const OptionValues& files, TeamSettings& settings, std::string& why);

// The keys of the team's settings that the files give, in the files' order of keys: what a
// site's settings table makes them ignore.
std::vector<std::string> teamOptionKeys(const OptionValues& files);

// The site's settings, from the settings table's row as read (each value nullopt for NULL):
// FourEyes 0 or 1, ClaimMinutes 1 to 1440, RejectReasons GBK bytes with '|' between reasons
// (NULL, or none but blanks: the default list). A value out of its range is refused: false, and
// `why` names the column and the value.
bool siteTeamSettings(const std::optional<Text>& fourEyes, const std::optional<Text>& claimMinutes,
                      const std::optional<Text>& rejectReasons, TeamSettings& settings,
                      std::string& why);
