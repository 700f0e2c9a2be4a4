// Expected to leak, and run by ctest only in the sanitizer build: a click on a button whose
// action stores a result set and drops it. The test passes when LeakSanitizer's report, made
// under tests/lsan.supp, shows that result set with the action in its stack. A suppression
// that covered a whole library on the way from the click to the action (Qt's, say) would hide
// the leaks of every action; this keeps the suppressions honest.
#include <mysql.h>

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

#include "app/settings.h"
#include "support/test_server.h"
#include "toolkit/toolkit.h"

namespace {

// The leak: the stored result is never freed. (It is used, so that the action stays in the
// stack of the allocation rather than being left by a tail call.)
void storeAndDropResult(MYSQL* connection) {
  if (mysql_query(connection, "select Did from book") != 0) return;
  MYSQL_RES* result = mysql_store_result(connection);
  std::printf("stored %llu rows\n",
              result ? static_cast<unsigned long long>(mysql_num_rows(result)) : 0ULL);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  TestServer server;
  if (!server.start()) return 1;
  server.exec("INSERT INTO book (Did) VALUES (1), (2), (3)");
  MYSQL* connection = mysql_init(nullptr);
  unsigned protocol = MYSQL_PROTOCOL_TCP;
  mysql_optionsv(connection, MYSQL_OPT_PROTOCOL, &protocol);
  if (!mysql_real_connect(connection, BOOKAUDIT_DB_HOST, BOOKAUDIT_DB_USER, BOOKAUDIT_DB_PASSWORD,
                          BOOKAUDIT_DB_NAME, 0, nullptr, 0)) {
    std::fprintf(stderr, "no connection: %s\n", mysql_error(connection));
    return 1;
  }
  // The window keeps the tables it was made from.
  static const std::vector<ControlDef> controls = {
      {ControlKind::Button, "按钮1", 10, 10, 80, 24, "leak", StyleNone, nullptr}};
  const std::vector<Binding> bindings = {
      {"按钮1", Event::Clicked, [connection] { storeAndDropResult(connection); }}};
  Window window;
  window.createWindow(controls, bindings);
  QTest::mouseClick(static_cast<QWidget*>(window.controlWidget("按钮1")), Qt::LeftButton);
  window.destroyWindow();
  mysql_close(connection);
  return 0;  // LeakSanitizer reports at exit
}
