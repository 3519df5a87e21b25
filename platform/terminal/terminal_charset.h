// How characters reach the terminal: as UTF-8, or, where the locale's
// character set is not UTF-8, as single bytes with the terminal's
// line-drawing set (DEC special graphics) for frames, bars and shades and the
// closest character of the locale's set (else ASCII) for the rest. No byte
// it writes is one the terminal would take as a control.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/environment.h"
#include "platform/input/terminal_facts.h"
#include "platform/terminal/colour.h"

namespace kv {

class TerminalCharset {
 public:
  struct Glyph {
    char byte = '?';
    bool line_drawing = false;  // in the terminal's line-drawing set
  };

  // UTF-8.
  TerminalCharset() = default;
  // Single bytes in the locale's set `codeset` (as nl_langinfo names it), with
  // the line-drawing set of `facts`.
  static TerminalCharset SingleByte(std::string_view codeset, const TerminalFacts& facts);

  bool Utf8() const { return utf8_; }
  // The byte of `ch` (any character; one with no likeness is '?').
  Glyph Encode(char32_t ch) const;
  // Written before the first character, to enter and to leave the line-drawing set.
  const std::string& Enable() const { return enable_; }
  const std::string& EnterLineDrawing() const { return enter_; }
  const std::string& ExitLineDrawing() const { return exit_; }
  // A cell as this set can show it: a full block becomes a reversed blank.
  void Fit(char32_t& ch, Pen& pen) const;

 private:
  bool utf8_ = true;
  std::string enable_, enter_, exit_;
  std::vector<std::pair<char32_t, Glyph>> glyphs_;  // sorted by character
};

// The character set of the locale that LC_ALL, else LC_CTYPE, else LANG
// names ("ANSI_X3.4-1968" for the C locale); for a locale the system lacks,
// the set in its name; empty when unknown.
std::string LocaleCodeset(const Environment& env);

// Whether to write UTF-8: KELVORN_CHARSET=utf-8 forces it and
// KELVORN_CHARSET=line-drawing the single-byte form; otherwise the locale's
// character set decides.
bool WantsUtf8(const Environment& env, std::string_view codeset);

// The character set for this terminal and environment.
TerminalCharset ChooseCharset(const Environment& env, const TerminalFacts& facts);

}  // namespace kv
