// A program in a pseudo terminal of its own: a new session whose leader it
// is, the terminal its controlling terminal, and the signals to all of it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kv::web {

struct PtyProgram {
  std::string program;           // an absolute path
  std::string folder;            // its working folder
  std::vector<std::string> env;  // NAME=value, the whole environment
  unsigned short rows = 25;
  unsigned short columns = 80;
};

struct PtyStarted {
  int master = -1;  // non-blocking, close-on-exec; the caller owns it
  pid_t pid = -1;   // the session leader, also the session's id
  std::string error;
};

// Forks and execs the program on a new pty; on failure (no pty, no fork, the
// folder or program refused) master is -1 and error says why, and nothing is left running.
PtyStarted StartOnPty(const PtyProgram& what);

// Sends the signal to every process of the session `sid` (those that left it
// with setsid(2) are no longer its own); the number of processes signalled.
int SignalSession(pid_t sid, int sig);

// The number of processes in the session.
int SessionProcesses(pid_t sid);

// Sets the pty's window size, in cells and (0 when not known) pixels; the
// program gets SIGWINCH when it changes.
bool SetWindowSize(int master, unsigned short rows, unsigned short columns, unsigned short width = 0,
                   unsigned short height = 0);

}  // namespace kv::web
