// Fixed-length texts: padded on the right with blanks, cut on assignment,
// compared without their trailing blanks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace kv {

// The text cut or blank-padded to exactly n characters.
inline std::string Fixed(std::string_view text, std::size_t n) {
  std::string out(text.substr(0, n));
  out.resize(n, ' ');
  return out;
}

inline std::string_view TrimRight(std::string_view text) {
  // Fixed-length records end in many blanks: eight at a time, then one by one.
  std::size_t end = text.size();
  constexpr std::uint64_t kBlanks = 0x2020202020202020ull;
  for (std::uint64_t word = 0; end >= 8; end -= 8) {
    std::memcpy(&word, text.data() + end - 8, 8);
    if (word != kBlanks) break;
  }
  while (end > 0 && text[end - 1] == ' ') --end;
  return text.substr(0, end);
}

inline std::string_view TrimLeft(std::string_view text) {
  std::size_t start = text.find_first_not_of(' ');
  return start == std::string_view::npos ? std::string_view{} : text.substr(start);
}

inline std::string_view Trim(std::string_view text) { return TrimLeft(TrimRight(text)); }

// "Blank" means all blanks (an empty text is blank too).
inline bool IsBlank(std::string_view text) { return TrimRight(text).empty(); }

// Comparison of fixed-length texts: trailing blanks do not count.
inline bool SameText(std::string_view a, std::string_view b) { return TrimRight(a) == TrimRight(b); }

}  // namespace kv
