// Handing the PC over to a child program and taking it back.
#pragma once

#include <string_view>

#include "shell/shell_state.h"

namespace kv {

// RunCode after RunResident: the child's exit code, -1 when it did not start,
// -4 when the display could not be saved (the child was not run).
void RunResident(ShellState& shell, std::string_view command_line);
// RunCode after RunSwapped: 0 when the child was started, -4 when it was not.
// The host needs no swap file: the child is run as by RunResident.
void RunSwapped(ShellState& shell, std::string_view command_line);

}  // namespace kv
