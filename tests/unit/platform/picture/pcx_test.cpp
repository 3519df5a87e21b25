#include "platform/picture/pcx.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include "platform/picture/picture_cells.h"

namespace kv {
namespace {

using Bytes = std::vector<std::uint8_t>;

// What the test writes: the header fields and, per pixel and plane, the value stored there.
struct PcxFile {
  int version = 5;
  int encoding = 1;
  int bits = 1, planes = 4;
  int xmin = 0, ymin = 0, width = 1, height = 1;
  int extra_line_bytes = 2;  // padding beyond the shortest line, filled with garbage
  std::array<std::uint32_t, 16> header_palette{};
  std::vector<std::uint32_t> vga_palette;  // 256 entries appended when given
  bool runs_across_lines = false;
};

int BytesPerLine(const PcxFile& f) { return (f.width * f.bits + 7) / 8 + f.extra_line_bytes; }

void PutWord(Bytes& b, std::size_t at, int v) {
  b[at] = static_cast<std::uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

Bytes Header(const PcxFile& f) {
  Bytes h(128, 0);
  h[0] = 0x0A, h[1] = static_cast<std::uint8_t>(f.version), h[2] = static_cast<std::uint8_t>(f.encoding);
  h[3] = static_cast<std::uint8_t>(f.bits);
  PutWord(h, 4, f.xmin), PutWord(h, 6, f.ymin);
  PutWord(h, 8, f.xmin + f.width - 1), PutWord(h, 10, f.ymin + f.height - 1);
  for (std::size_t i = 0; i < 16; ++i) {
    h[16 + 3 * i] = static_cast<std::uint8_t>(f.header_palette[i] >> 16);
    h[17 + 3 * i] = static_cast<std::uint8_t>(f.header_palette[i] >> 8);
    h[18 + 3 * i] = static_cast<std::uint8_t>(f.header_palette[i]);
  }
  h[65] = static_cast<std::uint8_t>(f.planes);
  PutWord(h, 66, BytesPerLine(f));
  return h;
}

// Run-length coding as PC Paintbrush writes it: runs of up to 63, single bytes of 0xC0 and above
// written as runs of one.
void AppendRle(Bytes& out, const Bytes& raw) {
  for (std::size_t i = 0; i < raw.size();) {
    std::size_t run = 1;
    while (i + run < raw.size() && run < 63 && raw[i + run] == raw[i]) ++run;
    if (run > 1 || raw[i] >= 0xC0) out.push_back(static_cast<std::uint8_t>(0xC0 | run));
    out.push_back(raw[i]);
    i += run;
  }
}

// The raw scan lines: each plane's values packed most significant bits first.
Bytes RawLines(const PcxFile& f, const std::function<unsigned(int x, int y, int plane)>& value) {
  const int bpl = BytesPerLine(f);
  Bytes raw;
  for (int y = 0; y < f.height; ++y) {
    for (int p = 0; p < f.planes; ++p) {
      Bytes line(static_cast<std::size_t>(bpl), 0);
      for (int x = 0; x < f.width; ++x) {
        int bit = x * f.bits;
        unsigned v = value(x, y, p) & ((1u << f.bits) - 1);
        line[static_cast<std::size_t>(bit / 8)] |= static_cast<std::uint8_t>(v << (8 - f.bits - bit % 8));
      }
      for (int i = (f.width * f.bits + 7) / 8; i < bpl; ++i) line[static_cast<std::size_t>(i)] = 0xA5;
      raw.insert(raw.end(), line.begin(), line.end());
    }
  }
  return raw;
}

Bytes Encode(const PcxFile& f, const Bytes& raw) {
  Bytes out = Header(f);
  if (f.runs_across_lines) {
    AppendRle(out, raw);
  } else {
    const std::size_t line = static_cast<std::size_t>(BytesPerLine(f));
    for (std::size_t at = 0; at < raw.size(); at += line) {
      AppendRle(out, Bytes(raw.begin() + static_cast<std::ptrdiff_t>(at),
                           raw.begin() + static_cast<std::ptrdiff_t>(at + line)));
    }
  }
  if (!f.vga_palette.empty()) {
    out.push_back(0x0C);
    for (std::uint32_t c : f.vga_palette) {
      out.insert(out.end(), {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                             static_cast<std::uint8_t>(c)});
    }
  }
  return out;
}

// Colour indices written bit-sliced over the planes (1 bit each) or whole in one plane.
unsigned IndexPart(unsigned index, const PcxFile& f, int plane) {
  return f.planes == 1 ? index : (index >> plane) & 1u;
}

std::array<std::uint32_t, 16> OddPalette() {
  std::array<std::uint32_t, 16> p{};
  for (std::uint32_t i = 0; i < 16; ++i) p[i] = 0x102030u + i * 0x0B0703u;
  return p;
}

std::uint32_t TrueColour(int x, int y) {
  return (static_cast<std::uint32_t>(x * 19) << 16) | (static_cast<std::uint32_t>(y * 41) << 8) |
         static_cast<std::uint32_t>((x + y) * 7 + 3);
}

struct Kind {
  const char* name;
  int bits, planes;
};

class DecodeKind : public ::testing::TestWithParam<Kind> {};

std::string KindName(const ::testing::TestParamInfo<Kind>& kind) { return kind.param.name; }

TEST_P(DecodeKind, GivesEveryPixel) {
  const Kind kind = GetParam();
  PcxFile f;
  f.bits = kind.bits, f.planes = kind.planes;
  f.xmin = 7, f.ymin = 3, f.width = 13, f.height = 5;
  f.header_palette = OddPalette();
  const bool rgb = kind.bits == 8 && kind.planes >= 3;
  const unsigned colours = rgb ? 0 : 1u << (kind.bits * kind.planes);
  std::vector<std::uint32_t> expected_palette;
  if (colours <= 16) {
    expected_palette.assign(f.header_palette.begin(), f.header_palette.end());
  } else if (colours == 256) {
    for (std::uint32_t i = 0; i < 256; ++i) f.vga_palette.push_back((i * 0x9E3779u) & 0xFFFFFF);
    expected_palette = f.vga_palette;
  }
  auto index = [colours](int x, int y) { return static_cast<unsigned>(x * 3 + y * 5 + x * y) % colours; };
  Bytes raw = RawLines(f, [&](int x, int y, int p) {
    if (rgb) return p < 3 ? (TrueColour(x, y) >> (16 - 8 * p)) & 0xFFu : 0x5Au;  // plane 4: alpha, unused
    return IndexPart(index(x, y), f, p);
  });
  PcxResult r = DecodePcx(Encode(f, raw));
  ASSERT_TRUE(r.picture) << r.error;
  EXPECT_EQ(r.error, "");
  ASSERT_EQ(r.picture->width, 13);
  ASSERT_EQ(r.picture->height, 5);
  ASSERT_EQ(r.picture->pixels.size(), 65u);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 13; ++x) {
      std::uint32_t want = rgb ? TrueColour(x, y) : expected_palette[index(x, y)];
      ASSERT_EQ(r.picture->pixels[static_cast<std::size_t>(y * 13 + x)], want) << "at " << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Pcx, DecodeKind,
                         ::testing::Values(Kind{"Mono", 1, 1}, Kind{"FourColourPlanes", 1, 2},
                                           Kind{"EightColourPlanes", 1, 3}, Kind{"EgaPlanar", 1, 4},
                                           Kind{"Cga", 2, 1}, Kind{"Packed16", 4, 1}, Kind{"Vga256", 8, 1},
                                           Kind{"Rgb24", 8, 3}, Kind{"Rgb32", 8, 4}),
                         KindName);

// A 16-colour file of width x 1 whose pixel x has colour index x % 16.
Bytes Stripes(PcxFile f) {
  return Encode(
      f, RawLines(f, [&](int x, int, int p) { return IndexPart(static_cast<unsigned>(x % 16), f, p); }));
}

TEST(DecodePcx, HeaderWithoutPaletteGetsTheDefaultColours) {
  PcxFile f;
  f.width = 16;
  struct Case {
    int version;
    std::array<std::uint32_t, 16> palette;
    bool default_colours;
  } cases[] = {{3, OddPalette(), true}, {5, {}, true}, {2, OddPalette(), false}, {0, OddPalette(), false}};
  for (const Case& c : cases) {
    f.version = c.version, f.header_palette = c.palette;
    PcxResult r = DecodePcx(Stripes(f));
    ASSERT_TRUE(r.picture) << r.error;
    const auto& px = r.picture->pixels;
    if (c.default_colours) {
      EXPECT_EQ(px[1], 0x0000AAu) << c.version;
      EXPECT_EQ(px[6], 0xAA5500u) << c.version;
      EXPECT_EQ(px[8], 0x555555u) << c.version;
      EXPECT_EQ(px[14], 0xFFFF55u) << c.version;
    } else {
      for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(px[i], c.palette[i]) << c.version;
    }
  }
  // Packed 4-colour pictures without a palette show the bright CGA colours.
  f.version = 3, f.bits = 2, f.planes = 1, f.width = 4;
  PcxResult cga = DecodePcx(Stripes(f));
  ASSERT_TRUE(cga.picture) << cga.error;
  EXPECT_EQ(cga.picture->pixels, (std::vector<std::uint32_t>{0x000000, 0x55FFFF, 0xFF55FF, 0xFFFFFF}));
}

TEST(DecodePcx, EightBitsWithoutPaletteAreGreyLevels) {
  PcxFile f;
  f.bits = 8, f.planes = 1, f.width = 3, f.height = 1;
  Bytes file = Encode(f, RawLines(f, [](int x, int, int) { return static_cast<unsigned>(0x40 * x + 0x10); }));
  PcxResult r = DecodePcx(file);
  ASSERT_TRUE(r.picture) << r.error;
  EXPECT_EQ(r.picture->pixels, (std::vector<std::uint32_t>{0x101010, 0x505050, 0x909090}));
}

TEST(DecodePcx, RunsMayCrossScanLines) {
  PcxFile f;
  f.bits = 8, f.planes = 1, f.width = 40, f.height = 3, f.extra_line_bytes = 0;
  f.runs_across_lines = true;
  // Every byte 0xC7 (needs a run even alone); one long run covers all three lines.
  Bytes raw = RawLines(f, [](int, int, int) { return 0xC7u; });
  Bytes file = Encode(f, raw);
  ASSERT_LT(file.size(), 128u + 2 * 3);  // two runs for 120 bytes, so they cross the line ends
  // A zero-length run in between changes nothing.
  file.insert(file.begin() + 128, {0xC0, 0x11});
  PcxResult r = DecodePcx(file);
  ASSERT_TRUE(r.picture) << r.error;
  EXPECT_EQ(r.picture->pixels, std::vector<std::uint32_t>(120, 0xC7C7C7));
}

TEST(DecodePcx, DataCutShortAfterTheFirstLineIsPaddedWithColourZero) {
  PcxFile f;
  f.bits = 8, f.planes = 1, f.width = 6, f.height = 4, f.extra_line_bytes = 0;
  f.vga_palette.assign(256, 0);
  f.vga_palette[0] = 0x123456, f.vga_palette[9] = 0xABCDEF;
  Bytes raw = RawLines(f, [](int, int, int) { return 9u; });
  Bytes body = Encode(f, raw);  // header, 4 runs of 6, palette
  Bytes palette(body.end() - 769, body.end());
  auto cut = [&](std::size_t data_bytes, bool dangling_run) {
    Bytes file(body.begin(), body.begin() + 128 + static_cast<std::ptrdiff_t>(data_bytes));
    if (dangling_run) file.push_back(0xC5);
    file.insert(file.end(), palette.begin(), palette.end());
    return DecodePcx(file);
  };
  // The first line whole, then nothing or a run count with nothing to repeat: lines 1 to 3 are
  // colour 0.
  for (bool dangling : {false, true}) {
    PcxResult r = cut(2, dangling);
    ASSERT_TRUE(r.picture) << r.error;
    std::vector<std::uint32_t> want(24, 0x123456);
    std::fill_n(want.begin(), 6, 0xABCDEF);
    EXPECT_EQ(r.picture->pixels, want) << dangling;
  }
  // The second line cut in its middle keeps what it got.
  Bytes partial(body.begin(), body.begin() + 130);
  partial.insert(partial.end(), {0xC3, 0x09});
  partial.insert(partial.end(), palette.begin(), palette.end());
  PcxResult r = DecodePcx(partial);
  ASSERT_TRUE(r.picture) << r.error;
  EXPECT_EQ(r.picture->pixels[8], 0xABCDEFu);
  EXPECT_EQ(r.picture->pixels[9], 0x123456u);
  // Less than the first line: rejected.
  for (Bytes data : {Bytes{0xC3, 0x09}, Bytes{0xC5}, Bytes{0x09, 0x09, 0xC2}}) {
    Bytes file(body.begin(), body.begin() + 128);
    file.insert(file.end(), data.begin(), data.end());
    file.insert(file.end(), palette.begin(), palette.end());
    PcxResult short_file = DecodePcx(file);
    EXPECT_FALSE(short_file.picture);
    EXPECT_NE(short_file.error.find("truncated"), std::string::npos) << short_file.error;
  }
}

Bytes ValidFile() {
  PcxFile f;
  f.width = 16, f.height = 2;
  return Stripes(f);
}

TEST(DecodePcx, RejectsBrokenFiles) {
  struct Case {
    const char* what;
    std::function<void(Bytes&)> spoil;
    const char* error;
  } cases[] = {
      {"empty", [](Bytes& b) { b.clear(); }, "too short"},
      {"short header", [](Bytes& b) { b.resize(127); }, "too short"},
      {"magic", [](Bytes& b) { b[0] = 0x0B; }, "not a PCX"},
      {"encoding 0", [](Bytes& b) { b[2] = 0; }, "encoding"},
      {"encoding 2", [](Bytes& b) { b[2] = 2; }, "encoding"},
      {"version 1", [](Bytes& b) { b[1] = 1; }, "version"},
      {"version 6", [](Bytes& b) { b[1] = 6; }, "version"},
      {"0 bits", [](Bytes& b) { b[3] = 0; }, "unsupported"},
      {"3 bits", [](Bytes& b) { b[3] = 3; }, "unsupported"},
      {"1 bit in 5 planes", [](Bytes& b) { b[65] = 5; }, "unsupported"},
      {"no planes", [](Bytes& b) { b[65] = 0; }, "unsupported"},
      {"2 bits in 4 planes", [](Bytes& b) { b[3] = 2; }, "unsupported"},
      {"8 bits in 2 planes", [](Bytes& b) { b[3] = 8, b[65] = 2; }, "unsupported"},
      {"xmax below xmin", [](Bytes& b) { PutWord(b, 4, 20); }, "window"},
      {"ymax below ymin", [](Bytes& b) { PutWord(b, 6, 2); }, "window"},
      {"too wide", [](Bytes& b) { PutWord(b, 8, 16384); }, "too large"},
      {"too many pixels", [](Bytes& b) { PutWord(b, 8, 16383), PutWord(b, 10, 4096); }, "too large"},
      {"lines too short", [](Bytes& b) { PutWord(b, 66, 1); }, "shorter"},
      {"no data", [](Bytes& b) { b.resize(128); }, "truncated"},
  };
  for (const Case& c : cases) {
    Bytes file = ValidFile();
    ASSERT_TRUE(DecodePcx(file).picture);
    c.spoil(file);
    PcxResult r = DecodePcx(file);
    EXPECT_FALSE(r.picture) << c.what;
    EXPECT_NE(r.error.find(c.error), std::string::npos) << c.what << ": " << r.error;
  }
}

TEST(DecodePcx, LimitsBoundThePicture) {
  Bytes file = ValidFile();  // 16 x 2
  EXPECT_TRUE(DecodePcx(file, {16, 32}).picture);
  EXPECT_FALSE(DecodePcx(file, {15, 32}).picture);
  EXPECT_FALSE(DecodePcx(file, {16, 31}).picture);
}

std::filesystem::path SourceRoot() { return KELVORN_SOURCE_ROOT; }

TEST(DecodePcx, ReadsTheShippedLogo) {
  std::ifstream in(SourceRoot() / "demo" / "logowyrn.pcx", std::ios::binary);
  ASSERT_TRUE(in) << "demo/logowyrn.pcx missing";
  Bytes file((std::istreambuf_iterator<char>(in)), {});
  PcxResult r = DecodePcx(file);
  ASSERT_TRUE(r.picture) << r.error;
  EXPECT_EQ(r.picture->width, 640);
  EXPECT_EQ(r.picture->height, 400);
  std::set<std::uint32_t> seen(r.picture->pixels.begin(), r.picture->pixels.end());
  for (std::uint32_t c : seen) {
    EXPECT_NE(std::find(kVgaPalette.begin(), kVgaPalette.end(), c), kVgaPalette.end()) << std::hex << c;
  }
  EXPECT_GE(seen.size(), 6u);
  EXPECT_EQ(r.picture->pixels.front(), 0xAAAAAAu);  // light grey ground
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

// Two-colour pictures as other programs write them, byte by byte: 1 bit in one plane, version 5,
// the colours in the header's first entries, the rest of the header palette zero.
Bytes TwoColourFile(std::uint32_t colour0, std::uint32_t colour1, int xmin, int ymin,
                    const std::vector<std::string>& rows) {
  PcxFile f;
  f.bits = 1, f.planes = 1, f.extra_line_bytes = 0;
  f.xmin = xmin, f.ymin = ymin;
  f.width = static_cast<int>(rows.front().size()), f.height = static_cast<int>(rows.size());
  f.header_palette[0] = colour0, f.header_palette[1] = colour1;
  return Encode(f, RawLines(f, [&](int x, int y, int) {
                  return rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '1' ? 1u : 0u;
                }));
}

TEST(DecodePcx, TwoColoursComeFromTheHeader) {
  const std::vector<std::string> rows = {"01011", "10001"};
  struct Case {
    const char* writer;
    std::uint32_t colour0, colour1;
    int xmin, ymin;
  } cases[] = {
      {"ppmtopcx", 0x1428DC, 0xC81E1E, 0, 0},
      {"ppmtopcx -xpos=-10 -ypos=-3", 0x1428DC, 0xC81E1E, -10, -3},
      {"ImageMagick bilevel, white first", 0xFFFFFF, 0x000000, 0, 0},
  };
  for (const Case& c : cases) {
    Bytes file = TwoColourFile(c.colour0, c.colour1, c.xmin, c.ymin, rows);
    if (c.xmin < 0) {
      ASSERT_EQ(file[5], 0xFF) << "the window's origin is written as a negative word";
    }
    PcxResult r = DecodePcx(file);
    ASSERT_TRUE(r.picture) << c.writer << ": " << r.error;
    ASSERT_EQ(r.picture->width, 5) << c.writer;
    ASSERT_EQ(r.picture->height, 2) << c.writer;
    for (std::size_t i = 0; i < 10; ++i) {
      const char bit = rows[i / 5][i % 5];
      EXPECT_EQ(r.picture->pixels[i], bit == '1' ? c.colour1 : c.colour0) << c.writer << " pixel " << i;
    }
  }
}

TEST(DecodePcx, TwoColoursWithoutAHeaderPaletteAreBlackAndWhite) {
  const std::vector<std::string> rows = {"0110"};
  const std::vector<std::uint32_t> black_white = {0x000000, 0xFFFFFF, 0xFFFFFF, 0x000000};
  // Version 3 says the header holds no palette, whatever its bytes.
  Bytes v3 = TwoColourFile(0x1428DC, 0xC81E1E, 0, 0, rows);
  v3[1] = 3;
  // An all-zero header palette is no palette either.
  for (const Bytes& file : {v3, TwoColourFile(0, 0, 0, 0, rows)}) {
    PcxResult r = DecodePcx(file);
    ASSERT_TRUE(r.picture) << r.error;
    EXPECT_EQ(r.picture->pixels, black_white);
  }
  // A header with only its second entry set is a palette (black, then that colour).
  PcxResult dark = DecodePcx(TwoColourFile(0, 0x00FF00, 0, 0, rows));
  ASSERT_TRUE(dark.picture) << dark.error;
  EXPECT_EQ(dark.picture->pixels, (std::vector<std::uint32_t>{0, 0x00FF00, 0x00FF00, 0}));
}

TEST(DecodePcx, SignedWindowIsDecodedByItsSize) {
  PcxFile f;
  f.width = 16, f.height = 2;
  f.xmin = -300, f.ymin = -2;  // the window lies wholly left of and above the page
  PcxResult r = DecodePcx(Stripes(f));
  ASSERT_TRUE(r.picture) << r.error;
  EXPECT_EQ(r.picture->width, 16);
  EXPECT_EQ(r.picture->height, 2);
  // A window whose end lies before its origin, read signed, is still refused.
  Bytes bad = Stripes(f);
  PutWord(bad, 4, 10), PutWord(bad, 8, 0xFFFF);  // from 10 to -1
  EXPECT_FALSE(DecodePcx(bad).picture);
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

// 256 colours: index i shows as colour 0x010000 * i + 0x42.
std::vector<std::uint32_t> RampPalette() {
  std::vector<std::uint32_t> p;
  for (std::uint32_t i = 0; i < 256; ++i) p.push_back(i << 16 | 0x42);
  return p;
}

Bytes IndexedFile(const std::vector<std::vector<unsigned>>& rows) {
  PcxFile f;
  f.bits = 8, f.planes = 1, f.extra_line_bytes = 0;
  f.width = static_cast<int>(rows.front().size()), f.height = static_cast<int>(rows.size());
  f.vga_palette = RampPalette();
  return Encode(f, RawLines(f, [&](int x, int y, int) {
                  return rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
                }));
}

std::vector<std::uint32_t> Ramp(std::initializer_list<unsigned> indices) {
  std::vector<std::uint32_t> out;
  for (unsigned i : indices) out.push_back(i << 16 | 0x42);
  return out;
}

TEST(DecodePcx, ReducedWhileDecodingByTheColourOfMostCover) {
  // 5 x 3 into at most 3 x 2: halved, the right column and the bottom row of squares cut short.
  const Bytes file = IndexedFile({
      {1, 1, 2, 7, 9},
      {1, 3, 7, 2, 9},
      {4, 4, 5, 5, 6},
  });
  PcxResult r = DecodePcx(file, {}, PcxFit{3, 2});
  ASSERT_TRUE(r.picture) << r.error;
  EXPECT_EQ(r.picture->width, 3);
  EXPECT_EQ(r.picture->height, 2);
  // 1 covers most of the first square; 2 and 7 tie in the second, 2 met first; 9 alone; the
  // bottom row is one line high.
  EXPECT_EQ(r.picture->pixels, Ramp({1, 2, 9, 4, 5, 6}));
  // A picture within the bound is left as it is; a bound on one side is enough.
  PcxResult whole = DecodePcx(file, {}, PcxFit{5, 3});
  ASSERT_TRUE(whole.picture);
  EXPECT_EQ(whole.picture->pixels, DecodePcx(file).picture->pixels);
  PcxResult third = DecodePcx(file, {}, PcxFit{0, 1});
  ASSERT_TRUE(third.picture);
  EXPECT_EQ(third.picture->width, 2);
  EXPECT_EQ(third.picture->height, 1);
  // Cut short after its first line (and so without its palette: grey levels): the rest counts
  // as index 0, which ties with 1 and wins over 2 and 7 in the first row of squares.
  Bytes cut(file.begin(), file.begin() + 128 + 5);
  PcxResult short_file = DecodePcx(cut, {}, PcxFit{3, 2});
  ASSERT_TRUE(short_file.picture) << short_file.error;
  EXPECT_EQ(short_file.picture->pixels, (std::vector<std::uint32_t>{0x010101, 0, 0x090909, 0, 0, 0}));
}

TEST(DecodePcx, ReducedTrueColourIsAveraged) {
  PcxFile f;
  f.bits = 8, f.planes = 3, f.width = 3, f.height = 2, f.extra_line_bytes = 0;
  const std::uint32_t px[2][3] = {{0x000000, 0x0A1464, 0x102030}, {0x0A1464, 0x141E00, 0x305070}};
  Bytes file =
      Encode(f, RawLines(f, [&](int x, int y, int p) { return (px[y][x] >> (16 - 8 * p)) & 0xFFu; }));
  PcxResult r = DecodePcx(file, {}, PcxFit{2, 1});
  ASSERT_TRUE(r.picture) << r.error;
  // (0 + 10 + 10 + 20) / 4, (0 + 20 + 20 + 30) / 4 rounded, (0 + 100 + 100 + 0) / 4; the right
  // square is one column wide.
  EXPECT_EQ(r.picture->pixels, (std::vector<std::uint32_t>{0x0A1232, 0x203850}));
}

// A file of `size` bytes: `head` at its start and zeros after it (as a sparse file reads),
// counting what is read.
class CountingInput : public PcxInput {
 public:
  CountingInput(Bytes head, std::uint64_t size) : head_(std::move(head)), size_(size) {}
  std::uint64_t Size() const override { return size_; }
  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    if (offset >= size_) return 0;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), size_ - offset));
    for (std::size_t i = 0; i < n; ++i) out[i] = offset + i < head_.size() ? head_[offset + i] : 0;
    read_ += n;
    return n;
  }
  std::uint64_t read_ = 0;

 private:
  Bytes head_;
  std::uint64_t size_;
};

TEST(DecodePcx, ReadsOnlyAsFarAsTheHeaderNeeds) {
  PcxFile f;
  f.bits = 8, f.planes = 1, f.width = 100, f.height = 10, f.extra_line_bytes = 0;
  CountingInput sparse(Header(f), std::uint64_t{512} << 20);
  PcxResult r = DecodePcx(sparse);
  ASSERT_TRUE(r.picture) << r.error;
  // The header, the palette's place at the end, and at most two bytes for each byte of the lines.
  EXPECT_LE(sparse.read_, 128u + 769u + 2u * 100u * 10u);
  // A header declaring the largest picture allowed is read no further than the data bound.
  f.width = 8000, f.height = 8000, f.bits = 1;
  CountingInput huge(Header(f), std::uint64_t{4} << 30);
  PcxResult big = DecodePcx(huge, PcxLimits{}, PcxFit{1920, 1280});
  ASSERT_TRUE(big.picture) << big.error;
  EXPECT_LE(huge.read_, 128u + (32u << 20));
  EXPECT_LE(big.picture->width, 1920);
  EXPECT_LE(big.picture->height, 1280);
  EXPECT_GT(big.picture->width, 960);  // reduced by the smallest whole factor that fits
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

// A picture kept as indices, or as its coded lines, is drawn exactly as the same file decoded
// to colours: half blocks, sixel canvases and sixels, for each kind of file, reduced while
// decoding or not.
TEST(DecodePcx, IndicesAndCodedLinesDrawAsTheColoursDo) {
  struct Case {
    std::string name;
    Bytes file;
  };
  std::vector<Case> cases;
  // Colours that repeat under other indices: ties between two indices of one colour are one colour.
  std::array<std::uint32_t, 16> repeating = OddPalette();
  repeating[9] = repeating[3], repeating[15] = repeating[0], repeating[12] = repeating[5];
  // `doubled`: each row twice (runs of lines the same); `across`: runs go on across lines.
  auto indexed = [&](const char* name, int bits, int planes, int width, int height,
                     std::array<std::uint32_t, 16> header_palette, std::vector<std::uint32_t> vga = {},
                     bool doubled = false, bool across = false) {
    PcxFile f;
    f.bits = bits, f.planes = planes, f.width = width, f.height = height;
    f.header_palette = header_palette;
    f.vga_palette = std::move(vga);
    f.runs_across_lines = across;
    const unsigned colours = 1u << (bits * planes);
    // Blocks of colour with a scatter of other pixels, so that covers tie and runs break.
    auto index = [colours, doubled](int x, int y) {
      if (doubled) y = y / 2 * 3;
      const unsigned base = static_cast<unsigned>(x / 3 + y / 2);
      return ((x * y) % 7 == 0 ? base * 5 + 1 : base) % colours;
    };
    cases.push_back(
        {name, Encode(f, RawLines(f, [&](int x, int y, int p) { return IndexPart(index(x, y), f, p); }))});
  };
  indexed("mono, odd width", 1, 1, 37, 11, repeating);
  indexed("two planes", 1, 2, 19, 7, repeating);
  indexed("EGA planes, colours repeating", 1, 4, 61, 23, repeating);
  indexed("CGA packed", 2, 1, 23, 9, {});
  indexed("16 packed", 4, 1, 29, 17, OddPalette());
  std::vector<std::uint32_t> vga;
  for (std::uint32_t i = 0; i < 256; ++i) vga.push_back(((i % 50) * 0x9E3779u) & 0xFFFFFF);
  indexed("256 colours, repeating", 8, 1, 67, 41, {}, vga);
  indexed("256 grey levels", 8, 1, 33, 13, {});
  indexed("EGA planes, rows doubled", 1, 4, 61, 23, repeating, {}, true);
  indexed("EGA planes, rows doubled, runs across lines", 1, 4, 61, 23, repeating, {}, true, true);
  indexed("three planes, wide, runs across lines", 1, 3, 203, 9, repeating, {}, false, true);
  indexed("mono, rows doubled", 1, 1, 70, 12, repeating, {}, true);
  indexed("16 packed, rows doubled", 4, 1, 29, 17, OddPalette(), {}, true);
  {
    std::ifstream in(SourceRoot() / "demo" / "logowyrn.pcx", std::ios::binary);
    ASSERT_TRUE(in) << "demo/logowyrn.pcx missing";
    Bytes logo((std::istreambuf_iterator<char>(in)), {});
    cases.push_back({"the logo", logo});
    // Cut in the middle of its data: the rest is colour 0, and the palette is gone with the end.
    cases.push_back({"the logo cut short", Bytes(logo.begin(), logo.begin() + 20000)});
  }
  struct Rect {
    int columns, rows, cell_width, cell_height;
  };
  // The logo's cells, then a few taps a pixel (some pictures are made larger), and 160, 91, 58 and
  // 54 of the logo's pixels along a row of taps (a word of plane bits holds at most 57).
  const Rect rects[] = {{60, 20, 8, 16}, {13, 5, 10, 20}, {4, 3, 6, 13},
                        {7, 3, 8, 16},   {11, 4, 8, 16},  {12, 9, 8, 16}};
  int coded_cases = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const PcxFit& fit : {PcxFit{}, PcxFit{40, 200}, PcxFit{9, 9}}) {
      SCOPED_TRACE("fit " + std::to_string(fit.max_width) + " x " + std::to_string(fit.max_height));
      const PcxResult colours = DecodePcx(c.file, {}, fit);
      const PcxResult indices = DecodePcx(c.file, {}, PcxFit{fit.max_width, fit.max_height, true});
      const PcxResult coded = DecodePcx(c.file, {}, PcxFit{fit.max_width, fit.max_height, true, true});
      ASSERT_TRUE(colours.picture) << colours.error;
      ASSERT_TRUE(indices.picture) << indices.error;
      ASSERT_TRUE(coded.picture) << coded.error;
      const Picture& a = *colours.picture;
      const Picture& b = *indices.picture;
      const Picture& k = *coded.picture;
      ASSERT_TRUE(b.Indexed());
      // Kept coded only where nothing is reduced: the logo as the shell reads it, not made smaller.
      if (c.name.starts_with("the logo")) {
        ASSERT_EQ(k.Coded(), fit.max_width == 0);
      }
      ASSERT_EQ(k.width, b.width);
      ASSERT_EQ(k.height, b.height);
      if (k.Coded()) {
        ++coded_cases;
        ASSERT_EQ(k.palette, b.palette);
      } else {
        ASSERT_EQ(k.indices, b.indices);
      }
      ASSERT_EQ(b.width, a.width);
      ASSERT_EQ(b.height, a.height);
      ASSERT_EQ(b.indices.size(), a.pixels.size());
      for (std::size_t i = 0; i < a.pixels.size(); ++i) ASSERT_EQ(b.palette[b.indices[i]], a.pixels[i]) << i;
      for (const Rect& r : rects) {
        SCOPED_TRACE(std::to_string(r.columns) + " x " + std::to_string(r.rows) + " cells of " +
                     std::to_string(r.cell_width) + " x " + std::to_string(r.cell_height));
        const auto halves_a = FitHalfBlocks(a, r.columns, r.rows, r.cell_width, r.cell_height, 0xAAAAAA);
        const Picture canvas_a =
            FitSixelCanvas(a, r.columns, r.rows, r.cell_width, r.cell_height, kUnsetPixel);
        const std::string sixel_a = EncodeSixel(a, r.columns, r.rows, r.cell_width, r.cell_height, 0x0000AA);
        for (const Picture* other : {&b, &k}) {
          SCOPED_TRACE(other->Coded() ? "coded lines" : "indices");
          const auto halves = FitHalfBlocks(*other, r.columns, r.rows, r.cell_width, r.cell_height, 0xAAAAAA);
          ASSERT_EQ(halves_a.size(), halves.size());
          for (std::size_t i = 0; i < halves_a.size(); ++i) {
            ASSERT_EQ(halves_a[i].top, halves[i].top) << "cell " << i;
            ASSERT_EQ(halves_a[i].bottom, halves[i].bottom) << "cell " << i;
          }
          EXPECT_EQ(
              canvas_a.pixels,
              FitSixelCanvas(*other, r.columns, r.rows, r.cell_width, r.cell_height, kUnsetPixel).pixels);
          EXPECT_EQ(sixel_a, EncodeSixel(*other, r.columns, r.rows, r.cell_width, r.cell_height, 0x0000AA));
        }
      }
    }
  }
  std::printf("coded %d of %zu\n", coded_cases, cases.size());
}

// True colour has no indices to keep.
TEST(DecodePcx, TrueColourIsKeptAsColours) {
  PcxFile f;
  f.bits = 8, f.planes = 3, f.width = 5, f.height = 3;
  const Bytes file =
      Encode(f, RawLines(f, [](int x, int y, int p) { return (TrueColour(x, y) >> (16 - 8 * p)) & 0xFFu; }));
  const PcxResult r = DecodePcx(file, {}, PcxFit{0, 0, true});
  ASSERT_TRUE(r.picture) << r.error;
  EXPECT_FALSE(r.picture->Indexed());
  EXPECT_EQ(r.picture->pixels, DecodePcx(file).picture->pixels);
}

}  // namespace
}  // namespace kv
