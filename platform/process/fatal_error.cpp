#include "platform/process/fatal_error.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string_view>

#include "platform/base/dos_error.h"
#include "platform/base/write_all.h"
#include "platform/terminal/terminal_device.h"

namespace kv {
namespace {

// Room for a small exception object: when even that is not there, the lack of
// memory is what ended the program.
constexpr std::size_t kExceptionRoom = 1024;

[[noreturn]] void OnTerminate() {
  constexpr int kNoMemory = static_cast<int>(DosError::kInsufficientMemory);
  if (std::exception_ptr pending = std::current_exception()) {
    try {
      std::rethrow_exception(pending);
    } catch (const std::bad_alloc&) {
      FatalError(kNoMemory);
    } catch (...) {
    }
  } else {
    // Nothing to rethrow: so it is when the std::bad_alloc itself could not
    // be made (the runtime's emergency reserve is made at start, and is not
    // there when memory was short even then).
    void* volatile room = std::malloc(kExceptionRoom);
    if (room == nullptr) FatalError(kNoMemory);
    std::free(room);
  }
  GiveTerminalBack();
  std::abort();
}

}  // namespace

void FatalError(int code) {
  GiveTerminalBack();
  // The line is made on the stack: the heap may be what ran out.
  const std::string_view text = DosErrorText(static_cast<DosError>(code));
  char line[160];
  const int n = std::snprintf(line, sizeof line, "Run-time error %d: %.*s\n", code,
                              static_cast<int>(text.size()), text.data());
  if (n > 0)
    WriteAll(STDERR_FILENO,
             std::string_view(line, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof line - 1)));
  std::_Exit(code);
}

void EndOnLackOfMemory() { std::set_terminate(OnTerminate); }

}  // namespace kv
