#include "app/window_definition.h"
#include "desk/desk.h"
#include "toolkit/toolkit.h"

// The whole program: the desk and its window, whose created event runs start-up, then the
// message loop. It takes no command line: its arguments go nowhere, Qt included. The desk goes
// before the process ends: the window, its workers joined, then the connection, closed. A
// SIGTERM or SIGHUP gives the window's claims back first.
int main() {
  startApplication();
  Desk desk;
  createMainWindow(desk);
  watchEndSignals(desk);
  return desk.window.runWindow();
}
