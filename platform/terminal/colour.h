// PC colours on a terminal: the VGA palette, the terminal's colour depth,
// and the pens (SGR state) that cells are drawn with.
#pragma once

#include <cstdint>
#include <string>

namespace kv {

enum class ColourMode : std::uint8_t { kTrueColour, k256, k16, kMonochrome };

// RGB (0xRRGGBB) of VGA colour 0-15 in PC order (black, blue, green, cyan, red, ...).
std::uint32_t VgaRgb(int pc_colour);
// The ANSI colour number 0-15 (red-first order) of PC colour 0-15 (blue-first).
int PcToAnsi(int pc_colour);
// The nearest of the 240 fixed colours 16-255 of a 256-colour terminal.
int Nearest256(std::uint32_t rgb);
// The nearest VGA colour, as a PC colour number 0-15.
int NearestVga(std::uint32_t rgb);

namespace style {
inline constexpr std::uint8_t kBold = 1;
inline constexpr std::uint8_t kUnderline = 2;
inline constexpr std::uint8_t kReverse = 4;
}  // namespace style

// A terminal pen: colours already in the mode's own values (24-bit RGB, a
// 256-colour index, or an ANSI number 0-15), or kDefault for the terminal's own.
struct Pen {
  static constexpr std::uint32_t kDefault = 0xFFFFFFFFu;
  std::uint32_t fg = kDefault;
  std::uint32_t bg = kDefault;
  std::uint8_t styles = 0;
  bool operator==(const Pen&) const = default;
};

// The pen for a PC text attribute (blinking off: the top bit is a bright background).
// Monochrome follows the monochrome adapter: reverse, underline, bold (intense), or blank.
Pen PenForAttribute(std::uint8_t attr, ColourMode mode);
// The pen for two RGB colours (a picture's half blocks); monochrome gives the default pen.
Pen PenForRgb(std::uint32_t fg, std::uint32_t bg, ColourMode mode);
// True when a monochrome attribute shows nothing (black on black).
bool InvisibleInMonochrome(std::uint8_t attr);

// Appends the shortest SGR sequence that turns pen `from` into `to` (nothing when equal).
void AppendPenChange(std::string& out, const Pen& from, const Pen& to, ColourMode mode);

}  // namespace kv
