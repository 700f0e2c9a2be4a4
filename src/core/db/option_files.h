#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

// The MySQL option files as the MySQL client programs read them: the same files in the same
// order, the groups [client], [client-server], [client-mariadb] and the program's own, a later
// line winning over an earlier one. A `loose-` prefix is dropped, `_` in a key reads as `-`, a
// `#` after a blank (outside quotes) starts a comment, and a value in matching quotes loses
// them. This is the program's only reader: Connector/C is handed what it reads (src/core/db), so a
// value the program cannot read is refused rather than read another way by the library.

// The program's own group.
inline constexpr char kOptionGroup[] = "bookaudit";

struct OptionValues {
  std::map<std::string, std::string> values;  // key (with '-', not '_') -> last value read
  std::map<std::string, std::string> files;   // key -> the file that gave its last value
  std::vector<std::string> passwordFiles;     // files that give a password, in reading order
};

// /etc/my.cnf, /etc/mysql/my.cnf, $MARIADB_HOME (or $MYSQL_HOME)/my.cnf, ~/.my.cnf: those of
// them that exist and can be read.
std::vector<std::string> standardOptionFiles();

// Reads the groups from the files (and what they include with !include and !includedir).
OptionValues readOptionFiles(const std::vector<std::string>& groups,
                             const std::vector<std::string>& files = standardOptionFiles());

// The groups Connector/C reads for the program.
std::vector<std::string> clientOptionGroups();

// The files holding a password that a user other than the owner may read.
std::vector<std::string> passwordFilesOpenToOthers(const OptionValues& options);

// A boolean as the client programs read it: no value, 1/0, ON/OFF, TRUE/FALSE, in any case;
// nullopt for anything else.
std::optional<bool> optionBoolean(const std::string& value);
