#include "platform/terminal/terminal_charset.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/base/ascii.h"
#include "platform/base/cp437.h"

namespace kv {
namespace {

// The code page 437 glyphs by their look in ASCII.
constexpr char kAsciiLikeness[] =
    " @@v*****oomfdd*><|!PS_|^v><L-^v"  // 0x00-0x1F
    " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~^"
    "CueaaaaceeeiiiAA"   // 0x80
    "EaAooouuyOUcLYPf"   // 0x90
    "aiounNao?--24!<>"   // 0xA0
    ".:#|++++++|+++++"   // 0xB0
    "++++-++++++++=++"   // 0xC0
    "+++++++++++#_||\""  // 0xD0
    "aBGpSsutFTOd8fen"   // 0xE0
    "=+><()/~o..vn2# ";  // 0xF0
// 256 characters plus the closing NUL; SingleByte indexes this with every byte value, so a row of
// the wrong length would shift all glyphs after it.
static_assert(sizeof kAsciiLikeness == 257, "one character for each byte");

// Characters that the VT100 line-drawing set has, by the VT100 character
// that stands for them there.
struct LineDrawing {
  char32_t ch;
  char vt100;
};
constexpr std::array<LineDrawing, 58> kLineDrawing = {{
    {U'┌', 'l'}, {U'╔', 'l'}, {U'╒', 'l'}, {U'╓', 'l'}, {U'┐', 'k'}, {U'╗', 'k'}, {U'╕', 'k'}, {U'╖', 'k'},
    {U'└', 'm'}, {U'╚', 'm'}, {U'╘', 'm'}, {U'╙', 'm'}, {U'┘', 'j'}, {U'╝', 'j'}, {U'╛', 'j'}, {U'╜', 'j'},
    {U'├', 't'}, {U'╠', 't'}, {U'╞', 't'}, {U'╟', 't'}, {U'┤', 'u'}, {U'╣', 'u'}, {U'╡', 'u'}, {U'╢', 'u'},
    {U'┴', 'v'}, {U'╩', 'v'}, {U'╧', 'v'}, {U'╨', 'v'}, {U'┬', 'w'}, {U'╦', 'w'}, {U'╤', 'w'}, {U'╥', 'w'},
    {U'┼', 'n'}, {U'╬', 'n'}, {U'╪', 'n'}, {U'╫', 'n'}, {U'─', 'q'}, {U'═', 'q'}, {U'│', 'x'}, {U'║', 'x'},
    {U'░', 'a'}, {U'▒', 'a'}, {U'▓', 'a'}, {U'♦', '`'}, {U'°', 'f'}, {U'±', 'g'}, {U'·', '~'}, {U'∙', '~'},
    {U'≤', 'y'}, {U'≥', 'z'}, {U'π', '{'}, {U'£', '}'}, {U'▬', 'q'}, {U'•', '~'}, {U'◘', 'a'}, {U'■', 'a'},
    {U'⌐', 'l'}, {U'¬', 'k'},
}};

// A byte that every terminal shows as a character: printable ASCII, or the
// upper half of an ISO 8859 set (never the C1 controls 0x80-0x9F).
bool Printable(unsigned char b) { return (b >= 0x20 && b < 0x7F) || b >= 0xA0; }

// The terminal's byte for VT100 line-drawing character `vt100`, by its acsc
// (pairs of a VT100 character and the terminal's); 0 when it lacks it.
char TerminalLineDrawing(std::string_view acsc, char vt100) {
  // A trailing character without a partner is ignored. The first pair for vt100 decides, even when
  // its byte is unprintable and the answer is 0.
  for (std::size_t i = 0; i + 1 < acsc.size(); i += 2) {
    if (acsc[i] == vt100) {
      const auto b = static_cast<unsigned char>(acsc[i + 1]);
      return Printable(b) ? acsc[i + 1] : 0;
    }
  }
  return 0;
}

// Converts single characters into the locale's set.
class LocaleBytes {
 public:
  explicit LocaleBytes(std::string_view codeset)
      : cd_(::iconv_open(std::string(codeset).c_str(), "UTF-32LE")) {}
  ~LocaleBytes() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) ::iconv_close(cd_);
  }
  // A copy would close the same descriptor twice.
  LocaleBytes(const LocaleBytes&) = delete;
  LocaleBytes& operator=(const LocaleBytes&) = delete;

  // The one printable byte of `ch` in the set, or 0.
  char Byte(char32_t ch) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) return 0;
    // Laid out by hand to match UTF-32LE whatever the host's byte order: U+2502 becomes 02 25 00
    // 00.
    unsigned char in[4] = {static_cast<unsigned char>(ch), static_cast<unsigned char>(ch >> 8),
                           static_cast<unsigned char>(ch >> 16), static_cast<unsigned char>(ch >> 24)};
    char out[8];
    char* in_p = reinterpret_cast<char*>(in);
    char* out_p = out;
    std::size_t in_left = sizeof in, out_left = sizeof out;
    ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    if (::iconv(cd_, &in_p, &in_left, &out_p, &out_left) == static_cast<std::size_t>(-1)) return 0;
    // Multi-byte results are refused, since a glyph holds one byte, and so are C1 codes: in ISO
    // 8859-1 é gives 0xE9 and passes, while in windows-1252 € gives 0x80 and is dropped.
    if (out_p - out != 1 || !Printable(static_cast<unsigned char>(out[0]))) return 0;
    return out[0];
  }

 private:
  iconv_t cd_;
};

std::string Lower(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != '-' && c != '_') out += AsciiLower(c);
  return out;
}

}  // namespace

TerminalCharset TerminalCharset::SingleByte(std::string_view codeset, const TerminalFacts& facts) {
  TerminalCharset set;
  set.utf8_ = false;
  // Both sequences are needed: without the one to leave, text after a frame would stay in the
  // line-drawing set.
  const bool line_drawing = !facts.enter_line_drawing.empty() && !facts.exit_line_drawing.empty();
  if (line_drawing) {
    set.enable_ = facts.enable_line_drawing;
    set.enter_ = facts.enter_line_drawing;
    set.exit_ = facts.exit_line_drawing;
  }
  LocaleBytes locale(codeset);
  auto add = [&](char32_t ch, char ascii) {
    // The likeness stands unless a branch below finds better. With no acsc entry for 'x' and an
    // ISO 8859-1 locale, │ stays '|'.
    Glyph g{ascii, false};
    if (ch >= 0x20 && ch < 0x7F) {
      g.byte = static_cast<char>(ch);
    } else if (auto it = std::find_if(kLineDrawing.begin(), kLineDrawing.end(),
                                      [&](const LineDrawing& l) { return l.ch == ch; });
               line_drawing && it != kLineDrawing.end() &&
               TerminalLineDrawing(facts.line_drawing_map, it->vt100) != 0) {
      g = Glyph{TerminalLineDrawing(facts.line_drawing_map, it->vt100), true};
    } else if (char b = locale.Byte(ch); b != 0) {
      g.byte = b;
    }
    set.glyphs_.emplace_back(ch, g);
  };
  for (int b = 0; b < 256; ++b) add(Cp437ToUnicode(static_cast<std::uint8_t>(b)), kAsciiLikeness[b]);
  // Encode's binary search needs this order, and std::unique below only drops equal neighbours.
  std::sort(set.glyphs_.begin(), set.glyphs_.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  set.glyphs_.erase(std::unique(set.glyphs_.begin(), set.glyphs_.end(),
                                [](const auto& a, const auto& b) { return a.first == b.first; }),
                    set.glyphs_.end());
  return set;
}

TerminalCharset::Glyph TerminalCharset::Encode(char32_t ch) const {
  // Needs no table, so ASCII also encodes as itself in a default object, whose table is empty.
  if (ch >= 0x20 && ch < 0x7F) return Glyph{static_cast<char>(ch), false};
  auto it = std::lower_bound(glyphs_.begin(), glyphs_.end(), ch,
                             [](const auto& entry, char32_t c) { return entry.first < c; });
  if (it != glyphs_.end() && it->first == ch) return it->second;
  return Glyph{};
}

void TerminalCharset::Fit(char32_t& ch, Pen& pen) const {
  if (utf8_ || ch != U'█') return;
  ch = U' ';
  // Toggled, not set: on a pen already reversed the block shows the background colour, and a blank
  // with the reversal undone shows the same.
  pen.styles ^= style::kReverse;
}

std::string LocaleCodeset(const Environment& env) {
  std::string name;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = env(variable);
    if (value != nullptr && *value != '\0') {
      name = value;
      break;
    }
  }
  if (name.empty()) name = "C";
  // A name that says UTF-8 (en_US.UTF-8, C.utf8@euro) is a UTF-8 locale, as
  // the C library finds a locale's files by the set in its name: known
  // without loading the locale (its files and character set converters,
  // the most of the start-up's file reads).
  const std::size_t dot = name.find('.');
  const std::string named_set =
      dot == std::string::npos ? std::string{} : name.substr(dot + 1, name.find('@', dot) - (dot + 1));
  if (Lower(named_set) == "utf8") return "UTF-8";
  locale_t locale = ::newlocale(LC_CTYPE_MASK, name.c_str(), static_cast<locale_t>(nullptr));
  if (locale != static_cast<locale_t>(nullptr)) {
    std::string codeset = ::nl_langinfo_l(CODESET, locale);
    ::freelocale(locale);
    return codeset;
  }
  // A locale the system lacks: the set its name gives (en_US.ISO-8859-15@euro: ISO-8859-15).
  return named_set;
}

bool WantsUtf8(const Environment& env, std::string_view codeset) {
  const char* forced = env("KELVORN_CHARSET");
  if (forced != nullptr && *forced != '\0') {
    // Lower drops '-' and '_', so UTF-8, utf_8 and utf8 all compare equal. An unrecognised value
    // falls through to the codeset.
    const std::string f = Lower(forced);
    if (f == "utf8") return true;
    if (f == "linedrawing") return false;
  }
  return Lower(codeset) == "utf8";
}

TerminalCharset ChooseCharset(const Environment& env, const TerminalFacts& facts) {
  std::string codeset = LocaleCodeset(env);
  if (codeset.empty()) codeset = "ANSI_X3.4-1968";  // nothing beyond ASCII is sure
  if (WantsUtf8(env, codeset)) return TerminalCharset{};
  return TerminalCharset::SingleByte(codeset, facts);
}

}  // namespace kv
