#pragma once
// The peer: the same listing and detail view built the way Qt's own SQL module does it, a
// QSqlQueryModel over the QMYSQL driver shown in a QTableView, with a QDataWidgetMapper
// copying the current row into 15 line edits and one plain-text edit placed and sized like the
// program's detail controls. Its own window, in the same process as the program's, so that the
// two take turns on the same server.
//
// The driver works as it ships: it sends "SET NAMES utf8mb4" and decodes UTF-8, so the server
// converts every GBK value, and the model decodes a cell only when it is painted or mapped.
#include <memory>
#include <string>

#include "browser/grid.h"
#include "core/text/text.h"

class QWidget;

class SqlPeer {
 public:
  ~SqlPeer();

  // Runs the statement (the program's GBK text, decoded for the driver) into the model, titles
  // and sizes the columns by the header set and makes row 0 current, which maps it into the
  // fields. Returns the number of rows (-1 when the statement failed).
  int list(const Text& statement, const HeaderSet& headers);

  QWidget* window();
  QWidget* grid();
  int currentRow() const;
  // The text the mapper put into the field of the given column.
  std::string fieldText(int column) const;

  struct Impl;

 private:
  friend std::unique_ptr<SqlPeer> makeSqlPeer(std::string& error);
  SqlPeer() = default;
  std::unique_ptr<Impl> impl_;
};

// Connects to the program's server and account (TCP, port from MYSQL_TCP_PORT) and shows the
// peer's window. Nothing, with the reason in error, when the connection failed or when this
// build has no Qt SQL module.
std::unique_ptr<SqlPeer> makeSqlPeer(std::string& error);
