// MXPURGE: deletes the job files the user confirms from the list "PURGE1.TMP"
// in the current directory. Reads no arguments.
#include <csignal>

#include "purge/run_purge.h"

int main() {
  // A closed console must end the run with an error report, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  return kv::RunPurge({}, kv::ConsoleFds{});
}
