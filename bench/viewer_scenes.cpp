/*
 * Builds five 25 x 80 screens of a text viewer in memory, each complete in itself. ViewerSteps
 * chooses the top line, bar row and title mark; Viewer lays out the screen through Fill and Put,
 * taking its text from DocumentLine. Nothing is random between runs, so differences between
 * neighbouring screens come only from those three choices.
 */
#include "bench/viewer_scenes.h"

#include <array>
#include <string_view>

namespace kv::bench {
namespace {

constexpr std::uint8_t kWindow = kWindowAttr;
constexpr std::uint8_t kTitle = 0x70;   // black on light grey
constexpr std::uint8_t kBar = 0x30;     // black on cyan
constexpr std::uint8_t kButton = 0x20;  // black on green

constexpr int kListTop = 2;
constexpr int kListRows = 21;
constexpr int kTextColumn = 2;
constexpr int kTextWidth = 60;
constexpr int kBarWidth = 79;
constexpr int kDocumentLines = 400;

// Line n of the document: words of varied length, cut or padded to the width.
std::string DocumentLine(int n) {
  // The text depends on n alone, so a document line looks the same wherever it is scrolled to.
  static constexpr std::array<std::string_view, 16> kWords = {
      "the",   "menu",    "shell", "starts", "programs", "from", "a",      "list",
      "while", "purging", "old",   "files",  "keeps",    "disk", "space,", "free."};
  std::string line;
  auto state = static_cast<std::uint32_t>(n) * 2654435761u + 12345u;
  while (line.size() < kTextWidth) {
    state = state * 1103515245u + 12345u;
    line += kWords[(state >> 16) % kWords.size()];
    line += (state >> 24) % 5 == 0 ? "  " : " ";
  }
  // The loop leaves at least 60 characters, so this only cuts, perhaps within a word.
  line.resize(kTextWidth);
  return line;
}

// Text past column 80 is dropped; the row and the starting column must be valid.
void Put(Screen& s, int row, int column, std::string_view text, std::uint8_t attr) {
  for (std::size_t i = 0; i < text.size() && column + static_cast<int>(i) <= Screen::kColumns; ++i) {
    s.At(row, column + static_cast<int>(i)) = SceneCell{text[i], attr};
  }
}

// Both `from` and `to` are included.
void Fill(Screen& s, int row, int from, int to, std::uint8_t attr) {
  for (int c = from; c <= to; ++c) s.At(row, c) = SceneCell{' ', attr};
}

// The viewer showing document lines from `top`, the bar on list row `bar`
// (1-based), a mark in the title once the text was changed.
Screen Viewer(int top, int bar, bool modified) {
  Screen s;
  for (auto& cell : s.cells) cell = SceneCell{' ', kWindow};
  Fill(s, 1, 1, Screen::kColumns, kTitle);
  Put(s, 1, 33, "README.TXT", kTitle);
  if (modified) s.At(1, 2).ch = '*';
  for (int i = 0; i < kListRows; ++i) {
    int row = kListTop + i;
    // The bar counts from 1: bar 20 is i = 19, screen row 21. It fills columns 1 to 79, and column
    // 80 keeps the window's colour.
    std::uint8_t attr = i + 1 == bar ? kBar : kWindow;
    if (attr != kWindow) Fill(s, row, 1, kBarWidth, attr);
    Put(s, row, kTextColumn, DocumentLine(top + i), attr);
  }
  Fill(s, 24, 1, Screen::kColumns, kTitle);
  Put(s, 24, 2,
      "Lines " + std::to_string(top) + "-" + std::to_string(top + kListRows - 1) + " of " +
          std::to_string(kDocumentLines),
      kTitle);
  Put(s, 24, 60, "F1 Help  Esc Close", kTitle);
  Put(s, 25, 30, "  OK  ", kButton);
  Put(s, 25, 44, " Cancel ", kButton);
  return s;
}

}  // namespace

// Order and count matter: the renderer benchmark draws step 0 whole and steps 1 to 4 over their
// predecessors.
std::vector<Step> ViewerSteps() {
  std::vector<Step> steps;
  steps.push_back({"full-redraw", Viewer(1, 20, false)});
  steps.push_back({"one-cell", Viewer(1, 20, true)});
  steps.push_back({"bar-moved", Viewer(1, 21, true)});
  // The bar stays on screen row 22 while the text moves up one line beneath it.
  steps.push_back({"scrolled", Viewer(2, 21, true)});
  steps.push_back({"page-down", Viewer(2 + kListRows, 21, true)});
  return steps;
}

}  // namespace kv::bench
