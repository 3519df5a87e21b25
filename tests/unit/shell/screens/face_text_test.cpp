#include "shell/screens/face_text.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(FaceText, AmpersandsAndBars) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
    char hot;
    int hot_column;
  } cases[] = {
      {"  E&xit  |", {"  Exit  "}, 'X', 3},  // a final | adds no line
      {" &Run Program      ", {" Run Program      "}, 'R', 1},
      {"A&&B", {"A&B"}, 0, -1},  // && shows one & and is no hot key
      {"&&&Go", {"&Go"}, 'G', 1},
      {"Tw&o|lines", {"Two", "lines"}, 'O', 2},
      {"&a&b", {"ab"}, 'A', 0},  // the first single & counts
      {"no hot key", {"no hot key"}, 0, -1},
  };
  for (const Case& c : cases) {
    FaceText face = ParseFaceText(c.text);
    EXPECT_EQ(face.lines, c.lines) << c.text;
    EXPECT_EQ(face.hot_letter, c.hot) << c.text;
    EXPECT_EQ(face.hot_column, c.hot_column) << c.text;
  }
  EXPECT_EQ(ParseFaceText("  E&xit  |").Width(), 8);
  EXPECT_EQ(ParseFaceText(" 25/50 &Mode |").Width(), 12);
  EXPECT_EQ(ParseFaceText(" &Print ").Width(), 7);
}

}  // namespace
}  // namespace kv
