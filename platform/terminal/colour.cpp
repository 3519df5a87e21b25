#include "platform/terminal/colour.h"

#include <array>

#include "platform/base/decimal.h"
#include "platform/base/vga_palette.h"

namespace kv {
namespace {

// PC colours keep blue in the lowest bit and red in the third, ANSI the reverse, so 1 and 4 change
// places, as do 3 and 6.
constexpr std::array<int, 8> kPcToAnsi = {0, 4, 2, 6, 1, 5, 3, 7};
// The first step is 95 and the others are 40, so the nearest level is searched for rather than
// found by division.
constexpr std::array<int, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};

// Weighted for the eye: green counts most, blue least.
constexpr std::array<int, 3> kWeights = {3, 4, 2};  // red, green, blue

constexpr int Channel(std::uint32_t rgb, int shift) { return static_cast<int>((rgb >> shift) & 0xFF); }

// The sum is at most 9 * 255 * 255 = 585225, well within an int. No root is taken, as the
// distances are only compared.
constexpr int Distance(std::uint32_t a, std::uint32_t b) {
  int dr = Channel(a, 16) - Channel(b, 16), dg = Channel(a, 8) - Channel(b, 8),
      db = Channel(a, 0) - Channel(b, 0);
  return kWeights[0] * dr * dr + kWeights[1] * dg * dg + kWeights[2] * db * db;
}

// The distance is a sum over the channels, so the nearest colour of the 6x6x6
// cube takes the nearest level in each channel (the lower one on a tie, as the
// lowest index wins); the 24 greys are tried one by one. The cube's indices
// come before the greys', so it wins a tie.
constexpr int ComputeNearest256(std::uint32_t rgb) {
  // Example: 0xAA0000 has red 170, nearest to level 3 (175), with green and blue at level 0. That
  // gives 16 + 3 * 36 = 124 at distance 3 * 25 = 75, which no grey beats.
  int cube = 16, cube_distance = 0;
  constexpr std::array<int, 3> kIndexSteps = {36, 6, 1};
  for (std::size_t k = 0; k < 3; ++k) {
    const int v = Channel(rgb, 16 - 8 * static_cast<int>(k));
    std::size_t level = 0;
    for (std::size_t l = 1; l < kCubeLevels.size(); ++l) {
      int d = v - kCubeLevels[l], best = v - kCubeLevels[level];
      if (d * d < best * best) level = l;
    }
    const int d = v - kCubeLevels[level];
    cube += kIndexSteps[k] * static_cast<int>(level);
    cube_distance += kWeights[k] * d * d;
  }
  int best = cube, best_distance = cube_distance;
  for (int i = 232; i < 256; ++i) {
    // The greys run from 8 at index 232 to 238 at index 255, in steps of 10.
    auto v = static_cast<std::uint32_t>(8 + 10 * (i - 232));
    int d = Distance(rgb, (v << 16) | (v << 8) | v);
    if (d < best_distance) best = i, best_distance = d;
  }
  return best;
}

// The VGA colours on a 256-colour terminal, worked out once at compile time.
constexpr std::array<int, 16> kVga256 = [] {
  std::array<int, 16> table{};
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = ComputeNearest256(kVgaPalette[i]);
  return table;
}();

std::uint32_t ColourValue(int pc_colour, ColourMode mode) {
  switch (mode) {
    case ColourMode::kTrueColour: return VgaRgb(pc_colour);
    case ColourMode::k256:
      return static_cast<std::uint32_t>(kVga256[static_cast<std::size_t>(pc_colour & 15)]);
    case ColourMode::k16: return static_cast<std::uint32_t>(PcToAnsi(pc_colour));
    case ColourMode::kMonochrome: break;
  }
  return Pen::kDefault;
}

// Appends the SGR parameters for one colour; `foreground` picks 3x/4x.
void AppendColour(std::string& out, std::uint32_t value, bool foreground, ColourMode mode) {
  if (value == Pen::kDefault) {
    out += foreground ? "39" : "49";
    return;
  }
  switch (mode) {
    case ColourMode::kTrueColour:
      out += foreground ? "38;2;" : "48;2;";
      AppendNumber(out, (value >> 16) & 0xFF);
      out += ';';
      AppendNumber(out, (value >> 8) & 0xFF);
      out += ';';
      AppendNumber(out, value & 0xFF);
      break;
    case ColourMode::k256:
      out += foreground ? "38;5;" : "48;5;";
      AppendNumber(out, value);
      break;
    case ColourMode::k16:
      // Colours 0-7 use 30-37 and 40-47. Bright ones have their own ranges, and as the value
      // already includes 8, the base is 82 or 92: foreground 8 gives 90, background 8 gives 100.
      AppendNumber(out, (value < 8 ? (foreground ? 30u : 40u) : (foreground ? 82u : 92u)) + value);
      break;
    case ColourMode::kMonochrome: break;
  }
}

}  // namespace

std::uint32_t VgaRgb(int pc_colour) { return kVgaPalette[static_cast<std::size_t>(pc_colour & 15)]; }

// The low three bits are reordered and the brightness bit is kept: PC 9, bright blue, becomes 4 +
// 8 = 12.
int PcToAnsi(int pc_colour) { return kPcToAnsi[static_cast<std::size_t>(pc_colour & 7)] + (pc_colour & 8); }

int Nearest256(std::uint32_t rgb) { return ComputeNearest256(rgb); }

int NearestVga(std::uint32_t rgb) {
  int best = 0, best_distance = Distance(rgb, kVgaPalette[0]);
  for (int i = 1; i < 16; ++i) {
    int d = Distance(rgb, kVgaPalette[static_cast<std::size_t>(i)]);
    if (d < best_distance) best = i, best_distance = d;
  }
  return best;
}

// The mask leaves out the intensity bit and the top bit, so 0x08 and 0x80 count as invisible too.
bool InvisibleInMonochrome(std::uint8_t attr) { return (attr & 0x77) == 0; }

// In monochrome, 0x70 gives reverse, 0x01 underline and 0x0F bold; the colours stay at the
// terminal's default. In the other modes the upper four bits give a background of 0-15.
Pen PenForAttribute(std::uint8_t attr, ColourMode mode) {
  Pen pen;
  if (mode == ColourMode::kMonochrome) {
    int fg = attr & 7, bg = (attr >> 4) & 7;
    if (bg != 0 && fg == 0) {
      pen.styles = style::kReverse;
    } else if (fg == 1 && bg == 0) {
      pen.styles = style::kUnderline;
    }
    if ((attr & 0x08) != 0 && !InvisibleInMonochrome(attr)) pen.styles |= style::kBold;
    return pen;
  }
  pen.fg = ColourValue(attr & 0x0F, mode);
  pen.bg = ColourValue(attr >> 4, mode);
  return pen;
}

Pen PenForRgb(std::uint32_t fg, std::uint32_t bg, ColourMode mode) {
  Pen pen;
  switch (mode) {
    case ColourMode::kTrueColour: pen.fg = fg, pen.bg = bg; break;
    case ColourMode::k256:
      pen.fg = static_cast<std::uint32_t>(Nearest256(fg));
      pen.bg = static_cast<std::uint32_t>(Nearest256(bg));
      break;
    case ColourMode::k16:
      // The 16-colour mode matches against the VGA palette first, so the result is a PC number and
      // still needs the ANSI order.
      pen.fg = static_cast<std::uint32_t>(PcToAnsi(NearestVga(fg)));
      pen.bg = static_cast<std::uint32_t>(PcToAnsi(NearestVga(bg)));
      break;
    case ColourMode::kMonochrome: break;
  }
  return pen;
}

void AppendPenChange(std::string& out, const Pen& from, const Pen& to, ColourMode mode) {
  if (from == to) return;
  // The parameters go straight after the CSI, each after a separator but the first.
  out += "\x1b[";
  const std::size_t start = out.size();
  Pen base = from;
  const bool reset = (from.styles & ~to.styles) != 0 || (to == Pen{} && from != Pen{});
  if (reset) {
    out += '0';  // a style must go: start from the plain pen
    base = Pen{};
  }
  auto separate = [&] {
    if (out.size() != start) out += ';';
  };
  if ((to.styles & style::kBold) && !(base.styles & style::kBold)) separate(), out += '1';
  if ((to.styles & style::kUnderline) && !(base.styles & style::kUnderline)) separate(), out += '4';
  if ((to.styles & style::kReverse) && !(base.styles & style::kReverse)) separate(), out += '7';
  if (to.fg != base.fg) {
    separate();
    AppendColour(out, to.fg, true, mode);
  }
  if (to.bg != base.bg) {
    separate();
    AppendColour(out, to.bg, false, mode);
  }
  if (reset && out.size() == start + 1) out.resize(start);  // CSI m alone resets
  out += 'm';
}

}  // namespace kv
