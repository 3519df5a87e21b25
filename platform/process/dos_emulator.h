// Running DOS programs on the host: through the command KELVORN_DOS names,
// else through DOSBox when it is installed and a display is there.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/environment.h"
#include "platform/process/run_program.h"

namespace kv {

// The way a DOS program will be run, or why it cannot be.
struct DosEmulator {
  enum class Kind { kNone, kConfigured, kDosbox };
  Kind kind = Kind::kNone;
  std::vector<std::string> command;  // KELVORN_DOS's words, the first found on PATH; or dosbox
  std::string how;                   // "through DOSBox (/usr/bin/dosbox)", ...
  std::string why;                   // kNone: "a DOS program; install dosbox ... or set KELVORN_DOS"
};

// KELVORN_DOS when it is set (its first word found as a shell finds a
// command), else dosbox on PATH when DISPLAY or WAYLAND_DISPLAY is set.
// Looks only; starts and creates nothing.
DosEmulator FindDosEmulator(const Environment& env);

// The command that runs the found program `file` (its DOS name `name`, for
// messages) with `args` in `dir`: the file itself for a host program, the
// DOS emulator for a DOS program; `why` set when it cannot be run (and
// `error` when it is not there). For DOSBox, `drive_c` is the folder that
// becomes drive C (`dir` when empty) and `dir` the current folder in it;
// the program's ERRORLEVEL comes back as RunChild's exit code. The files
// DOSBox needs are in a private temporary folder that goes with the
// command.
ChildCommand ProgramCommand(const std::filesystem::path& dir, const std::filesystem::path& file,
                            std::string_view name, const std::vector<std::string>& args,
                            const Environment& env, const std::filesystem::path& drive_c = {});

}  // namespace kv
