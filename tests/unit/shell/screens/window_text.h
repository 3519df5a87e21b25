// A window's cells as text, so that a test compares a whole window with one
// golden string.
#pragma once

#include <string>

#include "platform/base/cp437.h"
#include "platform/base/utf8.h"
#include "platform/terminal/text_screen.h"

namespace kv::test {

// The characters of `r`, one line a row, each ending in "\n", code page 437
// shown as its Unicode characters (a frame reads as "█▄▄█").
inline std::string WindowText(const TextScreen& screen, const Rect& r) {
  std::string text;
  for (int row = r.row; row <= r.Bottom(); ++row) {
    for (int column = r.column; column <= r.Right(); ++column)
      AppendUtf8(text, Cp437ToUnicode(screen.At(row, column).ch));
    text += '\n';
  }
  return text;
}

}  // namespace kv::test
