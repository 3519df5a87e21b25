// Appending a number in decimal, without a locale or a temporary string.
#pragma once

#include <charconv>
#include <concepts>
#include <string>

namespace kv {

template <std::integral T>
void AppendNumber(std::string& out, T value) {
  char buf[24];
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, result.ptr);
}

}  // namespace kv
