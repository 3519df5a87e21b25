// The title screen with its four buttons, and the logo before it.
#pragma once

#include <filesystem>

#include "shell/shell_state.h"

namespace kv {

// Shows the logo screen until its button is pressed.
void ShowLogo(ShellState& shell);
// Shows the logo, then the menu; returns when the user chooses Exit.
void MainMenu(ShellState& shell);
// The main routine: sets up the display and the colours (the style file from
// the current folder, else PATH, else `installed_style`), then MainMenu.
void RunShell(ShellState& shell, const char* path_env, const std::filesystem::path& installed_style);

}  // namespace kv
