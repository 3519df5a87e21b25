/*
 * Maps DOS device names to host targets through environment settings, and tests whether output to
 * a target could start. ResolvePrinter builds the PrinterTarget, and TargetReady picks a check by
 * its kind: a program lookup, a question to the print server, a port status query or a trial open.
 * The two public readiness functions share that check and differ in whether a missing file may be
 * created. Nothing is remembered between calls, so an answer describes the moment it was asked.
 */
#include "platform/print/printer.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/base/ascii.h"
#include "platform/base/fixed_text.h"
#include "platform/files/dos_file.h"
#include "platform/files/program_location.h"
#include "platform/print/cups_queue.h"

#if defined(__linux__)
#include <linux/lp.h>
#endif

namespace kv {
namespace {

constexpr std::array<std::string_view, 6> kDevices = {"LPT1", "LPT2", "LPT3", "LPT4", "COM1", "COM2"};

std::string DefaultTarget(std::string_view device) {
  if (device == "LPT1") return "/dev/lp0";
  if (device == "LPT2") return "/dev/lp1";
  if (device == "LPT3") return "/dev/lp2";
  return {};
}

// The command's program: its first word, found as a path or along PATH.
bool ProgramFound(std::string_view command, const Environment& env) {
  // A command of blanks alone has no program; leaving here also keeps npos out of remove_prefix.
  std::size_t start = command.find_first_not_of(" \t");
  if (start == std::string_view::npos) return false;
  command.remove_prefix(start);
  const char* path_value = env("PATH");
  return !FindCommand(command.substr(0, command.find_first_of(" \t")),
                      path_value ? path_value : "/usr/bin:/bin")
              .empty();
}

// Ready means that the status query itself succeeds; the bits it puts in status are not examined.
bool ParallelPortReady(const std::string& path) {
  FileHandle port(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!port.valid()) return false;
#if defined(LPGETSTATUS)
  int status = 0;
  return ::ioctl(port.get(), LPGETSTATUS, &status) == 0;
#else
  return false;  // no status query on this host
#endif
}

bool PathWritable(const std::string& path, bool create) {
  // Non-blocking, so that a FIFO without a reader answers at once.
  const int flags = O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (create ? O_CREAT : 0);
  FileHandle file(::open(path.c_str(), flags, 0666));
  if (file.valid()) return true;
  // With `create` a missing file would have been made, so the failure is final; without it, only a
  // missing file leads on to the folder check.
  if (create || errno != ENOENT) return false;
  const std::string::size_type slash = path.rfind('/');
  // "out.txt" gives ".", "/out.txt" gives "/" and "/tmp/out.txt" gives "/tmp".
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  // Adding a file to a folder takes both write and search permission.
  return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

// Only a queue brings a reason along; `create` matters only for a path that is not a parallel
// port.
Readiness TargetReady(const PrinterTarget& target, const Environment& env, bool create) {
  switch (target.kind) {
    case PrinterTarget::Kind::kNone: return {};
    case PrinterTarget::Kind::kPipe: return {ProgramFound(target.target, env), {}};
    case PrinterTarget::Kind::kCups: return AskQueue(target.target);
    case PrinterTarget::Kind::kPath:
      if (IsParallelPort(target.target)) return {ParallelPortReady(target.target), {}};
      return {PathWritable(target.target, create), {}};
  }
  return {};
}

constexpr std::string_view kCupsPrefix = "cups:";

}  // namespace

bool IsParallelPort(std::string_view path) {
  std::string_view name = path;
  // The longer prefix is tried first: "/dev/usb/lp0" also starts with "/dev/", and would leave
  // "usb/lp0", which fails the "lp" test.
  if (name.starts_with("/dev/usb/")) {
    name.remove_prefix(9);
  } else if (name.starts_with("/dev/")) {
    name.remove_prefix(5);
  } else {
    return false;
  }
  // A bare "/dev/lp" is refused here, since the digit search below finds nothing wrong in an empty
  // rest.
  if (!name.starts_with("lp") || name.size() == 2) return false;
  return name.substr(2).find_first_not_of("0123456789") == std::string_view::npos;
}

PrinterTarget ResolvePrinter(std::string_view device_name, const Environment& env) {
  std::string_view name = TrimRight(device_name);
  // Blanks go before the colon, so "lpt1:  " becomes "LPT1"; a second colon makes the name
  // unknown.
  if (!name.empty() && name.back() == ':') name.remove_suffix(1);
  PrinterTarget out;
  std::string device = AsciiUpper(name);
  bool known = false;
  for (std::string_view d : kDevices) known = known || d == device;
  if (!known) return out;
  out.device = device;
  std::string value(EnvironmentValue(env, ("KELVORN_" + device).c_str()));
  if (value.empty()) value = DefaultTarget(device);
  // The target stays kNone but `device` is filled in, which tells a known device without a target
  // from an unknown name.
  if (value.empty()) return out;
  if (value.front() == '|') {
    out.kind = PrinterTarget::Kind::kPipe;
    out.target = value.substr(1);
  } else if (value.starts_with(kCupsPrefix)) {
    out.kind = PrinterTarget::Kind::kCups;
    // "cups: office " gives the queue "office"; "cups:" gives an empty name, the default
    // destination.
    out.target = std::string(Trim(std::string_view(value).substr(kCupsPrefix.size())));
  } else {
    out.kind = PrinterTarget::Kind::kPath;
    out.target = value;
  }
  // A printer on a port reads the PC's bytes; a command or a queue (the print
  // server reads plain text as UTF-8) gets UTF-8, unless the port says otherwise.
  out.encoding = out.kind == PrinterTarget::Kind::kPath ? TextEncoding::kCp437 : TextEncoding::kUtf8;
  // The setting overrides the choice by kind; "437" on a queue also makes PrinterOutput send the
  // job raw.
  const std::string codepage =
      AsciiUpper(Trim(EnvironmentValue(env, ("KELVORN_" + device + "_CODEPAGE").c_str())));
  if (codepage == "PC" || codepage == "CP437" || codepage == "437") {
    out.encoding = TextEncoding::kCp437;
  } else if (codepage == "UTF8" || codepage == "UTF-8") {
    out.encoding = TextEncoding::kUtf8;
  } else if (!codepage.empty()) {
    out.unknown_codepage = codepage;
  }
  return out;
}

// Puts back the prefix that ResolvePrinter took off; a default target shows as its path, such as
// "/dev/lp0".
std::string TargetText(const PrinterTarget& target) {
  switch (target.kind) {
    case PrinterTarget::Kind::kNone: return {};
    case PrinterTarget::Kind::kPipe: return "|" + target.target;
    case PrinterTarget::Kind::kCups: return std::string(kCupsPrefix) + target.target;
    case PrinterTarget::Kind::kPath: return target.target;
  }
  return {};
}

// A `length` beyond the end of `name` takes the whole name; asking about a missing file can leave
// an empty one behind.
std::uint32_t DeviceReady(std::string_view name, std::size_t length, const Environment& env) {
  return TargetReady(ResolvePrinter(name.substr(0, length), env), env, true).ready ? 1 : 0;
}

Readiness PrinterReadyWithoutCreating(const PrinterTarget& target, const Environment& env) {
  return TargetReady(target, env, false);
}

}  // namespace kv
