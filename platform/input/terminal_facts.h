// What a terminal type can do, as the terminal database (terminfo) states it,
// or as the built-in table guesses it for a type the database lacks.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/input/terminal_keys.h"

namespace kv {

// A key's string as the terminal sends it.
struct KeyString {
  std::string bytes;
  TermKey key = TermKey::kEsc;
  KeyModifiers mods;
  bool operator==(const KeyString&) const = default;
};

struct TerminalFacts {
  bool cursor_addressing = false;  // cup
  bool back_colour_erase = false;  // bce: erased cells take the current background
  int colours = 0;                 // colors; 0 when the terminal has none
  bool direct_colour = false;      // RGB or Tc: 24-bit colours
  bool repeat = false;             // rep (CSI n b)
  bool erase_characters = false;   // ech (CSI n X)
  bool scroll_region = false;      // csr (DECSTBM)
  bool scroll_by_count = false;    // indn and rin (CSI n S, CSI n T)
  bool alternate_screen = false;   // smcup
  bool decsc = false;              // sc and rc as DECSC and DECRC (ESC 7, ESC 8)
  // The line-drawing set: how to enter it, leave it and make it available
  // (smacs, rmacs, enacs), and acsc: pairs of a VT100 line-drawing character
  // and the one this terminal takes for it.
  std::string enter_line_drawing, exit_line_drawing, enable_line_drawing, line_drawing_map;
  std::vector<KeyString> keys;  // kcuu1, kf1 ... as the terminal sends them
};

// The facts of terminal type `term` from terminfo; nothing when the database
// has no such entry.
std::optional<TerminalFacts> ReadTerminfo(std::string_view term);

// The built-in guess for a type that terminfo lacks, from its name alone.
TerminalFacts GuessedFacts(std::string_view term);

}  // namespace kv
