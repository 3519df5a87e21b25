// The screens of a text viewer that the renderer byte comparison draws: the
// same cells for our renderer and for the ncurses peer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv::bench {

// The window's attribute: light grey on blue. The scenes use colours 0-7
// only, so that an eight-colour terminal description shows them too.
inline constexpr std::uint8_t kWindowAttr = 0x17;

struct SceneCell {
  char ch = ' ';
  std::uint8_t attr = 0;  // PC text attribute
};

struct Screen {
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;
  std::vector<SceneCell> cells = std::vector<SceneCell>(kRows * kColumns);
  SceneCell& At(int row, int column) {
    return cells[static_cast<std::size_t>((row - 1) * kColumns + column - 1)];
  }
  const SceneCell& At(int row, int column) const {
    return cells[static_cast<std::size_t>((row - 1) * kColumns + column - 1)];
  }
};

struct Step {
  std::string name;  // one word, for the table
  Screen screen;
};

// The screens in drawing order: the first is painted on an empty terminal,
// every later one is a change from the one before it.
std::vector<Step> ViewerSteps();

}  // namespace kv::bench
