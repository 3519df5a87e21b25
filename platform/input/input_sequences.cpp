#include "platform/input/input_sequences.h"

#include "platform/input/terminal_keys.h"

namespace kv {
namespace {

std::optional<InputEvent> Key(KeyCode code) {
  if (code == key::kNone) return std::nullopt;
  return KeyEvent{code};
}

std::optional<InputEvent> Key(TermKey k, KeyModifiers mods) {
  return Key(PcKeyOf(TerminalKey::Named(k, mods)));
}

// A character with modifiers, as the extended key forms report it.
std::optional<InputEvent> CharKey(int ch, KeyModifiers mods) {
  return Key(PcKeyOf(TerminalKey::Char(static_cast<char32_t>(ch), mods)));
}

KeyModifiers WithAlt(KeyModifiers mods, bool alt) {
  mods.alt = mods.alt || alt;
  return mods;
}

// Cursor and editing keys named by a final byte (CSI and SS3 alike).
std::optional<TermKey> CursorKey(char final) {
  switch (final) {
    case 'A': return TermKey::kUp;
    case 'B': return TermKey::kDown;
    case 'C': return TermKey::kRight;
    case 'D': return TermKey::kLeft;
    case 'H': return TermKey::kHome;
    case 'F': return TermKey::kEnd;
    case 'E':
    case 'G': return TermKey::kCenter;
    default: return std::nullopt;
  }
}

// rxvt's arrows in lower case (CSI a..d Shift, SS3 a..d Ctrl).
std::optional<TermKey> LowerArrow(char final) {
  if (final < 'a' || final > 'd') return std::nullopt;
  return CursorKey(static_cast<char>(final - 'a' + 'A'));
}

struct NumberedKey {
  TermKey key;
  bool shift;  // the number itself stands for a shifted key (F13.. as Shift+F3..)
};

// The key of CSI n ~ (VT220 numbering, with rxvt's and the Linux console's additions).
std::optional<NumberedKey> KeyOfNumber(int n) {
  switch (n) {
    case 1:
    case 7: return NumberedKey{TermKey::kHome, false};
    case 2: return NumberedKey{TermKey::kInsert, false};
    case 3: return NumberedKey{TermKey::kDelete, false};
    case 4:
    case 8: return NumberedKey{TermKey::kEnd, false};
    case 5: return NumberedKey{TermKey::kPageUp, false};
    case 6: return NumberedKey{TermKey::kPageDown, false};
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return NumberedKey{FunctionKey(n - 10), false};
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return NumberedKey{FunctionKey(n - 11), false};
    case 23:
    case 24: return NumberedKey{FunctionKey(n - 12), false};
    case 25:
    case 26: return NumberedKey{FunctionKey(n - 22), true};
    case 28:
    case 29: return NumberedKey{FunctionKey(n - 23), true};
    case 31:
    case 32:
    case 33:
    case 34: return NumberedKey{FunctionKey(n - 24), true};
    default: return std::nullopt;
  }
}

std::optional<InputEvent> NumberedKeyEvent(int n, KeyModifiers mods) {
  std::optional<NumberedKey> k = KeyOfNumber(n);
  if (!k) return std::nullopt;
  mods.shift = mods.shift || k->shift;
  return Key(k->key, mods);
}

std::optional<InputEvent> SgrMouse(const ControlSequence& seq) {
  if (seq.count != 3 || seq.intermediate != 0) return std::nullopt;
  int b = seq.Param(0);
  MouseEvent ev;
  ev.column = seq.Param(1);
  ev.row = seq.Param(2);
  bool release = seq.final == 'm';
  if (ev.column < 1 || ev.row < 1 || b >= 128) return std::nullopt;
  int low = b & 3;
  if ((b & 64) != 0) {  // wheel: no release
    if (release || low > 1) return std::nullopt;
    ev.action = low == 0 ? MouseAction::kWheelUp : MouseAction::kWheelDown;
    return ev;
  }
  constexpr MouseButton kButtons[4] = {MouseButton::kLeft, MouseButton::kMiddle, MouseButton::kRight,
                                       MouseButton::kNone};
  ev.button = kButtons[low];
  if ((b & 32) != 0) {
    if (release) return std::nullopt;
    ev.action = MouseAction::kMotion;
    return ev;
  }
  if (ev.button == MouseButton::kNone) return std::nullopt;
  ev.action = release ? MouseAction::kRelease : MouseAction::kPress;
  return ev;
}

std::optional<InputEvent> DeviceAttributes(const ControlSequence& seq) {
  DeviceAttributesEvent ev;
  for (int i = 0; i < seq.count; ++i) ev.sixel = ev.sixel || seq.Param(i) == 4;
  return ev;
}

// F1..F4 as CSI P..S: bare, or 1 ; modifiers.
std::optional<InputEvent> CsiFunctionKey(const ControlSequence& seq, bool alt) {
  TermKey k = FunctionKey(seq.final - 'P' + 1);
  if (seq.count == 0) return Key(k, KeyModifiers{.alt = alt});
  if (seq.count != 2 || seq.Param(0) != 1 || seq.Param(1) < 2) return std::nullopt;
  return Key(k, WithAlt(ModifiersOfParam(seq.Param(1)), alt));
}

std::optional<InputEvent> CsiTilde(const ControlSequence& seq, bool alt) {
  int n = seq.Param(0);
  if (n == 27 && seq.count == 3) {  // xterm's modifyOtherKeys: 27 ; modifiers ; character
    return CharKey(seq.Param(2), WithAlt(ModifiersOfParam(seq.Param(1)), alt));
  }
  if (seq.count > 2) return std::nullopt;
  return NumberedKeyEvent(n, WithAlt(ModifiersOfParam(seq.Param(1)), alt));
}

// rxvt's modifier suffixes in place of ~: $ Shift, ^ Ctrl, @ Ctrl+Shift.
std::optional<InputEvent> CsiRxvtSuffix(const ControlSequence& seq, bool alt) {
  if (seq.count != 1) return std::nullopt;
  KeyModifiers mods{.shift = seq.final != '^', .alt = alt, .ctrl = seq.final != '$'};
  return NumberedKeyEvent(seq.Param(0), mods);
}

// Answers to the size queries: CSI 6 ; height ; width t for a cell, CSI 4 ; ... t for the text area.
std::optional<InputEvent> PixelSize(const ControlSequence& seq) {
  if (seq.count != 3 || seq.Param(1) < 1 || seq.Param(2) < 1) return std::nullopt;
  if (seq.Param(0) == 6) return CellSizeEvent{.height = seq.Param(1), .width = seq.Param(2)};
  if (seq.Param(0) == 4) return WindowPixelsEvent{.height = seq.Param(1), .width = seq.Param(2)};
  return std::nullopt;
}

}  // namespace

std::optional<InputEvent> DecodeCsi(const ControlSequence& seq, bool alt) {
  if (seq.marker == '<' && (seq.final == 'M' || seq.final == 'm')) return SgrMouse(seq);
  if (seq.marker == '?' && seq.final == 'c' && seq.intermediate == 0) return DeviceAttributes(seq);
  if (seq.marker != 0 || seq.intermediate != 0 || seq.count > ControlSequence::kMaxParams)
    return std::nullopt;
  if (std::optional<TermKey> k = CursorKey(seq.final)) {
    // CSI A, CSI 1 ; modifiers A, and the older CSI modifiers A.
    if (seq.count > 2) return std::nullopt;
    int mods = seq.count == 2 ? seq.Param(1) : seq.Param(0);
    return Key(*k, WithAlt(ModifiersOfParam(mods), alt));
  }
  if (std::optional<TermKey> k = LowerArrow(seq.final)) {
    if (seq.count != 0) return std::nullopt;
    return Key(*k, KeyModifiers{.shift = true, .alt = alt});
  }
  switch (seq.final) {
    case '~': return CsiTilde(seq, alt);
    case '$':
    case '^':
    case '@': return CsiRxvtSuffix(seq, alt);
    case 'R':
      // A cursor position report, unless it is what a modified F3 sends.
      if (seq.count == 2 && seq.Param(0) >= 1 && seq.Param(1) >= 1 &&
          (seq.Param(0) != 1 || seq.Param(1) > 16))
        return CursorPositionEvent{.row = seq.Param(0), .column = seq.Param(1)};
      return CsiFunctionKey(seq, alt);
    case 'P':
    case 'Q':
    case 'S': return CsiFunctionKey(seq, alt);
    case 'Z': {  // Shift+Tab, or 1 ; modifiers Z
      if (seq.count != 0 && (seq.count != 2 || seq.Param(0) != 1)) return std::nullopt;
      KeyModifiers mods = WithAlt(ModifiersOfParam(seq.Param(1)), alt);
      mods.shift = true;
      return Key(TermKey::kTab, mods);
    }
    case 'u':  // character ; modifiers u
      if (seq.count < 1 || seq.count > 2) return std::nullopt;
      return CharKey(seq.Param(0), WithAlt(ModifiersOfParam(seq.Param(1)), alt));
    case 't': return PixelSize(seq);
    default: return std::nullopt;  // focus in/out (I, O), other reports
  }
}

std::optional<InputEvent> DecodeSs3(const ControlSequence& seq, bool alt) {
  if (seq.marker != 0 || seq.intermediate != 0 || seq.count > 2) return std::nullopt;
  // Older forms put the modifiers alone (SS3 5 A), newer ones after a 1 (SS3 1 ; 5 A).
  KeyModifiers mods = WithAlt(ModifiersOfParam(seq.count == 2 ? seq.Param(1) : seq.Param(0)), alt);
  if (std::optional<TermKey> k = CursorKey(seq.final)) return Key(*k, mods);
  if (std::optional<TermKey> k = LowerArrow(seq.final)) {
    mods.ctrl = true;
    return Key(*k, mods);
  }
  if (seq.final >= 'P' && seq.final <= 'S') return Key(FunctionKey(seq.final - 'P' + 1), mods);
  if (seq.final >= 'p' && seq.final <= 'y') {  // keypad digits, with the keypad's scan codes
    constexpr std::uint8_t kDigitScan[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
    int digit = seq.final - 'p';
    return Key(static_cast<KeyCode>((kDigitScan[digit] << 8) | ('0' + digit)));
  }
  switch (seq.final) {
    case 'M': return Key(TermKey::kEnter, mods);
    case 'I': return Key(TermKey::kTab, mods);
    case 'j': return Key(0x372A);  // keypad *
    case 'k': return Key(0x4E2B);  // keypad +
    case 'l': return CharKey(',', {});
    case 'm': return Key(0x4A2D);  // keypad -
    case 'n': return Key(0x532E);  // keypad .
    case 'o': return Key(0x352F);  // keypad /
    case 'X': return CharKey('=', {});
    default: return std::nullopt;
  }
}

}  // namespace kv
