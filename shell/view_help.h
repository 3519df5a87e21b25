// The help file viewer: readme.txt in a scrolling list, 25 or 50 lines, and
// printing it on a chosen port.
#pragma once

#include "shell/shell_state.h"

namespace kv {

void ViewHelp(ShellState& shell);

}  // namespace kv
