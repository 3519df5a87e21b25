#include "platform/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kv {
namespace {

// The argument as it may be shown on a terminal: control bytes and bytes
// past ASCII as \xNN, so that no argument can drive the terminal.
std::string Shown(std::string_view arg) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (char ch : arg) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c >= 0x7f || c == '\\') {
      out += '\\';
      out += 'x';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

std::string UsageError(std::string_view program, std::string_view what) {
  std::string line(program);
  line += ": ";
  line += what;
  line += " (see '";
  line += program;
  line += " --help')";
  return line;
}

}  // namespace

CommandRequest ReadCommandLine(std::string_view program, int argc, const char* const* argv,
                               std::span<const std::string_view> options) {
  CommandRequest request;
  if (argc <= 1) return request;
  if (argc > 2) {
    request.kind = CommandRequest::Kind::kUsageError;
    request.error = UsageError(program, "takes at most one argument");
    return request;
  }
  const std::string_view arg = argv[1] != nullptr ? argv[1] : "";
  if (arg == "--help" || arg == "-h") {
    request.kind = CommandRequest::Kind::kHelp;
    return request;
  }
  if (arg == "--version") {
    request.kind = CommandRequest::Kind::kVersion;
    return request;
  }
  for (std::string_view option : options) {
    if (arg == option) {
      request.kind = CommandRequest::Kind::kOption;
      request.option = option;
      return request;
    }
  }
  request.kind = CommandRequest::Kind::kUsageError;
  request.error = UsageError(
      program, (arg.starts_with('-') ? "unknown option '" : "unexpected argument '") + Shown(arg) + "'");
  return request;
}

std::string VersionText(std::string_view program, std::string_view version) {
  std::string text(program);
  text += ' ';
  text += version;
  text +=
      "\nCopyright (c) 2026 The KELVORN developers\n"
      "Free software under the MIT licence; there is NO WARRANTY.\n";
  return text;
}

bool WriteStandardOutput(std::string_view program, std::string_view text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  if (std::fflush(stdout) == 0 && written) return true;
  const int error = errno;
  std::fprintf(stderr, "%.*s: cannot write to standard output: %s\n", static_cast<int>(program.size()),
               program.data(), std::strerror(error));
  return false;
}

}  // namespace kv
