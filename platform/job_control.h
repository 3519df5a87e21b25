// Job control on the host: the terminal's foreground process group handed to
// a child's group and taken back, and this process's job stopped as a stop
// signal from the terminal would stop it.
#pragma once

#include <sys/types.h>

namespace kv {

// Makes `group` the foreground process group of the terminal `fd`; answers
// whether it did. SIGTTOU is held back meanwhile, so a group in the
// background may hand the terminal on.
bool GiveForeground(int fd, pid_t group);
// The same, only when `from` has the terminal now.
bool MoveForeground(int fd, pid_t from, pid_t group);

// Stops the whole job (this process's group) with SIGTSTP's default action
// and returns once it is continued. In an orphaned group, where the system
// discards stops, it returns at once.
void StopJob();

}  // namespace kv
