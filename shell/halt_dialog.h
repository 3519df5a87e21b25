// The halt dialog: a text shown in a scrolling list with Continue, Halt and
// System, and the diagnostic window behind System.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/shell_state.h"

namespace kv {

inline constexpr std::size_t kHaltRowLength = 45;

// The text (without its trailing blanks) set into rows of 45 characters.
std::vector<std::string> SetHaltRows(std::string_view text);

// Shows the text until the user chooses Continue (or Esc); Halt ends the
// program at once with status 0. Keys already waiting are set aside and put
// back when it closes; the colour table and LastKey are as before.
void HaltDialog(ShellState& shell, std::string_view text);

}  // namespace kv
