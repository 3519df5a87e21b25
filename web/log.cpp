#include "web/log.h"

#include <unistd.h>

#include "platform/base/write_all.h"

namespace kv::web {

void LogEvent(std::string_view line) {
  std::string out = "kelvorn-web: ";
  out.append(line);
  out.push_back('\n');
  WriteAll(STDERR_FILENO, out);  // one write: lines of events never interleave
}

std::string LogSafe(std::string_view text, std::size_t limit) {
  std::string out;
  for (char c : text) {
    if (out.size() >= limit) {
      out += "...";
      break;
    }
    out.push_back(c > ' ' && c < 127 ? c : '?');
  }
  return out;
}

}  // namespace kv::web
