#include "platform/terminal/video_mode.h"

#include <gtest/gtest.h>

#include <vector>

namespace kv {
namespace {

// The window size asked for: the screen's rows, never fewer rows than the
// terminal had at start nor fewer than 80 columns, and only when it changes.
TEST(VideoMode, AsksForTheSizeTheScreenNeedsOnceEach) {
  struct Step {
    int screen_rows;
    bool asks;
    int rows, columns;
  };
  struct Case {
    const char* name;
    int start_rows, start_columns;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"a 24 x 80 terminal",
       24,
       80,
       {{25, true, 25, 80}, {25, false, 25, 80}, {50, true, 50, 80}, {25, true, 25, 80}}},
      {"a larger terminal keeps its size", 60, 132, {{25, false, 60, 132}, {50, false, 60, 132}}},
      {"a size not told", 0, 0, {{25, true, 25, 80}, {25, false, 25, 80}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VideoMode video;
    video.SetStartSize(c.start_rows, c.start_columns);
    EXPECT_EQ(video.StartRows(), c.start_rows);
    EXPECT_EQ(video.StartColumns(), c.start_columns);
    for (const Step& s : c.steps) {
      int rows = 0, columns = 0;
      EXPECT_EQ(video.NextSizeRequest(s.screen_rows, rows, columns), s.asks) << s.screen_rows;
      EXPECT_EQ(rows, s.rows);
      EXPECT_EQ(columns, s.columns);
    }
  }
}

TEST(VideoMode, BlanksInTheOverrideColourWhileSet) {
  VideoMode video;
  EXPECT_EQ(video.BlankAttribute(), 0x07);
  video.SetOverrideColour(0x1F);
  EXPECT_EQ(video.BlankAttribute(), 0x1F);
  video.ClearOverrideColour();
  EXPECT_EQ(video.BlankAttribute(), 0x07);
}

}  // namespace
}  // namespace kv
