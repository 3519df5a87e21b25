// PC key codes: the BIOS keyboard's scan code in the high byte and the
// character in the low byte, as a DOS program reads them.
#pragma once

#include <cstdint>

namespace kv {

using KeyCode = std::uint16_t;

namespace key {
inline constexpr KeyCode kNone = 0;
inline constexpr KeyCode kEsc = 0x011B;
inline constexpr KeyCode kBackspace = 0x0E08;
inline constexpr KeyCode kTab = 0x0F09;
inline constexpr KeyCode kShiftTab = 0x0F00;
inline constexpr KeyCode kEnter = 0x1C0D;
inline constexpr KeyCode kSpace = 0x3920;
inline constexpr KeyCode kUp = 0x4800;
inline constexpr KeyCode kDown = 0x5000;
inline constexpr KeyCode kLeft = 0x4B00;
inline constexpr KeyCode kRight = 0x4D00;
inline constexpr KeyCode kHome = 0x4700;
inline constexpr KeyCode kEnd = 0x4F00;
inline constexpr KeyCode kPageUp = 0x4900;
inline constexpr KeyCode kPageDown = 0x5100;
inline constexpr KeyCode kInsert = 0x5200;
inline constexpr KeyCode kDelete = 0x5300;
inline constexpr KeyCode kCtrlLeft = 0x7300;
inline constexpr KeyCode kCtrlRight = 0x7400;
inline constexpr KeyCode kCtrlHome = 0x7700;
inline constexpr KeyCode kCtrlEnd = 0x7500;
inline constexpr KeyCode kCtrlPageUp = 0x8400;
inline constexpr KeyCode kCtrlPageDown = 0x7600;
inline constexpr KeyCode kF1 = 0x3B00;  // F1..F10 follow at 0x3C00 .. 0x4400
inline constexpr KeyCode kF11 = 0x8500;
inline constexpr KeyCode kF12 = 0x8600;
inline constexpr KeyCode kShiftF1 = 0x5400;  // Shift+F1..F10 at 0x5400 .. 0x5D00
inline constexpr KeyCode kCtrlF1 = 0x5E00;   // Ctrl+F1..F10 at 0x5E00 .. 0x6700
inline constexpr KeyCode kAltF1 = 0x6800;    // Alt+F1..F10 at 0x6800 .. 0x7100
inline constexpr KeyCode kShiftF11 = 0x8700;
inline constexpr KeyCode kShiftF12 = 0x8800;
inline constexpr KeyCode kCtrlF11 = 0x8900;
inline constexpr KeyCode kCtrlF12 = 0x8A00;
inline constexpr KeyCode kAltF11 = 0x8B00;
inline constexpr KeyCode kAltF12 = 0x8C00;
inline constexpr KeyCode kCenter = 0x4C00;  // keypad 5 without Num Lock
inline constexpr KeyCode kCtrlUp = 0x8D00;
inline constexpr KeyCode kCtrlDown = 0x9100;
inline constexpr KeyCode kCtrlCenter = 0x8F00;
inline constexpr KeyCode kCtrlInsert = 0x9200;
inline constexpr KeyCode kCtrlDelete = 0x9300;
inline constexpr KeyCode kCtrlTab = 0x9400;
inline constexpr KeyCode kCtrlEnter = 0x1C0A;
inline constexpr KeyCode kCtrlBackspace = 0x0E7F;
inline constexpr KeyCode kCtrlSpace = 0x0300;  // Ctrl+2 (NUL)
inline constexpr KeyCode kCtrlL = 0x260C;      // on this host: draw the whole terminal anew
inline constexpr KeyCode kAltUp = 0x9800;
inline constexpr KeyCode kAltDown = 0xA000;
inline constexpr KeyCode kAltLeft = 0x9B00;
inline constexpr KeyCode kAltRight = 0x9D00;
inline constexpr KeyCode kAltHome = 0x9700;
inline constexpr KeyCode kAltEnd = 0x9F00;
inline constexpr KeyCode kAltPageUp = 0x9900;
inline constexpr KeyCode kAltPageDown = 0xA100;
inline constexpr KeyCode kAltInsert = 0xA200;
inline constexpr KeyCode kAltDelete = 0xA300;
inline constexpr KeyCode kAltTab = 0xA500;
inline constexpr KeyCode kAltEnter = 0x1C00;
inline constexpr KeyCode kAltBackspace = 0x0E00;
inline constexpr KeyCode kAltEsc = 0x0100;
}  // namespace key

// Scan code of a key code.
constexpr std::uint8_t ScanOf(KeyCode k) { return static_cast<std::uint8_t>(k >> 8); }
// Character of a key code (0 for extended keys such as arrows and Alt combinations).
constexpr std::uint8_t CharOf(KeyCode k) { return static_cast<std::uint8_t>(k & 0xFF); }

// Alt plus a letter A-Z (either case): scan code of the letter's key, character 0.
// Answers key::kNone for anything that is not a letter.
KeyCode AltLetter(char letter);
// The letter (upper case) of an Alt+letter key code, or 0.
char LetterOfAlt(KeyCode k);
// Alt plus a digit 0-9 (scan codes 0x78..0x81), or kNone.
KeyCode AltDigit(char digit);

// The key code of a plain typed character (code page 437 byte), with the
// scan code of its key on a US keyboard where it has one.
KeyCode KeyOfChar(std::uint8_t ch);

}  // namespace kv
