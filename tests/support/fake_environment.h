// An environment made by a test.
#pragma once

#include <map>
#include <string>

#include "platform/base/environment.h"

namespace kv::test {

// Unset variables are absent; a value of "" is set but empty.
inline Environment FakeEnvironment(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> const char* {
    auto it = vars.find(name);
    return it == vars.end() ? nullptr : it->second.c_str();
  };
}

}  // namespace kv::test
