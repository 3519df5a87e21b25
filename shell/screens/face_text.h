// The face of a button, prompt or radio text: a single "&" marks the next
// character as the hot-key letter and is not shown, "&&" shows one "&", and
// "|" starts a new line except in the last position.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kv {

struct FaceText {
  std::vector<std::string> lines;  // the characters shown, line by line
  int hot_line = -1;               // where the hot-key letter stands, -1 when none
  int hot_column = -1;             // 0-based within its line
  char hot_letter = 0;             // upper case, 0 when none
  int Width() const { return lines.empty() ? 0 : static_cast<int>(lines.front().size()); }
};

FaceText ParseFaceText(std::string_view text);

}  // namespace kv
