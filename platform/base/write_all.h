// Writing every byte to a descriptor, through short writes and interruptions.
#pragma once

#include <string_view>

namespace kv {

// Writes all of `bytes` to `fd`, retrying after EINTR and, for a descriptor
// that would block, waiting until it is writable. Answers 0, or the errno of
// the write that failed (EIO for a write that took nothing). Async-signal-safe:
// only write(2) and poll(2), and errno as it was on return.
int WriteAll(int fd, std::string_view bytes);

}  // namespace kv
