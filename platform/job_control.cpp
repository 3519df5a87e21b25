#include "platform/job_control.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

namespace kv {

bool MoveForeground(int fd, pid_t from, pid_t group) {
  return fd >= 0 && ::tcgetpgrp(fd) == from && GiveForeground(fd, group);
}

bool GiveForeground(int fd, pid_t group) {
  if (fd < 0) return false;
  sigset_t ttou, was;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  ::sigprocmask(SIG_BLOCK, &ttou, &was);
  const bool moved = ::tcsetpgrp(fd, group) == 0;
  ::sigprocmask(SIG_SETMASK, &was, nullptr);
  return moved;
}

void StopJob() {
  struct sigaction dfl {
  }, old{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(SIGTSTP, &dfl, &old);
  sigset_t tstp, was;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &tstp, &was);
  // A signal sent to the own group is delivered to this process before kill
  // returns: the process stops here and goes on when continued.
  ::kill(0, SIGTSTP);
  ::sigprocmask(SIG_SETMASK, &was, nullptr);
  ::sigaction(SIGTSTP, &old, nullptr);
}

}  // namespace kv
