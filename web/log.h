// The server's log: one line per event on standard error, for the journal.
// Never a password or a cookie.
#pragma once

#include <string>
#include <string_view>

namespace kv::web {

void LogEvent(std::string_view line);

// A text from the network made safe for a log line: printable ASCII only,
// at most `limit` characters.
std::string LogSafe(std::string_view text, std::size_t limit = 64);

}  // namespace kv::web
