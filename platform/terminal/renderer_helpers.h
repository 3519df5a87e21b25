// What the renderer's two source files share: the bytes of control
// sequences, and what counts as a plain blank.
#pragma once

#include <string>

#include "platform/base/decimal.h"
#include "platform/terminal/renderer.h"

namespace kv::renderer_helpers {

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
