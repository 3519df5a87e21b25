// The encoding a text file had on disk: its lines are held as code page 437
// bytes either way; printing sends them back in the file's own encoding.
#pragma once

#include <string>
#include <string_view>

namespace kv {

enum class TextEncoding {
  kCp437,  // bytes as they are
  kUtf8,   // decoded from UTF-8, each character as its code page 437 glyph
};

// Appends `cp437_text` in `encoding`: as it is for code page 437; for UTF-8,
// printable ASCII as it is and every other byte as the UTF-8 of its glyph.
void AppendEncoded(std::string& out, std::string_view cp437_text, TextEncoding encoding);

}  // namespace kv
