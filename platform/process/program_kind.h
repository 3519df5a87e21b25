// What kind of program a file is, told from its header the way Run Program
// treats it: run directly on this host, run through a DOS emulator, or not
// run at all, with the reason. `kelvorn --check` asks the same question, so
// that it says what Run Program will do.
#pragma once

#include <filesystem>
#include <string>

namespace kv {

enum class ProgramKind {
  kHost,                // an ELF for this machine, or a "#!" script whose interpreter is there
  kDos,                 // an "MZ" header, or a ".COM" name; needs no execute bit
  kForeign,             // an ELF for another processor
  kMissingInterpreter,  // a "#!" script whose interpreter is not there
  kNotAProgram,         // neither an ELF, a "#!" script nor a DOS program: exec refuses it
  kNotExecutable,       // a host program without the execute bit
  kDirectory,
  kMissing,
};

struct ProgramCheck {
  ProgramKind kind = ProgramKind::kMissing;
  // What it is, for the failure line: "a DOS program", "not executable",
  // "a program for another processor (aarch64)", ...
  std::string why;
};

// Reads at most the file's first line or header; changes nothing. A
// relative interpreter of a "#!" line is taken from the file's folder.
ProgramCheck ClassifyProgram(const std::filesystem::path& file);

// The same, with the kernel's binfmt_misc entries read from `binfmt_dir`
// (/proc/sys/fs/binfmt_misc for the one above): a file that one of them
// matches, such as another processor's program where qemu-user is
// registered, is a host program, since exec runs it.
ProgramCheck ClassifyProgram(const std::filesystem::path& file, const std::filesystem::path& binfmt_dir);

// The `why` of a host program that exec runs directly.
inline constexpr std::string_view kHostProgram = "a program for this host";

// The failure line Run Program shows for a program it cannot run:
// "MXC.EXE cannot be run: a DOS program; ...".
std::string CannotRunLine(std::string_view name, std::string_view why);

}  // namespace kv
