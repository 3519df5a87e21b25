#include "platform/base/text_encoding.h"

#include <cstdint>

#include "platform/base/cp437.h"
#include "platform/base/utf8.h"

namespace kv {

void AppendEncoded(std::string& out, std::string_view cp437_text, TextEncoding encoding) {
  if (encoding == TextEncoding::kCp437) {
    out.append(cp437_text);
    return;
  }
  for (char c : cp437_text) {
    auto byte = static_cast<std::uint8_t>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      out.push_back(c);
    } else {
      AppendUtf8(out, Cp437ToUnicode(byte));
    }
  }
}

}  // namespace kv
