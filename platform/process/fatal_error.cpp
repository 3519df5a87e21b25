#include "platform/process/fatal_error.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/base/dos_error.h"
#include "platform/terminal/terminal_device.h"

namespace kv {

void FatalError(int code) {
  GiveTerminalBack();
  std::string line = "Run-time error " + std::to_string(code) + ": " +
                     std::string(DosErrorText(static_cast<DosError>(code))) + "\n";
  std::fputs(line.c_str(), stderr);
  std::_Exit(code);
}

}  // namespace kv
