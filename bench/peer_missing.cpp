// This build has no Qt SQL module (qt6-base-dev's Sql component, libqt6sql6-mysql): no peer.
#include "peer.h"

struct SqlPeer::Impl {};

SqlPeer::~SqlPeer() = default;

int SqlPeer::list(const Text&, const HeaderSet&) {
  return -1;
}

QWidget* SqlPeer::window() {
  return nullptr;
}

QWidget* SqlPeer::grid() {
  return nullptr;
}

int SqlPeer::currentRow() const {
  return -1;
}

std::string SqlPeer::fieldText(int) const {
  return {};
}

std::unique_ptr<SqlPeer> makeSqlPeer(std::string& error) {
  error = "bookaudit-bench was built without Qt's SQL module (scripts/install-deps.sh bench)";
  return nullptr;
}
