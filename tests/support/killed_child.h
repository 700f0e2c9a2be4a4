#pragma once
// A process ended in the middle of its life, as kill -9 or a crash ends the program: a child
// of the test does some work, says how it went, and is killed with SIGKILL while it waits.
// What it left on the server, or on disk, stays as it left it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

// Runs `work` in a child process and kills the child once it has answered. True when the work
// said it succeeded and the child ended by the signal, not by its own way out.
inline bool workThenKill(const std::function<bool()>& work) {
  int ready[2];
  if (pipe(ready) != 0) return false;
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    close(ready[0]);
    const char status = work() ? '1' : '0';
    (void)!write(ready[1], &status, 1);
    for (;;) pause();
  }
  close(ready[1]);
  char status = 0;
  const bool answered = read(ready[0], &status, 1) == 1;
  kill(child, SIGKILL);
  int ended = 0;
  waitpid(child, &ended, 0);
  close(ready[0]);
  return answered && status == '1' && WIFSIGNALED(ended);
}
