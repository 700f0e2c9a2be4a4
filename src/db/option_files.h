#pragma once
#include <map>
#include <string>
#include <vector>

// The MySQL option files as Connector/C reads them: the same files in the same order, the
// groups [client], [client-server], [client-mariadb] and the program's own, a later line
// winning over an earlier one. Connector/C applies what it knows itself; this reader serves
// what it does not: the program's own keys, and which files hold a password.

// The program's own group.
inline constexpr char kOptionGroup[] = "bookaudit";

struct OptionValues {
  std::map<std::string, std::string> values;  // key (with '-', not '_') -> last value read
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
