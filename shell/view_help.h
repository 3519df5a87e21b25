// The help file viewer: readme.txt in a scrolling list, 25 or 50 lines, and
// printing it on a chosen port.
#pragma once

#include <string>

#include "shell/shell_state.h"

namespace kv {

void ViewHelp(ShellState& shell);

// One progress update while loading: the count goes up and the status line
// shows that many marks; at fifty it starts again at one with no marks shown.
std::string AdvanceProgress(int& progress_count);

}  // namespace kv
