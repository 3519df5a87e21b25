/*
 * Maps a terminal key, either a named key or a character with modifiers, to one PC key code, with
 * key::kNone when there is none. MappedKey is the way in: named keys go straight to a table of
 * forms, characters go through CharKey. CharKey sends the bytes of Tab, Enter, Backspace and Esc
 * to that same table, so both spellings of a key give the same code. Nothing is kept between
 * calls.
 */
#include "platform/input/terminal_keys.h"

#include <array>

#include "platform/base/ascii.h"
#include "platform/base/cp437.h"

namespace kv {
namespace {

// BIOS codes of a key: plain, Shift, Ctrl, Alt; 0 where the BIOS has no such form.
struct KeyForms {
  KeyCode plain, shift, ctrl, alt;
};

// NamedKey indexes this by the value of TermKey, so the rows must stay in the order of that enum.
constexpr std::array<KeyForms, 27> kForms = {{
    {0x3B00, 0x5400, 0x5E00, 0x6800},  // F1
    {0x3C00, 0x5500, 0x5F00, 0x6900},
    {0x3D00, 0x5600, 0x6000, 0x6A00},
    {0x3E00, 0x5700, 0x6100, 0x6B00},
    {0x3F00, 0x5800, 0x6200, 0x6C00},
    {0x4000, 0x5900, 0x6300, 0x6D00},
    {0x4100, 0x5A00, 0x6400, 0x6E00},
    {0x4200, 0x5B00, 0x6500, 0x6F00},
    {0x4300, 0x5C00, 0x6600, 0x7000},
    {0x4400, 0x5D00, 0x6700, 0x7100},  // F10
    {key::kF11, key::kShiftF11, key::kCtrlF11, key::kAltF11},
    {key::kF12, key::kShiftF12, key::kCtrlF12, key::kAltF12},
    {key::kUp, 0, key::kCtrlUp, key::kAltUp},
    {key::kDown, 0, key::kCtrlDown, key::kAltDown},
    {key::kRight, 0, key::kCtrlRight, key::kAltRight},
    {key::kLeft, 0, key::kCtrlLeft, key::kAltLeft},
    {key::kHome, 0, key::kCtrlHome, key::kAltHome},
    {key::kEnd, 0, key::kCtrlEnd, key::kAltEnd},
    {key::kPageUp, 0, key::kCtrlPageUp, key::kAltPageUp},
    {key::kPageDown, 0, key::kCtrlPageDown, key::kAltPageDown},
    {key::kInsert, 0, key::kCtrlInsert, key::kAltInsert},
    {key::kDelete, 0, key::kCtrlDelete, key::kAltDelete},
    {key::kCenter, 0, key::kCtrlCenter, 0},
    {key::kTab, key::kShiftTab, key::kCtrlTab, key::kAltTab},
    {key::kEnter, 0, key::kCtrlEnter, key::kAltEnter},
    {key::kBackspace, 0, key::kCtrlBackspace, key::kAltBackspace},
    {key::kEsc, 0, 0, key::kAltEsc},
}};

// Alt wins over Ctrl and Ctrl over Shift, and a form of 0 is passed over: Ctrl+Alt+F1 gives
// 0x6800, Shift+Up plain Up.
KeyCode NamedKey(TermKey key, KeyModifiers mods) {
  const KeyForms& f = kForms[static_cast<std::size_t>(key)];
  if (mods.alt && f.alt != 0) return f.alt;
  if (mods.ctrl && f.ctrl != 0) return f.ctrl;
  if (mods.shift && f.shift != 0) return f.shift;
  return f.plain;
}

// A control byte as typed (0x00-0x1F, 0x7F).
KeyCode ControlKey(std::uint8_t ch) {
  switch (ch) {
    case 0x00: return key::kCtrlSpace;
    // Reached by Ctrl+J from CtrlOfChar; a typed LF is already handled in CharKey.
    case 0x0A: return key::kCtrlEnter;
    case 0x1C: return 0x2B1C;  // Ctrl+backslash
    case 0x1D: return 0x1B1D;  // Ctrl+]
    case 0x1E: return 0x071E;  // Ctrl+6
    case 0x1F: return 0x0C1F;  // Ctrl+-
    case 0x7F: return key::kBackspace;
    default: return ch < 0x20 ? KeyOfChar(ch) : key::kNone;
  }
}

// Alt plus a printable ASCII character.
KeyCode AltOfChar(std::uint8_t ch) {
  if (ch == ' ') return key::kSpace;
  if (ch < 0x20 || ch > 0x7E) return key::kNone;
  std::uint8_t scan = ScanOf(KeyOfChar(ch));
  // The digit row has its own Alt codes: 1 has scan code 0x02, so Alt+1 becomes 0x7800.
  if (scan >= 0x02 && scan <= 0x0D) scan = static_cast<std::uint8_t>(scan + 0x76);  // 1..0, -, =
  return static_cast<KeyCode>(scan << 8);
}

bool IsLetter(char32_t ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }

// Ctrl plus a printable character: the control byte of its key, or kNone.
KeyCode CtrlOfChar(char32_t ch) {
  // The low five bits are the same in both cases: c (0x63) and C (0x43) both give 0x03.
  if (IsLetter(ch)) return ControlKey(static_cast<std::uint8_t>(ch & 0x1F));
  switch (ch) {
    case ' ':
    case '@':
    case '2': return key::kCtrlSpace;
    case '[': return key::kEsc;
    case '\\': return ControlKey(0x1C);
    case ']': return ControlKey(0x1D);
    case '^':
    case '6': return ControlKey(0x1E);
    case '_':
    case '-': return ControlKey(0x1F);
    default: return key::kNone;
  }
}

// A character with modifiers.
KeyCode CharKey(char32_t ch, KeyModifiers mods) {
  switch (ch) {
    case 0x09: return NamedKey(TermKey::kTab, mods);
    case 0x0D: return NamedKey(TermKey::kEnter, mods);
    case 0x0A: mods.ctrl = true; return NamedKey(TermKey::kEnter, mods);
    case 0x1B: return NamedKey(TermKey::kEsc, mods);
    case 0x08:
    case 0x7F: return NamedKey(TermKey::kBackspace, mods);
    default: break;
  }
  if (ch < 0x20) {
    // Alt wins here too: byte 0x03 with Alt gives Alt+C, and the Ctrl is lost.
    if (mods.alt && ch >= 0x01 && ch <= 0x1A) return AltLetter(static_cast<char>('A' + ch - 1));
    return ControlKey(static_cast<std::uint8_t>(ch));
  }
  if (ch < 0x7F) {
    // Extended forms can report the unshifted letter: a with Shift has to become A.
    if (mods.shift) ch = static_cast<char32_t>(AsciiUpper(static_cast<char>(ch)));
    auto ascii = static_cast<std::uint8_t>(ch);
    if (mods.alt) return AltOfChar(ascii);
    if (mods.ctrl) {
      KeyCode ctrl = CtrlOfChar(ch);
      // Without a control byte, Ctrl is ignored: Ctrl+5 types 5.
      if (ctrl != key::kNone) return ctrl;
    }
    return KeyOfChar(ascii);
  }
  // From here on the modifiers no longer count.
  int byte = UnicodeToCp437(ch);
  if (byte <= 0) return key::kNone;
  // Glyphs of the control range come as if typed with Alt and the keypad: no scan code.
  return byte < 0x20 ? static_cast<KeyCode>(byte) : KeyOfChar(static_cast<std::uint8_t>(byte));
}

}  // namespace

KeyModifiers ModifiersOfParam(int param) {
  // The parameter is 1 plus a bit mask, so 0 (left out) and 1 both mean no modifiers; 6 leaves 5,
  // Shift and Ctrl.
  if (param < 2) return {};
  int bits = param - 1;
  return {.shift = (bits & 1) != 0, .alt = (bits & 2) != 0, .ctrl = (bits & 4) != 0};
}

KeyCode terminal_keys_detail::MappedKey(const TerminalKey& key) {
  return key.is_char ? CharKey(key.ch, key.mods) : NamedKey(key.key, key.mods);
}

}  // namespace kv
