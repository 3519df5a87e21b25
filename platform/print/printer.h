// Printer devices: the DOS device names LPT1-LPT4, COM1 and COM2 mapped to
// host targets by the environment variables KELVORN_LPT1 ... KELVORN_COM2.
// A value is a path (a device or a file, written by appending), "|command"
// (the text is piped to `/bin/sh -c command`) or "cups:QUEUE" (a queue of the
// print server, "cups:" alone its default destination). Unset or empty,
// LPT1-LPT3 are /dev/lp0-/dev/lp2 and LPT4, COM1 and COM2 have no target.
// KELVORN_LPT1_CODEPAGE (and so on) = "pc" or "utf8" chooses the code page the
// text goes out in; unset, a path gets the PC's bytes, a command or a queue
// UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/environment.h"
#include "platform/base/text_encoding.h"

namespace kv {

struct PrinterTarget {
  enum class Kind { kNone, kPath, kPipe, kCups };
  Kind kind = Kind::kNone;
  std::string target;  // the path, the command without its "|", or the queue (empty: the default)
  std::string device;  // the DOS device name, upper case ("LPT1"); empty for an unknown name
  // The code page the text goes out in: the PC's bytes or UTF-8.
  TextEncoding encoding = TextEncoding::kCp437;
  // The setting's value when it was neither "pc" nor "utf8" (then ignored).
  std::string unknown_codepage;
};

// The target as the user wrote it: the path, "|command" or "cups:QUEUE".
std::string TargetText(const PrinterTarget& target);

// Whether output to a target can start, and when not, the host's reason
// (empty where it has none to tell).
struct Readiness {
  bool ready = false;
  std::string reason;
};

// The target of a DOS device name (any case, trailing blanks and one final
// ":" ignored).
PrinterTarget ResolvePrinter(std::string_view device_name, const Environment& env);

// Non-zero when output to the device named by the first `length` characters
// of `name` can start: a /dev/lp port answers the kernel's printer status
// query; another path can be opened for appending (a missing file is
// created empty); a pipe's program (its first word) is found as a path or
// on PATH. A name without a target is never ready.
std::uint32_t DeviceReady(std::string_view name, std::size_t length, const Environment& env);

// Whether output to `target` can start, as DeviceReady tells, except that a
// missing file is never created: it counts as ready when its folder can be
// written. A queue is ready when the print server says it exists, accepts
// jobs and is not stopped; the reason says why not.
Readiness PrinterReadyWithoutCreating(const PrinterTarget& target, const Environment& env);

// Whether `path` is a parallel port device of the kernel's printer driver.
bool IsParallelPort(std::string_view path);

}  // namespace kv
