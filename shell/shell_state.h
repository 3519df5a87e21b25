// What the shell's procedures share: the console, the colour table and the
// window system, the platform's pending error, and the shell's global texts.
#pragma once

#include <array>
#include <string>

#include "platform/base/dos_error.h"
#include "platform/base/fixed_text.h"
#include "platform/files/record_queue.h"
#include "platform/print/printer.h"
#include "platform/terminal/console.h"
#include "shell/screens/colour_table.h"
#include "shell/screens/window_system.h"

namespace kv {

inline constexpr std::size_t kMessageLineLength = 45;
inline constexpr std::size_t kErrorReportLength = 198;

struct ShellState {
  explicit ShellState(Console& c) : console(c), windows(c, colours) {
    for (std::string& line : message_lines) line = Fixed("", kMessageLineLength);
  }
  ShellState(const ShellState&) = delete;
  ShellState& operator=(const ShellState&) = delete;

  Console& console;
  ColourTable colours = IdentityColourTable();  // until the style file replaces entries
  WindowSystem windows;
  PendingError error;                                        // ErrorCode, ErrorText, ErrorFile
  std::array<std::string, 3> message_lines;                  // MessageLines, 45 characters each
  std::string error_report = Fixed("", kErrorReportLength);  // ErrorReport
  int run_code = 0;                                          // RunCode of the last child
  // Settings of the help viewer: the memory its queue of lines may take, and
  // where printer devices are looked up.
  std::size_t help_queue_budget = RecordQueue::kUnlimited;
  Environment printer_environment = ProcessEnvironment();
};

}  // namespace kv
