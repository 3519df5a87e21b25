// Reading environment variables, replaceable in tests.
#pragma once

#include <functional>

namespace kv {

// The value of a variable, or null when it is not set.
using Environment = std::function<const char*(const char*)>;

// The process environment.
Environment ProcessEnvironment();

}  // namespace kv
