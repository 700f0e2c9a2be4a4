#include "app/window_definition.h"
#include "toolkit/toolkit.h"

// The whole program: the window, whose created event runs start-up, then the message loop.
// It takes no command line: its arguments go nowhere, Qt included.
int main() {
  startApplication();
  createMainWindow();
  return runWindow();
}
