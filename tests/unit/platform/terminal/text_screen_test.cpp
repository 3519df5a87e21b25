#include "platform/terminal/text_screen.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

// Saving a rectangle gives, cell by cell, what At reads there: the screen's
// cells where it is on the screen, blanks where it is off it.
TEST(TextScreen, SaveReadsWhatAtReads) {
  TextScreen screen(5, 7);
  for (int r = 1; r <= 5; ++r)
    for (int c = 1; c <= 7; ++c)
      screen.Put(r, c,
                 Cell{static_cast<std::uint8_t>('A' + r * 7 + c), static_cast<std::uint8_t>(r * 16 + c)});
  const Rect rects[] = {{1, 1, 5, 7}, {2, 3, 2, 2}, {0, 0, 7, 9}, {-3, 5, 4, 6}, {4, -2, 5, 3},
                        {6, 1, 2, 2}, {1, 8, 2, 2}, {3, 3, 0, 4}, {2, 2, 1, 1}};
  for (const Rect& rect : rects) {
    SCOPED_TRACE(std::to_string(rect.row) + "," + std::to_string(rect.column) + " " +
                 std::to_string(rect.rows) + "x" + std::to_string(rect.columns));
    const std::vector<Cell> saved = screen.Save(rect);
    ASSERT_EQ(saved.size(), static_cast<std::size_t>(std::max(0, rect.rows * rect.columns)));
    std::size_t i = 0;
    for (int r = rect.row; r <= rect.Bottom(); ++r)
      for (int c = rect.column; c <= rect.Right(); ++c)
        EXPECT_EQ(saved[i++], screen.At(r, c)) << r << "," << c;
  }
}

}  // namespace
}  // namespace kv
