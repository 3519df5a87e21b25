// Printer devices: the DOS device names LPT1-LPT4, COM1 and COM2 mapped to
// host targets by the environment variables KELVORN_LPT1 ... KELVORN_COM2.
// A value is a path (a device or a file, written by appending) or "|command"
// (the text is piped to `/bin/sh -c command`). Unset or empty, LPT1-LPT3 are
// /dev/lp0-/dev/lp2 and LPT4, COM1 and COM2 have no target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/environment.h"

namespace kv {

struct PrinterTarget {
  enum class Kind { kNone, kPath, kPipe };
  Kind kind = Kind::kNone;
  std::string target;  // the path, or the command without its "|"
  std::string device;  // the DOS device name, upper case ("LPT1"); empty for an unknown name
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
// written.
bool PrinterReadyWithoutCreating(const PrinterTarget& target, const Environment& env);

// Whether `path` is a parallel port device of the kernel's printer driver.
bool IsParallelPort(std::string_view path);

}  // namespace kv
