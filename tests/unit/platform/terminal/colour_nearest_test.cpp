/*
 * Compares Nearest256 with a slow but plain reference. Fixed256 works out the colour of a palette
 * index, ScanNearest256 searches all of them, and the tests run both over a grid of colours, the
 * palette itself and the VGA colours used by text attributes. Colours are 0xRRGGBB throughout.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "platform/terminal/colour.h"

namespace kv {
namespace {

// The 256-colour terminal's fixed colours 16-255 and a plain scan for the
// nearest, lowest index first, under the eye's weights (red 3, green 4, blue 2).
std::uint32_t Fixed256(int index) {
  constexpr std::array<std::uint32_t, 6> levels = {0, 95, 135, 175, 215, 255};
  // The grey ramp: 232 is level 8, and 255 is 8 + 10 * 23 = 238.
  if (index >= 232) {
    auto v = static_cast<std::uint32_t>(8 + 10 * (index - 232));
    return (v << 16) | (v << 8) | v;
  }
  // The colour cube, with blue changing fastest. Index 130 gives i = 114, so red is level 3 (175),
  // green 19 % 6 = 1 (95) and blue 0: 0xAF5F00.
  const int i = index - 16;
  return (levels[static_cast<std::size_t>(i / 36)] << 16) |
         (levels[static_cast<std::size_t>(i / 6 % 6)] << 8) | levels[static_cast<std::size_t>(i % 6)];
}

int ScanNearest256(std::uint32_t rgb) {
  auto distance = [](std::uint32_t a, std::uint32_t b) {
    // The channel becomes a signed int before the subtraction; an unsigned difference would wrap
    // when b is the brighter.
    auto ch = [](std::uint32_t v, int shift) { return static_cast<int>((v >> shift) & 0xFF); };
    int dr = ch(a, 16) - ch(b, 16), dg = ch(a, 8) - ch(b, 8), db = ch(a, 0) - ch(b, 0);
    return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
  };
  int best = 16;
  for (int i = 17; i < 256; ++i) {
    // A strict comparison keeps the lowest index on a tie.
    if (distance(rgb, Fixed256(i)) < distance(rgb, Fixed256(best))) best = i;
  }
  return best;
}

TEST(Colour, Nearest256AgreesWithAScanOfAllFixedColours) {
  // Every eighth level of each channel, plus the midpoints between the cube's
  // levels and the grey steps, where ties are decided.
  std::array<int, 48> values{};
  std::size_t n = 0;
  for (int v = 0; v <= 255 && n < values.size(); v += 8) values[n++] = v;
  // 47 and 48 lie on either side of 47.5, the middle of 0 and 95; 115 is the middle of 95 and 135,
  // and 13 that of the greys 8 and 18.
  for (int v : {47, 48, 115, 155, 195, 235, 13, 3, 255}) values[n++] = v;
  int mismatches = 0;
  for (std::size_t r = 0; r < n; ++r) {
    for (std::size_t g = 0; g < n; ++g) {
      for (std::size_t b = 0; b < n; ++b) {
        auto rgb = static_cast<std::uint32_t>((values[r] << 16) | (values[g] << 8) | values[b]);
        // The whole count is kept, but no more than five mismatches are printed.
        if (Nearest256(rgb) != ScanNearest256(rgb) && ++mismatches <= 5) {
          ADD_FAILURE() << std::hex << rgb << ": " << std::dec << Nearest256(rgb) << " against "
                        << ScanNearest256(rgb);
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(Colour, EveryFixedColourIsItsOwnNearest) {
  // No two fixed colours are equal, as the greys end in 8 and the cube levels in 0 or 5, so the
  // scan returns i itself.
  for (int i = 16; i < 256; ++i) EXPECT_EQ(Nearest256(Fixed256(i)), ScanNearest256(Fixed256(i))) << i;
}

TEST(Colour, TextAttributesUseTheNearestFixedColoursOfTheVgaPalette) {
  for (int pc = 0; pc < 16; ++pc) {
    // The background is in the high four bits and the foreground in the low four. Pairing pc with
    // 15 - pc runs both through all 16 colours.
    const Pen pen = PenForAttribute(static_cast<std::uint8_t>(pc << 4 | (15 - pc)), ColourMode::k256);
    EXPECT_EQ(pen.bg, static_cast<std::uint32_t>(ScanNearest256(VgaRgb(pc)))) << pc;
    EXPECT_EQ(pen.fg, static_cast<std::uint32_t>(ScanNearest256(VgaRgb(15 - pc)))) << pc;
  }
}

}  // namespace
}  // namespace kv
