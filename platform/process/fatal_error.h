// The platform's fatal error: the terminal given back, one line on standard
// error, and the program ended with the error's number as its status. A
// run-time error number, whose numbers below 100 are those of DOS errors.
#pragma once

namespace kv {

// Allocates nothing and runs no destructor: safe when memory has run out.
[[noreturn]] void FatalError(int code);

// Makes every lack of memory that no code handles end with FatalError(8):
// a std::bad_alloc that leaves main, a noexcept function or a destructor
// reaches the terminate handler, which this installs, with nothing unwound;
// so does a std::bad_alloc that could not be made for want of memory. Any
// other exception there gives the terminal back and aborts.
void EndOnLackOfMemory();

}  // namespace kv
