// What the renderer's two source files share: the bytes of numbers and
// control sequences, and what counts as a plain blank.
#pragma once

#include <charconv>
#include <string>

#include "platform/terminal/renderer.h"

namespace kv::renderer_helpers {

inline void AppendNumber(std::string& out, int value) {
  char buf[12];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

inline void AppendCsi(std::string& out, int n, char final_char, bool omit_one = true) {
  out += "\x1b[";
  if (!(omit_one && n == 1)) AppendNumber(out, n);
  out += final_char;
}

// A blank that shows only its background.
inline bool PlainBlank(const OutCell& c) {
  return c.ch == U' ' && (c.pen.styles & (style::kUnderline | style::kReverse)) == 0;
}

}  // namespace kv::renderer_helpers
