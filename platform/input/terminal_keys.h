// The PC key codes of keys that a terminal reports with modifiers: the BIOS
// gives Shift, Ctrl and Alt forms of some keys and not of others.
#pragma once

#include <cstdint>

#include "platform/input/keys.h"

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

// What the terminal sent for one key press: a named key or a character, with
// the modifiers it reported. The decoder makes these; PcKeyOf maps them.
struct TerminalKey {
  bool is_char = false;
  TermKey key = TermKey::kEsc;  // when !is_char
  char32_t ch = 0;              // when is_char: a control byte, ASCII or beyond
  KeyModifiers mods;

  static constexpr TerminalKey Named(TermKey k, KeyModifiers m = {}) { return {false, k, 0, m}; }
  static constexpr TerminalKey Char(char32_t c, KeyModifiers m = {}) { return {true, TermKey::kEsc, c, m}; }
};

// The PC code of a terminal key, kNone when the PC has none.
// A named key: its Alt form where the BIOS has one and Alt is held, else the
// Ctrl form, else the Shift form, else the plain key.
// A character: control bytes as typed (Ctrl+letter codes, CR Enter, LF
// Ctrl+Enter, TAB Tab, BS and DEL Backspace, NUL Ctrl+Space); ASCII with its
// scan code, its Alt form (letters, the digit row and - = at 0x78..0x83,
// Alt+Space as Space, other keys their scan code with character 0) or its Ctrl
// form where the PC has them; characters beyond ASCII by their code page 437
// byte.
inline KeyCode PcKeyOf(const TerminalKey& key);

namespace terminal_keys_detail {
KeyCode MappedKey(const TerminalKey& key);  // PcKeyOf beyond typed text
}  // namespace terminal_keys_detail

inline KeyCode PcKeyOf(const TerminalKey& key) {
  // Typed text, by far the most common, without a further call.
  if (key.is_char && key.ch >= 0x20 && key.ch < 0x7F && key.mods == KeyModifiers{}) {
    return KeyOfChar(static_cast<std::uint8_t>(key.ch));
  }
  return terminal_keys_detail::MappedKey(key);
}

// The same for a named key.
inline KeyCode PcKeyOf(TermKey key, KeyModifiers mods) { return PcKeyOf(TerminalKey::Named(key, mods)); }

}  // namespace kv
