#include "app/startup.h"

// The program takes no command line: its arguments go nowhere, Qt included.
int main() {
  return runProgram();
}
