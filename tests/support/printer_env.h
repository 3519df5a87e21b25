// An environment made by a test for the printer services.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/print/printer.h"

namespace kv::test {

inline EnvironmentReader FakeEnvironment(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

}  // namespace kv::test
