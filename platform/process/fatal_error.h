// The platform's fatal error: the terminal given back, one line on standard
// error, and the program ended with the error's number as its status. A
// run-time error number, whose numbers below 100 are those of DOS errors.
#pragma once

namespace kv {

[[noreturn]] void FatalError(int code);

}  // namespace kv
