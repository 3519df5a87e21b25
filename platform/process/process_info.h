// What the process holds: open files and memory, for the diagnostic window.
#pragma once

#include <cstddef>

namespace kv {

// Number of open file descriptors (0 when it cannot be told).
std::size_t OpenFileCount();
// Resident memory in KiB (0 when it cannot be told).
std::size_t MemoryInUseKiB();

}  // namespace kv
