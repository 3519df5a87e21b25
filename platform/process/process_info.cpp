/*
 * Both figures are read anew from Linux's /proc/self at each call, so they describe the calling
 * process at that moment.
 */
#include "platform/process/process_info.h"

#include <dirent.h>

#include <fstream>
#include <string>

namespace kv {

std::size_t OpenFileCount() {
  DIR* d = ::opendir("/proc/self/fd");
  if (d == nullptr) return 0;
  std::size_t count = 0;
  while (dirent* e = ::readdir(d)) {
    // This skips "." and ".."; the descriptors' own entries are named by number.
    if (e->d_name[0] != '.') ++count;
  }
  ::closedir(d);
  return count > 0 ? count - 1 : 0;  // less the one reading the list
}

std::size_t MemoryInUseKiB() {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word) {
    if (word == "VmRSS:") {
      std::size_t kib = 0;
      status >> kib;
      return kib;
    }
  }
  return 0;
}

}  // namespace kv
