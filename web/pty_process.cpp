#include "web/pty_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kv::web {
namespace {

// The session id of a process, from /proc/PID/stat (field 6, after the
// command name in parentheses, which may itself hold spaces or parentheses).
pid_t SessionOf(const char* pid_name) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%s/stat", pid_name);
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[512];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return -1;
  text[n] = '\0';
  const char* close = std::strrchr(text, ')');
  if (!close) return -1;
  char state = 0;
  int ppid = 0, pgrp = 0, session = 0;
  if (std::sscanf(close + 1, " %c %d %d %d", &state, &ppid, &pgrp, &session) != 4) return -1;
  if (state == 'Z') return -1;  // ended, waiting to be reaped: nothing to signal
  return session;
}

template <typename F>
int ForEachInSession(pid_t sid, F f) {
  if (sid <= 1) return 0;
  DIR* proc = ::opendir("/proc");
  if (!proc) return 0;
  int count = 0;
  while (const dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    if (SessionOf(entry->d_name) != sid) continue;
    ++count;
    f(static_cast<pid_t>(std::atoi(entry->d_name)));
  }
  ::closedir(proc);
  return count;
}

}  // namespace

PtyStarted StartOnPty(const PtyProgram& what) {
  PtyStarted started;
  // Everything the child needs is made before the fork: after it, only
  // async-signal-safe calls.
  std::vector<char*> env;
  for (const std::string& e : what.env) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  const std::string name = what.program.substr(what.program.rfind('/') + 1);
  char* argv[] = {const_cast<char*>(name.c_str()), nullptr};

  int master = -1, slave = -1;
  winsize size{};
  size.ws_row = what.rows;
  size.ws_col = what.columns;
  if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    started.error = std::string("no pseudo terminal: ") + std::strerror(errno);
    return started;
  }
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    started.error = std::string("no pipe: ") + std::strerror(errno);
    ::close(master);
    ::close(slave);
    return started;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    int step = 0;
    if (::setsid() < 0) step = 1;
    if (!step && ::ioctl(slave, TIOCSCTTY, 0) != 0) step = 2;
    if (!step && (::dup2(slave, 0) < 0 || ::dup2(slave, 1) < 0 || ::dup2(slave, 2) < 0)) step = 3;
    if (!step) {
      // Nothing of the server's but the report pipe (close-on-exec) goes along.
      const unsigned keep = static_cast<unsigned>(report[1]);
      if (keep > 3) ::close_range(3, keep - 1, 0);
      ::close_range(keep + 1, ~0U, 0);
      struct sigaction dfl {};
      dfl.sa_handler = SIG_DFL;
      sigemptyset(&dfl.sa_mask);
      for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      if (::chdir(what.folder.c_str()) != 0) step = 4;
    }
    if (!step) {
      ::execve(what.program.c_str(), argv, env.data());
      step = 5;
    }
    const int report_bytes[2] = {step, errno};
    [[maybe_unused]] ssize_t n = ::write(report[1], report_bytes, sizeof report_bytes);
    ::_exit(127);
  }
  ::close(slave);
  ::close(report[1]);
  if (pid < 0) {
    started.error = std::string("cannot start a process: ") + std::strerror(errno);
    ::close(report[0]);
    ::close(master);
    return started;
  }
  int failed[2] = {0, 0};
  ssize_t n;
  do {
    n = ::read(report[0], failed, sizeof failed);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof failed)) {
    static constexpr const char* kSteps[] = {
        "", "setsid", "the controlling terminal", "the terminal's descriptors", "the folder", "the program"};
    started.error =
        std::string(kSteps[failed[0] < 6 && failed[0] > 0 ? failed[0] : 0]) + ": " + std::strerror(failed[1]);
    if (failed[0] == 4) started.error = what.folder + ": " + std::strerror(failed[1]);
    if (failed[0] == 5) started.error = what.program + ": " + std::strerror(failed[1]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ::close(master);
    return started;
  }
  started.master = master;
  started.pid = pid;
  return started;
}

int SignalSession(pid_t sid, int sig) {
  return ForEachInSession(sid, [sig](pid_t pid) { ::kill(pid, sig); });
}

int SessionProcesses(pid_t sid) {
  return ForEachInSession(sid, [](pid_t) {});
}

bool SetWindowSize(int master, unsigned short rows, unsigned short columns, unsigned short width,
                   unsigned short height) {
  winsize size{};
  size.ws_row = rows;
  size.ws_col = columns;
  size.ws_xpixel = width;
  size.ws_ypixel = height;
  return ::ioctl(master, TIOCSWINSZ, &size) == 0;
}

}  // namespace kv::web
