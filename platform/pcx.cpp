#include "platform/pcx.h"

#include <algorithm>
#include <cstddef>

namespace kv {
namespace {

constexpr std::size_t kHeaderSize = 128;
constexpr std::size_t kVgaPaletteSize = 769;  // 0x0C, then 256 RGB triples
constexpr std::uint8_t kVgaPaletteMarker = 0x0C;

std::uint16_t Word(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t Rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
}

PcxResult Reject(std::string why) { return PcxResult{std::nullopt, std::move(why)}; }

// The run-length coded stream: a byte with both top bits set repeats the next byte (its low six
// bits) times; any other byte stands for itself. Runs may go on across scan lines.
class RleReader {
 public:
  explicit RleReader(std::span<const std::uint8_t> data) : data_(data) {}

  // Fills `out` as far as the data goes; returns how many bytes were filled.
  std::size_t Read(std::span<std::uint8_t> out) {
    std::size_t filled = 0;
    while (filled < out.size()) {
      if (run_ > 0) {
        std::size_t n = std::min<std::size_t>(run_, out.size() - filled);
        std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(filled), n, value_);
        filled += n;
        run_ -= n;
        continue;
      }
      if (pos_ >= data_.size()) break;
      std::uint8_t b = data_[pos_++];
      if ((b & 0xC0) != 0xC0) {
        out[filled++] = b;
        continue;
      }
      if (pos_ >= data_.size()) break;  // a run count with nothing to repeat: the data ends here
      run_ = b & 0x3Fu;
      value_ = data_[pos_++];
    }
    return filled;
  }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
  std::size_t run_ = 0;
  std::uint8_t value_ = 0;
};

struct Layout {
  int bits = 0;    // per pixel and plane
  int planes = 0;  // colour planes
  std::size_t bytes_per_line = 0;
};

bool Supported(int bits, int planes) {
  switch (bits) {
    case 1: return planes >= 1 && planes <= 4;
    case 2:
    case 4: return planes == 1;
    case 8: return planes == 1 || planes == 3 || planes == 4;
    default: return false;
  }
}

// The colours of a picture with at most 16 colours: those of the header, or the default ones
// where the header holds none (version 3, or a header palette left all black).
std::array<std::uint32_t, 256> SmallPalette(std::span<const std::uint8_t> b, const Layout& layout) {
  std::array<std::uint32_t, 256> palette{};
  if (layout.bits == 1 && layout.planes == 1) {
    palette[1] = 0xFFFFFF;
    return palette;
  }
  auto header = b.subspan(16, 48);
  bool empty = std::all_of(header.begin(), header.end(), [](std::uint8_t v) { return v == 0; });
  if (b[1] == 3 || empty) {
    if (layout.bits == 2) {
      palette[1] = 0x55FFFF, palette[2] = 0xFF55FF, palette[3] = 0xFFFFFF;  // CGA palette 1, bright
    } else {
      std::copy(kEgaPalette.begin(), kEgaPalette.end(), palette.begin());
    }
    return palette;
  }
  for (std::size_t i = 0; i < 16; ++i) palette[i] = Rgb(header[3 * i], header[3 * i + 1], header[3 * i + 2]);
  return palette;
}

// Byte k of kSpreadBits[b] holds bit 7 - k of b: the bits of eight pixels,
// leftmost first.
constexpr std::array<std::uint64_t, 256> kSpreadBits = [] {
  std::array<std::uint64_t, 256> table{};
  for (std::size_t b = 0; b < 256; ++b) {
    for (unsigned k = 0; k < 8; ++k) table[b] |= static_cast<std::uint64_t>((b >> (7 - k)) & 1u) << (8 * k);
  }
  return table;
}();

// Colour indices of one scan line, or RGB for three and four planes of 8 bits.
void ConvertLine(std::span<const std::uint8_t> line, const Layout& layout,
                 const std::array<std::uint32_t, 256>& palette, std::span<std::uint32_t> out) {
  const std::size_t bpl = layout.bytes_per_line;
  const std::size_t width = out.size();
  switch (layout.bits) {
    case 1:
      // Eight pixels at a time: each plane's byte spreads into one bit of
      // eight pixel indices held in the bytes of a word.
      for (std::size_t x0 = 0; x0 < width; x0 += 8) {
        std::uint64_t indices = 0;
        for (int p = 0; p < layout.planes; ++p) {
          indices |= kSpreadBits[line[static_cast<std::size_t>(p) * bpl + x0 / 8]] << p;
        }
        const std::size_t count = std::min<std::size_t>(8, width - x0);
        if (count == 8) {
          std::uint32_t* o = &out[x0];
          o[0] = palette[indices & 0xFF], o[1] = palette[(indices >> 8) & 0xFF];
          o[2] = palette[(indices >> 16) & 0xFF], o[3] = palette[(indices >> 24) & 0xFF];
          o[4] = palette[(indices >> 32) & 0xFF], o[5] = palette[(indices >> 40) & 0xFF];
          o[6] = palette[(indices >> 48) & 0xFF], o[7] = palette[indices >> 56];
        } else {
          for (std::size_t k = 0; k < count; ++k) out[x0 + k] = palette[(indices >> (8 * k)) & 0xFF];
        }
      }
      break;
    case 2:
      for (std::size_t x = 0; x < width; ++x) out[x] = palette[(line[x / 4] >> (6 - 2 * (x & 3))) & 3u];
      break;
    case 4:
      for (std::size_t x = 0; x < width; ++x) out[x] = palette[(line[x / 2] >> ((x & 1) ? 0 : 4)) & 15u];
      break;
    default:
      if (layout.planes == 1) {
        for (std::size_t x = 0; x < width; ++x) out[x] = palette[line[x]];
      } else {
        for (std::size_t x = 0; x < width; ++x) out[x] = Rgb(line[x], line[bpl + x], line[2 * bpl + x]);
      }
      break;
  }
}

}  // namespace

PcxResult DecodePcx(std::span<const std::uint8_t> bytes, const PcxLimits& limits) {
  if (bytes.size() < kHeaderSize) return Reject("too short for a PCX header");
  if (bytes[0] != 0x0A) return Reject("not a PCX file");
  const int version = bytes[1];
  if (version != 0 && version != 2 && version != 3 && version != 4 && version != 5) {
    return Reject("unknown PCX version " + std::to_string(version));
  }
  if (bytes[2] != 1) return Reject("unknown PCX encoding " + std::to_string(bytes[2]));

  Layout layout{bytes[3], bytes[65], Word(bytes, 66)};
  if (!Supported(layout.bits, layout.planes)) {
    return Reject("unsupported PCX format: " + std::to_string(layout.bits) + " bits per pixel in " +
                  std::to_string(layout.planes) + " planes");
  }
  const int xmin = Word(bytes, 4), ymin = Word(bytes, 6), xmax = Word(bytes, 8), ymax = Word(bytes, 10);
  if (xmax < xmin || ymax < ymin) return Reject("bad PCX picture window");
  const int width = xmax - xmin + 1, height = ymax - ymin + 1;
  if (width > limits.max_side || height > limits.max_side ||
      std::int64_t{width} * height > limits.max_pixels) {
    return Reject("PCX picture too large: " + std::to_string(width) + " x " + std::to_string(height));
  }
  const std::size_t min_line =
      (static_cast<std::size_t>(width) * static_cast<std::size_t>(layout.bits) + 7) / 8;
  if (layout.bytes_per_line < min_line) return Reject("PCX scan line shorter than the picture is wide");

  std::span<const std::uint8_t> data = bytes.subspan(kHeaderSize);
  std::array<std::uint32_t, 256> palette{};
  if (layout.bits == 8 && layout.planes == 1) {
    if (data.size() >= kVgaPaletteSize && data[data.size() - kVgaPaletteSize] == kVgaPaletteMarker) {
      auto vga = data.last(kVgaPaletteSize - 1);
      for (std::size_t i = 0; i < 256; ++i) palette[i] = Rgb(vga[3 * i], vga[3 * i + 1], vga[3 * i + 2]);
      data = data.first(data.size() - kVgaPaletteSize);
    } else {
      for (std::uint32_t i = 0; i < 256; ++i) palette[i] = i * 0x010101u;  // no palette: grey levels
    }
  } else if (layout.bits < 8) {
    palette = SmallPalette(bytes, layout);
  }

  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  std::vector<std::uint8_t> line(layout.bytes_per_line * static_cast<std::size_t>(layout.planes));
  RleReader reader(data);
  const auto w = static_cast<std::size_t>(width);
  for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
    std::size_t got = reader.Read(line);
    if (got < line.size()) {
      if (y == 0) return Reject("PCX picture data truncated");
      // A file cut short after its first line still shows: the rest is colour 0.
      std::fill(line.begin() + static_cast<std::ptrdiff_t>(got), line.end(), std::uint8_t{0});
      ConvertLine(line, layout, palette, std::span(picture.pixels).subspan(y * w, w));
      std::fill(picture.pixels.begin() + static_cast<std::ptrdiff_t>((y + 1) * w), picture.pixels.end(),
                palette[0]);
      break;
    }
    ConvertLine(line, layout, palette, std::span(picture.pixels).subspan(y * w, w));
  }
  return PcxResult{std::move(picture), {}};
}

}  // namespace kv
