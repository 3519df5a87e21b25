/*
 * Splits a marked-up face text into the lines shown and the place of its hot-key letter in a
 * single pass over the characters.
 */
#include "shell/screens/face_text.h"

#include "platform/base/ascii.h"

namespace kv {

FaceText ParseFaceText(std::string_view text) {
  FaceText face;
  face.lines.emplace_back();
  for (std::size_t i = 0; i < text.size(); ++i) {
    char ch = text[i];
    if (ch == '|') {
      if (i + 1 < text.size()) face.lines.emplace_back();
      continue;
    }
    if (ch == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') {
        face.lines.back() += '&';
        ++i;
        continue;
      }
      // The first marked letter counts. Its column is noted before the next pass adds it: "  E&xit
      // |" gives column 3.
      if (face.hot_letter == 0 && i + 1 < text.size() && text[i + 1] != '|') {
        char letter = text[i + 1];
        face.hot_letter = AsciiUpper(letter);
        face.hot_line = static_cast<int>(face.lines.size()) - 1;
        face.hot_column = static_cast<int>(face.lines.back().size());
      }
      continue;
    }
    face.lines.back() += ch;
  }
  return face;
}

}  // namespace kv
