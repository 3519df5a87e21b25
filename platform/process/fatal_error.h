// The platform's fatal error: the terminal given back, one line on standard
// error, and the program ended with the error's number as its status.
#pragma once

namespace kv {

[[noreturn]] void FatalError(int code);

}  // namespace kv
