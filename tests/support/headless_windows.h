// A console with no terminal behind it (keys scripted, the screen kept in
// memory), and what the tests of the screens build on it.
#pragma once

#include <memory>
#include <string>

#include "platform/terminal/console.h"
#include "shell/screens/colour_table.h"
#include "shell/screens/window_system.h"

namespace kv::test {

// The characters of LENGTH cells of ROW from COLUMN (both 1-based).
inline std::string RowText(const TextScreen& screen, int row, int column = 1, int length = 80) {
  std::string text;
  for (int c = column; c < column + length; ++c) text += static_cast<char>(screen.At(row, c).ch);
  return text;
}

// A headless console and a window system on it with the identity colours,
// drawing without pauses.
struct HeadlessWindows {
  explicit HeadlessWindows(ColourMode mode = ColourMode::k256) : console(Console::Headless(mode)) {
    windows.SetPaced(false);
  }
  HeadlessWindows(const HeadlessWindows&) = delete;
  HeadlessWindows& operator=(const HeadlessWindows&) = delete;

  std::unique_ptr<Console> console;
  ColourTable colours = IdentityColourTable();
  WindowSystem windows{*console, colours};
};

}  // namespace kv::test
