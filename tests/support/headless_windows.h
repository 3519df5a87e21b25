// A console with no terminal behind it (keys scripted, the screen kept in
// memory), and what the tests of the screens build on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/terminal/console.h"
#include "shell/screens/window_system.h"

namespace kv::test {

// Every colour number mapped to itself: the colours as the screens write them.
inline ColourTable IdentityColours() {
  ColourTable colours{};
  for (std::size_t i = 0; i < colours.size(); ++i) colours[i] = static_cast<std::uint8_t>(i);
  return colours;
}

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
  ColourTable colours = IdentityColours();
  WindowSystem windows{*console, colours};
};

}  // namespace kv::test
