// Code page 437: the PC character set, every byte with its glyph.
#pragma once

#include <cstdint>

namespace kv {

// The Unicode character of the code page 437 glyph for `byte` (0x00 and 0xFF show as a blank).
char32_t Cp437ToUnicode(std::uint8_t byte);

// The code page 437 byte whose glyph is `ch`, or -1 when there is none.
int UnicodeToCp437(char32_t ch);

}  // namespace kv
