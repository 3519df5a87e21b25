// The PC key codes of keys that a terminal reports with modifiers: the BIOS
// gives Shift, Ctrl and Alt forms of some keys and not of others.
#pragma once

#include <cstdint>

#include "platform/keys.h"

namespace kv {

// Keys that reach a terminal program as escape sequences or control bytes.
enum class TermKey : std::uint8_t {
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
  kUp,
  kDown,
  kRight,
  kLeft,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kInsert,
  kDelete,
  kCenter,
  kTab,
  kEnter,
  kBackspace,
  kEsc,
};

// F1..F12 by number (1-based); `n` must be in 1..12.
constexpr TermKey FunctionKey(int n) { return static_cast<TermKey>(n - 1); }

struct KeyModifiers {
  bool shift = false;
  bool alt = false;
  bool ctrl = false;
  bool operator==(const KeyModifiers&) const = default;
};

// The modifiers of an xterm modifier parameter (1 + bits: 1 Shift, 2 Alt, 4 Ctrl);
// 0 or 1 (left out or none) gives none. Meta and lock bits are ignored.
KeyModifiers ModifiersOfParam(int param);

// The PC code of `key` with `mods`: the Alt form where the BIOS has one and Alt is
// held, else the Ctrl form, else the Shift form, else the plain key.
KeyCode PcKeyOf(TermKey key, KeyModifiers mods);

// Alt plus a printable ASCII character: letters by AltLetter, the digit row
// (with - and =, shifted or not) at 0x78..0x83, Alt+Space as Space, other keys
// their scan code with character 0.
KeyCode AltOfChar(std::uint8_t ch);

// A control byte as typed (0x00-0x1F, 0x7F): Ctrl+letter codes, CR Enter, LF
// Ctrl+Enter, TAB Tab, BS and DEL Backspace, NUL Ctrl+2, ESC Esc.
KeyCode ControlKey(std::uint8_t ch);

// A character with modifiers, as terminals report it in their extended key
// forms: Alt and Ctrl forms where the PC has them; characters beyond ASCII by
// their code page 437 byte. kNone when there is no PC key for it.
KeyCode PcKeyOfChar(char32_t ch, KeyModifiers mods);

}  // namespace kv
