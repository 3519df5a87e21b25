// The title screen with its four buttons, and the logo before it.
#pragma once

#include <filesystem>

#include "shell/screens/window_system.h"
#include "shell/shell_state.h"

namespace kv {

// Shows the logo screen until its button is pressed.
void ShowLogo(ShellState& shell);
// The lock file of the folder's purge (platform/files/folder_lock.h).
inline constexpr std::string_view kPurgeLockFile = ".kelvorn-purge.lock";
// Purge Files: 2.BAT on the clear screen, holding the folder's purge lock; when
// another process holds it, a message window says so and nothing runs.
void PurgeFiles(ShellState& shell, ScreenInstance& clear);
// Shows the logo, then the menu; returns when the user chooses Exit.
void MainMenu(ShellState& shell);
// The main routine: sets up the display and the colours (the style file from
// the current folder, else PATH, else `installed_style`), then MainMenu.
void RunShell(ShellState& shell, const char* path_env, const std::filesystem::path& installed_style);

}  // namespace kv
