// UTF-8: decoding one well-formed sequence, and encoding a character.
#pragma once

#include <cstddef>
#include <string>

namespace kv {

// The length of a UTF-8 sequence from its lead byte and the allowed range of
// its second byte (which rules out overlong forms, surrogates and values past
// U+10FFFF); length 0 for a byte that cannot lead one.
struct Utf8Lead {
  int length;
  unsigned char low;
  unsigned char high;
};

constexpr Utf8Lead Utf8LeadOf(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

// Decodes the multi-byte sequence at p (avail bytes there, at least one);
// answers its length, 0 when it is not valid UTF-8.
inline int DecodeUtf8(const unsigned char* p, std::size_t avail, char32_t& out) {
  const Utf8Lead lead = Utf8LeadOf(p[0]);
  if (lead.length == 0 || avail < static_cast<std::size_t>(lead.length)) return 0;
  if (p[1] < lead.low || p[1] > lead.high) return 0;
  char32_t cp = p[0] & (0x7F >> lead.length);
  for (int i = 1; i < lead.length; ++i) {
    if (i > 1 && (p[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  out = cp;
  return lead.length;
}

// Appends the UTF-8 form of `ch` to `out` (a string, or any byte sink with push_back).
template <class Out>
void AppendUtf8(Out& out, char32_t ch) {
  if (ch < 0x80) {
    out.push_back(static_cast<char>(ch));
  } else if (ch < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (ch >> 6)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else if (ch < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (ch >> 12)));
    out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (ch >> 18)));
    out.push_back(static_cast<char>(0x80 | ((ch >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  }
}

}  // namespace kv
