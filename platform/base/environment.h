// Reading environment variables, replaceable in tests.
#pragma once

#include <functional>
#include <string_view>

namespace kv {

// The value of a variable, or null when it is not set.
using Environment = std::function<const char*(const char*)>;

// The process environment.
Environment ProcessEnvironment();

// The value of a variable, empty when it is not set.
inline std::string_view EnvironmentValue(const Environment& env, const char* name) {
  const char* value = env(name);
  return value ? value : "";
}

}  // namespace kv
