/*
 * Checks the translation of terminal key events into PC key codes, first by comparing PcKeyOf with
 * MappedKey over plain characters, then by comparing PcKeyOf with a table of expected codes.
 */
#include "platform/input/terminal_keys.h"

#include <gtest/gtest.h>

#include "platform/input/keys.h"

namespace kv {
namespace {

// The quick case for typed text must give what the whole mapping gives.
TEST(TerminalKeys, TypedTextQuickCaseAgreesWithTheMapping) {
  // Covers 0x20 to 0x7E, 95 characters without modifiers; 0x7F stays out because it is Backspace,
  // which the table below checks.
  for (char32_t ch = 0x20; ch < 0x7F; ++ch) {
    const TerminalKey k = TerminalKey::Char(ch);
    EXPECT_EQ(PcKeyOf(k), terminal_keys_detail::MappedKey(k)) << static_cast<int>(ch);
  }
}

TEST(TerminalKeys, MapsNamedKeysAndCharacters) {
  struct Case {
    TerminalKey key;
    KeyCode pc;
  };
  // Where modifiers compete or have no code of their own, the rows fix the fallback: Alt+Ctrl+Up
  // gives kAltUp, so Alt wins over Ctrl. A character outside the PC set, such as U+4E00, must give
  // kNone.
  const Case cases[] = {
      {TerminalKey::Char('a'), KeyOfChar('a')},
      {TerminalKey::Char('a', {.shift = true}), KeyOfChar('A')},
      {TerminalKey::Char('x', {.alt = true}), AltLetter('X')},
      {TerminalKey::Char('1', {.alt = true}), AltDigit('1')},
      {TerminalKey::Char(0x0D), key::kEnter},
      {TerminalKey::Char(0x0A), key::kCtrlEnter},
      {TerminalKey::Char(0x7F), key::kBackspace},
      {TerminalKey::Char(0x1B, {.alt = true}), key::kAltEsc},
      {TerminalKey::Char(U'\u00e9'), KeyOfChar(0x82)},  // code page 437's e acute
      {TerminalKey::Char(U'\u4e00'), key::kNone},
      {TerminalKey::Named(TermKey::kTab, {.shift = true}), key::kShiftTab},
      {TerminalKey::Named(TermKey::kUp, {.shift = true}), key::kUp},  // no Shift form: the plain key
      {TerminalKey::Named(TermKey::kUp, {.alt = true, .ctrl = true}), key::kAltUp},
      {TerminalKey::Named(TermKey::kEsc), key::kEsc},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PcKeyOf(c.key), c.pc) << c.key.is_char << " " << static_cast<int>(c.key.ch);
}

}  // namespace
}  // namespace kv
