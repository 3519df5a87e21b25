#include "platform/picture/picture_cells.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>

namespace kv {
namespace {

constexpr std::uint32_t kGround = 0x123456;

Picture Make(int width, int height, std::uint32_t (*colour)(int x, int y)) {
  Picture p{width, height, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) p.pixels.push_back(colour(x, y));
  }
  return p;
}

std::uint32_t Ega(int x, int y) { return kVgaPalette[static_cast<std::size_t>((x / 3 + y / 2) % 16)]; }
std::uint32_t Gradient(int x, int y) {
  return (static_cast<std::uint32_t>(x * 2) << 16) | (static_cast<std::uint32_t>(y * 3) << 8) |
         static_cast<std::uint32_t>(255 - x);
}

// The half-block cells as an image of columns x 2 rows.
struct HalfRows {
  int columns;
  std::vector<HalfBlockCell> cells;
  std::uint32_t At(int x, int y) const {
    const HalfBlockCell& c = cells[static_cast<std::size_t>((y / 2) * columns + x)];
    return y % 2 ? c.bottom : c.top;
  }
};

bool RowIsGround(const HalfRows& h, int y) {
  for (int x = 0; x < h.columns; ++x) {
    if (h.At(x, y) != kGround) return false;
  }
  return true;
}

bool ColumnIsGround(const HalfRows& h, int x, int half_rows) {
  for (int y = 0; y < half_rows; ++y) {
    if (h.At(x, y) != kGround) return false;
  }
  return true;
}

TEST(FitHalfBlocks, WidePictureLeavesGroundAboveAndBelow) {
  // 120 x 20 into 60 x 20 cells of 8 x 16: 480 x 80 screen pixels, 10 of the 40 half rows.
  HalfRows h{60, FitHalfBlocks(Make(120, 20, Ega), 60, 20, 8, 16, kGround)};
  ASSERT_EQ(h.cells.size(), 1200u);
  int above = 0, below = 0;
  while (RowIsGround(h, above)) ++above;
  while (RowIsGround(h, 39 - below)) ++below;
  EXPECT_EQ(above + below, 30);
  EXPECT_LE(std::abs(above - below), 1);
  for (int y = above; y < 40 - below; ++y) EXPECT_FALSE(RowIsGround(h, y)) << y;
  EXPECT_FALSE(ColumnIsGround(h, 0, 40));
  EXPECT_FALSE(ColumnIsGround(h, 59, 40));
}

TEST(FitHalfBlocks, TallPictureLeavesGroundLeftAndRight) {
  // 20 x 120 into 480 x 320 screen pixels: 53 pixels wide, so 7 of the 60 columns.
  HalfRows h{60, FitHalfBlocks(Make(20, 120, Ega), 60, 20, 8, 16, kGround)};
  int left = 0, right = 0;
  while (ColumnIsGround(h, left, 40)) ++left;
  while (ColumnIsGround(h, 59 - right, 40)) ++right;
  EXPECT_EQ(left + right, 53);
  EXPECT_LE(std::abs(left - right), 1);
  EXPECT_FALSE(RowIsGround(h, 0));
  EXPECT_FALSE(RowIsGround(h, 39));
}

TEST(FitHalfBlocks, SixteenColourPictureKeepsItsColours) {
  // The same shape as the rectangle, one picture pixel per half cell: every colour exact.
  Picture same = Make(60, 40, Ega);
  HalfRows h{60, FitHalfBlocks(same, 60, 20, 8, 16, kGround)};
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 60; ++x) ASSERT_EQ(h.At(x, y), Ega(x, y)) << x << "," << y;
  }
  // Scaled down by an odd factor: no colour the picture does not have.
  Picture big = Make(173, 111, Ega);
  std::set<std::uint32_t> allowed(kVgaPalette.begin(), kVgaPalette.end());
  allowed.insert(kGround);
  std::set<std::uint32_t> seen;
  for (const HalfBlockCell& c : FitHalfBlocks(big, 60, 20, 8, 16, kGround)) seen.insert({c.top, c.bottom});
  for (std::uint32_t c : seen) EXPECT_TRUE(allowed.count(c)) << std::hex << c;
  EXPECT_GE(seen.size(), 16u);
  // Halved: each half cell takes the colour that covers most of its 2 x 2 pixels.
  Picture mostly = Make(120, 80, [](int x, int y) {
    const bool odd_one = (x % 2) == (x / 2 + y / 2) % 2 && (y % 2) == (x / 2) % 2;
    return odd_one ? kVgaPalette[14] : Ega(x / 2, y / 2);
  });
  HalfRows halved{60, FitHalfBlocks(mostly, 60, 20, 8, 16, kGround)};
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 60; ++x) {
      if (Ega(x, y) != kVgaPalette[14]) {
        ASSERT_EQ(halved.At(x, y), Ega(x, y)) << x << "," << y;
      }
    }
  }
}

TEST(FitHalfBlocks, ManyColoursAreAveragedOverTheArea) {
  // 120 x 80 onto 60 x 40 half cells: each is the mean of a 2 x 2 block.
  Picture p = Make(120, 80, Gradient);
  HalfRows h{60, FitHalfBlocks(p, 60, 20, 8, 16, kGround)};
  for (auto [x, y] : {std::pair{0, 0}, std::pair{17, 5}, std::pair{59, 39}}) {
    // red 4x+1, green 6y+1.5 (rounded half away from zero: 6y+2), blue 255-2x-0.5 (254-2x or 255-2x)
    std::uint32_t c = h.At(x, y);
    EXPECT_EQ(c >> 16, static_cast<std::uint32_t>(4 * x + 1));
    EXPECT_EQ((c >> 8) & 0xFF, static_cast<std::uint32_t>(6 * y + 2));
    EXPECT_NEAR(static_cast<double>(c & 0xFF), 254.5 - 2 * x, 0.5);
  }
}

TEST(FitHalfBlocks, EmptyRectangleOrPicture) {
  EXPECT_TRUE(FitHalfBlocks(Make(4, 4, Ega), 0, 20, 8, 16, kGround).empty());
  EXPECT_TRUE(FitHalfBlocks(Make(4, 4, Ega), 60, 20, 8, 0, kGround).empty());
  for (const Picture& broken : {Picture{}, Picture{5, 5, {1, 2, 3}}}) {
    auto cells = FitHalfBlocks(broken, 3, 2, 8, 16, kGround);
    ASSERT_EQ(cells.size(), 6u);
    for (const HalfBlockCell& c : cells) {
      EXPECT_EQ(c.top, kGround);
      EXPECT_EQ(c.bottom, kGround);
    }
  }
}

// A small sixel reader for checking the encoder: raster size, colour registers, pixels.
struct SixelImage {
  int width = 0, height = 0;
  std::map<int, std::uint32_t> registers;
  std::vector<int> pixels;  // register per pixel, -1 where nothing was drawn
  std::string error;
};

SixelImage ReadSixel(const std::string& s) {
  SixelImage img;
  if (s.rfind("\x1bP", 0) != 0) return img.error = "no DCS", img;
  if (s.size() < 4 || s.substr(s.size() - 2) != "\x1b\\") return img.error = "no ST", img;
  std::size_t i = s.find('q');
  if (i == std::string::npos) return img.error = "no q", img;
  ++i;
  const std::size_t end = s.size() - 2;
  auto number = [&]() {
    int n = 0;
    while (i < end && std::isdigit(static_cast<unsigned char>(s[i]))) n = n * 10 + (s[i++] - '0');
    return n;
  };
  auto numbers = [&]() {
    std::vector<int> v{number()};
    while (i < end && s[i] == ';') ++i, v.push_back(number());
    return v;
  };
  int x = 0, y = 0, colour = -1;
  while (i < end) {
    char ch = s[i++];
    int repeat = 1;
    if (ch == '"') {
      auto v = numbers();
      if (v.size() != 4 || v[0] != 1 || v[1] != 1) return img.error = "raster", img;
      img.width = v[2], img.height = v[3];
      img.pixels.assign(static_cast<std::size_t>(img.width * img.height), -1);
      continue;
    }
    if (ch == '#') {
      auto v = numbers();
      if (v.size() == 5 && v[1] == 2) {
        auto eight = [](int percent) { return static_cast<std::uint32_t>((percent * 255 + 50) / 100); };
        img.registers[v[0]] = (eight(v[2]) << 16) | (eight(v[3]) << 8) | eight(v[4]);
      } else if (v.size() == 1) {
        colour = v[0];
      } else {
        return img.error = "colour", img;
      }
      continue;
    }
    if (ch == '$') {
      x = 0;
      continue;
    }
    if (ch == '-') {
      x = 0, y += 6;
      continue;
    }
    if (ch == '!') repeat = number(), ch = s[i++];
    if (ch < '?' || ch > '~') return img.error = std::string("stray ") + ch, img;
    if (img.pixels.empty() || !img.registers.count(colour)) return img.error = "draw before set-up", img;
    for (int n = 0; n < repeat; ++n, ++x) {
      for (int bit = 0; bit < 6; ++bit) {
        if (((ch - '?') >> bit & 1) == 0) continue;
        if (x >= img.width || y + bit >= img.height) return img.error = "outside the raster", img;
        img.pixels[static_cast<std::size_t>((y + bit) * img.width + x)] = colour;
      }
    }
  }
  return img;
}

std::uint32_t Colour(const SixelImage& img, int x, int y) {
  return img.registers.at(img.pixels.at(static_cast<std::size_t>(y * img.width + x)));
}

// Percentages keep a channel to within 2 of its value.
bool Near(std::uint32_t a, std::uint32_t b) {
  for (int shift : {0, 8, 16}) {
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 2)
      return false;
  }
  return true;
}

TEST(EncodeSixel, WellFormedWithExactPaletteAndEveryPixel) {
  // 16-colour picture of the rectangle's shape at screen size: 2 x 1 cells of 8 x 16 -> 16 x 16.
  Picture p = Make(16, 16, Ega);
  std::string s = EncodeSixel(p, 2, 1, 8, 16, kGround);
  ASSERT_EQ(s.rfind("\x1bP", 0), 0u);
  EXPECT_NE(s.find("q\"1;1;16;16"), std::string::npos);
  EXPECT_EQ(s.substr(s.size() - 2), "\x1b\\");
  SixelImage img = ReadSixel(s);
  ASSERT_EQ(img.error, "");
  ASSERT_EQ(img.width, 16);
  ASSERT_EQ(img.height, 16);
  std::set<std::uint32_t> colours(p.pixels.begin(), p.pixels.end());
  EXPECT_EQ(img.registers.size(), colours.size());
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) ASSERT_TRUE(Near(Colour(img, x, y), Ega(x, y))) << x << "," << y;
  }
  // Distinct picture colours have distinct registers.
  EXPECT_NE(img.pixels[0], img.pixels[3]);
}

TEST(EncodeSixel, CentresAndRunLengthCodes) {
  // 40 x 10 into 4 x 3 cells of 8 x 16 (32 x 48 pixels): 32 x 8, rows 20 to 27.
  Picture p = Make(40, 10, [](int, int) { return std::uint32_t{0xFF0000}; });
  std::string s = EncodeSixel(p, 4, 3, 8, 16, kGround);
  EXPECT_NE(s.find("!32"), std::string::npos);
  SixelImage img = ReadSixel(s);
  ASSERT_EQ(img.error, "");
  ASSERT_EQ(img.registers.size(), 2u);
  for (int y = 0; y < 48; ++y) {
    const std::uint32_t want = (y >= 20 && y < 28) ? 0xFF0000 : kGround;
    for (int x : {0, 13, 31}) EXPECT_TRUE(Near(Colour(img, x, y), want)) << x << "," << y;
  }
}

TEST(EncodeSixel, ManyColoursFitIn256Registers) {
  Picture p = Make(120, 80, [](int x, int y) {
    return (static_cast<std::uint32_t>(x * 2) << 16) | (static_cast<std::uint32_t>(y * 3) << 8) |
           static_cast<std::uint32_t>(x + y);
  });
  // 15 x 5 cells of 8 x 16: 120 x 80, the picture as it is; the height is no multiple of 6.
  SixelImage img = ReadSixel(EncodeSixel(p, 15, 5, 8, 16, kGround));
  ASSERT_EQ(img.error, "");
  EXPECT_LE(img.registers.size(), 256u);
  EXPECT_GT(img.registers.size(), 200u);
  double error = 0;
  for (int y = 0; y < 80; ++y) {
    for (int x = 0; x < 120; ++x) {
      std::uint32_t got = Colour(img, x, y), want = p.pixels[static_cast<std::size_t>(y * 120 + x)];
      for (int shift : {0, 8, 16}) {
        error += std::abs(static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF));
      }
    }
  }
  // The mean error per channel, percentage rounding included.
  EXPECT_LT(error / (120 * 80 * 3), 5.0);
}

TEST(EncodeSixel, EmptyRectangleGivesNothing) {
  EXPECT_EQ(EncodeSixel(Make(4, 4, Ega), 0, 1, 8, 16, kGround), "");
  EXPECT_EQ(EncodeSixel(Make(4, 4, Ega), 3000, 1, 8, 16, kGround), "");
  EXPECT_EQ(EncodeSixel(Make(4, 4, Ega), 2000, 1000, 8, 16, kGround), "");  // 16000 x 16000 pixels
  EXPECT_TRUE(FitHalfBlocks(Make(4, 4, Ega), 2000, 1000, 8, 16, kGround).empty());
  SixelImage blank = ReadSixel(EncodeSixel(Picture{}, 1, 1, 8, 16, kGround));
  ASSERT_EQ(blank.error, "");
  EXPECT_EQ(Colour(blank, 7, 15), Colour(blank, 0, 0));
  EXPECT_TRUE(Near(Colour(blank, 7, 15), kGround));
}

// One cell of the picture (the mouse pointer's, or the one it left) is the
// canvas's pixels of that cell, inverted or as they are, and nothing beyond.
TEST(EncodeSixelCells, OneCellOfTheCanvas) {
  const Picture p = Make(60, 26, Ega);
  const Picture canvas = FitSixelCanvas(p, 10, 2, 6, 13, kGround);
  ASSERT_EQ(canvas.width, 60);
  ASSERT_EQ(canvas.height, 26);
  for (bool inverted : {false, true}) {
    SixelImage img = ReadSixel(EncodeSixelCells(canvas, 6, 13, 3, 1, 1, 1, inverted));
    ASSERT_EQ(img.error, "");
    ASSERT_EQ(img.width, 6);
    ASSERT_EQ(img.height, 13);  // no multiple of 6: the last band has one pixel row
    for (int y = 0; y < 13; ++y) {
      for (int x = 0; x < 6; ++x) {
        const std::uint32_t want = canvas.pixels[static_cast<std::size_t>((13 + y) * 60 + 18 + x)];
        ASSERT_TRUE(Near(Colour(img, x, y), inverted ? want ^ 0xFFFFFFu : want)) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(EncodeSixelCells(canvas, 6, 13, 9, 1, 2, 1), "");  // past the right edge
  EXPECT_EQ(EncodeSixelCells(canvas, 6, 13, 0, 2, 1, 1), "");  // below the bottom
  EXPECT_EQ(EncodeSixelCells(canvas, 6, 13, 0, 0, 10, 2), EncodeSixel(p, 10, 2, 6, 13, kGround));
}

// The space around the picture left unset: the cell's own colour shows there
// in any colour depth, and only the picture's pixels get colours.
TEST(EncodeSixel, UnsetBackgroundIsLeftUndrawn) {
  // 40 x 10 into 4 x 3 cells of 8 x 16 (32 x 48 pixels): picture rows 20 to 27.
  Picture p = Make(40, 10, [](int, int) { return std::uint32_t{0xFF0000}; });
  SixelImage img = ReadSixel(EncodeSixel(p, 4, 3, 8, 16, kUnsetPixel));
  ASSERT_EQ(img.error, "");
  ASSERT_EQ(img.registers.size(), 1u);
  EXPECT_TRUE(Near(img.registers.begin()->second, 0xFF0000));
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 32; ++x) {
      const bool picture = y >= 20 && y < 28;
      ASSERT_EQ(img.pixels[static_cast<std::size_t>(y * 32 + x)] >= 0, picture) << x << "," << y;
    }
  }
  // For a terminal that fills unset pixels with register 0 (konsole), register 0
  // holds the cells' colour; no pixel is drawn with it, the picture's colours follow.
  SixelImage fill = ReadSixel(
      EncodeSixelCells(FitSixelCanvas(p, 4, 3, 8, 16, kUnsetPixel), 8, 16, 0, 0, 4, 3, false, 0xA8A8A8));
  ASSERT_EQ(fill.error, "");
  ASSERT_EQ(fill.registers.size(), 2u);
  EXPECT_TRUE(Near(fill.registers.at(0), 0xA8A8A8));
  EXPECT_TRUE(Near(fill.registers.at(1), 0xFF0000));
  EXPECT_EQ(std::count(fill.pixels.begin(), fill.pixels.end(), 0), 0);
  EXPECT_EQ(std::count(fill.pixels.begin(), fill.pixels.end(), 1), 32 * 8);
  EXPECT_EQ(std::count(fill.pixels.begin(), fill.pixels.end(), -1), 32 * 40);
  // Without unset pixels register 0 is the picture's own.
  EXPECT_EQ(
      ReadSixel(EncodeSixelCells(FitSixelCanvas(p, 4, 3, 8, 16, kGround), 8, 16, 0, 0, 4, 3, false, 0xA8A8A8))
          .registers.size(),
      2u);
  // A cell of unset pixels alone draws nothing; inverted, the picture's pixels
  // change colour and the unset ones stay unset.
  const Picture canvas = FitSixelCanvas(p, 4, 3, 8, 16, kUnsetPixel);
  SixelImage empty = ReadSixel(EncodeSixelCells(canvas, 8, 16, 0, 0, 1, 1));
  ASSERT_EQ(empty.error, "");
  EXPECT_TRUE(empty.registers.empty());
  EXPECT_EQ(std::count(empty.pixels.begin(), empty.pixels.end(), -1), 8 * 16);
  for (bool inverted : {false, true}) {
    // Row 1 of cells holds picture rows 20-27 of pixels 16-31: both kinds.
    SixelImage cell = ReadSixel(EncodeSixelCells(canvas, 8, 16, 1, 1, 1, 1, inverted));
    ASSERT_EQ(cell.error, "");
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 8; ++x) {
        if (y < 4 || y >= 12) {
          ASSERT_EQ(cell.pixels[static_cast<std::size_t>(y * 8 + x)], -1) << x << "," << y;
        } else {
          ASSERT_TRUE(Near(Colour(cell, x, y), inverted ? 0x00FFFFu : 0xFF0000u)) << x << "," << y;
        }
      }
    }
  }
}

}  // namespace
}  // namespace kv
