#include "purge/job_file_name.h"

#include "platform/base/fixed_text.h"

namespace kv {

std::optional<std::string> MakeJobFileName(std::string_view entry) {
  std::string name = Fixed(entry, kListEntryWidth);
  const std::size_t blank = name.find(' ');
  if (blank == std::string::npos || blank > 8) return std::nullopt;
  name[8] = '.';
  if (blank < 8) {
    // The "." and the extension move left onto the first blank.
    for (std::size_t i = 0; i < 4; ++i) name[blank + i] = name[8 + i];
    for (std::size_t i = blank + 4; i < kListEntryWidth; ++i) name[i] = ' ';
  }
  return name;
}

}  // namespace kv
