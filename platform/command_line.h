// The command line of the two programs: --help (-h), --version, any options
// a program adds, and nothing else. At most one argument is taken.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kv {

struct CommandRequest {
  enum class Kind { kRun, kHelp, kVersion, kOption, kUsageError };
  Kind kind = Kind::kRun;
  std::string_view option;  // kOption: which of the program's own options
  std::string error;        // kUsageError: the line for standard error, without its newline
};

// Reads argv[1..argc-1]. `options` are the program's further long options
// ("--check"). No argument means kRun.
CommandRequest ReadCommandLine(std::string_view program, int argc, const char* const* argv,
                               std::span<const std::string_view> options = {});

// The --version text: name, version, copyright and licence.
std::string VersionText(std::string_view program, std::string_view version);

// Writes `text` to standard output and flushes it. On failure, one line on
// standard error and false.
bool WriteStandardOutput(std::string_view program, std::string_view text);

// Exit status of a usage error, as for other command-line tools.
inline constexpr int kUsageStatus = 2;

}  // namespace kv
