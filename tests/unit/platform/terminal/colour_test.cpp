/*
 * Holds the colour conversions to written-out results: PC colour numbers to ANSI numbers and
 * palette indexes, attribute bytes to pens in the four colour modes, and a pair of pens to the
 * escape sequence that leads from one to the other.
 */
#include "platform/terminal/colour.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(Colour, PcOrderToAnsiOrderAndNearestFixedColours) {
  // PC: black, blue, green, cyan, red, magenta, brown, light grey; ANSI is red-first.
  const int ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int pc = 0; pc < 16; ++pc) EXPECT_EQ(PcToAnsi(pc), ansi[pc]) << pc;
  EXPECT_EQ(VgaRgb(6), 0xAA5500u);  // brown, not dark yellow
  EXPECT_EQ(Nearest256(0xAA0000), 124);
  EXPECT_EQ(Nearest256(0xAA5500), 130);
  EXPECT_EQ(Nearest256(0x000000), 16);
  EXPECT_EQ(Nearest256(0xFFFFFF), 231);
  for (int pc = 0; pc < 16; ++pc) EXPECT_EQ(NearestVga(VgaRgb(pc)), pc);
}

TEST(Colour, PensForAttributesInEveryMode) {
  // What a pen's numbers mean depends on the mode: RGB values here, ANSI numbers on the next line,
  // where PC blue 1 becomes 4.
  EXPECT_EQ(PenForAttribute(0x1F, ColourMode::kTrueColour), (Pen{0xFFFFFF, 0x0000AA, 0}));
  EXPECT_EQ(PenForAttribute(0x1F, ColourMode::k16), (Pen{15, 4, 0}));
  EXPECT_EQ(PenForAttribute(0xCE, ColourMode::k16), (Pen{11, 9, 0}));  // bright background (no blinking)
  // Monochrome: reverse, underline, bold, plain.
  EXPECT_EQ(PenForAttribute(0x70, ColourMode::kMonochrome).styles, style::kReverse);
  EXPECT_EQ(PenForAttribute(0x01, ColourMode::kMonochrome).styles, style::kUnderline);
  EXPECT_EQ(PenForAttribute(0x0F, ColourMode::kMonochrome).styles, style::kBold);
  EXPECT_EQ(PenForAttribute(0x07, ColourMode::kMonochrome).styles, 0);
  EXPECT_TRUE(InvisibleInMonochrome(0x00));
  EXPECT_FALSE(InvisibleInMonochrome(0x07));
}

TEST(Colour, PenChangesAreShortest) {
  std::string out;
  AppendPenChange(out, Pen{7, 4, 0}, Pen{7, 4, 0}, ColourMode::k16);
  EXPECT_EQ(out, "");
  // The foreground alone differs, so the background is not sent again. Bright colours start at 90:
  // 15 gives 90 + 7 = 97.
  AppendPenChange(out, Pen{7, 4, 0}, Pen{15, 4, 0}, ColourMode::k16);
  EXPECT_EQ(out, "\x1b[97m");
  out.clear();
  // Bold is dropped by a full reset, which also clears the colours, so both must follow it even
  // though neither changed.
  AppendPenChange(out, Pen{7, 4, style::kBold}, Pen{7, 4, 0}, ColourMode::k16);
  EXPECT_EQ(out, "\x1b[0;37;44m");
  out.clear();
  // A default pen is not black, so a black background has to be sent explicitly.
  AppendPenChange(out, Pen{}, Pen{0xAA5500, 0x000000, 0}, ColourMode::kTrueColour);
  EXPECT_EQ(out, "\x1b[38;2;170;85;0;48;2;0;0;0m");
}

}  // namespace
}  // namespace kv
