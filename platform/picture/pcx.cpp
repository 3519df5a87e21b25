#include "platform/picture/pcx.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "platform/picture/pcx_lines.h"

namespace kv {
namespace {

constexpr std::size_t kHeaderSize = 128;
constexpr std::size_t kVgaPaletteSize = 769;  // 0x0C, then 256 RGB triples
constexpr std::uint8_t kVgaPaletteMarker = 0x0C;
constexpr std::size_t kChunk = 64 * 1024;

using Palette = std::array<std::uint32_t, 256>;

std::uint16_t Word(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

int SignedWord(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::int16_t>(Word(b, at));
}

std::uint32_t Rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
}

PcxResult Reject(std::string why) { return PcxResult{std::nullopt, std::move(why)}; }

// The picture data, from byte 128 up to `end`, read a chunk at a time.
class DataReader {
 public:
  DataReader(PcxInput& input, std::uint64_t end) : input_(input), pos_(kHeaderSize), end_(end) {}

  // The next piece of the data; empty at its end (or at a read error).
  std::span<const std::uint8_t> NextChunk() {
    if (pos_ >= end_) return {};
    if (buffer_.empty())
      buffer_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, end_ - pos_)));
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), end_ - pos_));
    const std::size_t got = input_.ReadAt(pos_, std::span(buffer_).first(want));
    if (got == 0) {
      end_ = pos_;
      return {};
    }
    pos_ += got;
    return std::span<const std::uint8_t>(buffer_).first(got);
  }

 private:
  PcxInput& input_;
  std::uint64_t pos_, end_;
  std::vector<std::uint8_t> buffer_;
};

using Layout = PcxLayout;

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
// where the header holds none (version 3, or a header palette left all black): black and white
// for two colours, CGA colours for four, else the EGA ones.
Palette SmallPalette(std::span<const std::uint8_t> b, const Layout& layout) {
  Palette palette{};
  auto header = b.subspan(16, 48);
  bool empty = std::all_of(header.begin(), header.end(), [](std::uint8_t v) { return v == 0; });
  if (b[1] == 3 || empty) {
    if (layout.bits == 1 && layout.planes == 1) {
      palette[1] = 0xFFFFFF;
    } else if (layout.bits == 2) {
      palette[1] = 0x55FFFF, palette[2] = 0xFF55FF, palette[3] = 0xFFFFFF;  // CGA palette 1, bright
    } else {
      std::copy(kVgaPalette.begin(), kVgaPalette.end(), palette.begin());
    }
    return palette;
  }
  for (std::size_t i = 0; i < 16; ++i) palette[i] = Rgb(header[3 * i], header[3 * i + 1], header[3 * i + 2]);
  return palette;
}

// One scan line of three or four planes of 8 bits as RGB.
void ConvertRgb(std::span<const std::uint8_t> line, const Layout& layout, std::span<std::uint32_t> out) {
  const std::size_t bpl = layout.bytes_per_line;
  for (std::size_t x = 0; x < out.size(); ++x) out[x] = Rgb(line[x], line[bpl + x], line[2 * bpl + x]);
}

// Takes scan lines of colour indices (or RGB) and keeps them reduced by a whole factor: each
// output pixel stands for a square of factor x factor pixels (less at the right and bottom
// edges) and takes its most frequent index, the first met of those that tie, or the average
// of its RGB values. Indices are kept a byte each until the end.
class Reducer {
 public:
  Reducer(int width, int height, int factor, bool indexed)
      : width_(static_cast<std::size_t>(width)),
        height_(static_cast<std::size_t>(height)),
        factor_(static_cast<std::size_t>(factor)),
        indexed_(indexed),
        out_width_((width_ + factor_ - 1) / factor_),
        out_height_((static_cast<std::size_t>(height) + factor_ - 1) / factor_) {
    if (indexed_) {
      if (factor_ > 1) {
        out_indices_.assign(out_width_ * out_height_, 0);
        block_.assign(width_ * factor_, 0);
      } else {
        // Unreduced, each line is added as it is done, so that no page of the
        // picture is written twice; the lines never given are added at the end.
        out_indices_.reserve(out_width_ * out_height_);
        block_.assign(width_, 0);
      }
    } else {
      out_.assign(out_width_ * out_height_, 0);
      if (factor_ > 1) sums_.assign(out_width_ * 4, 0);
    }
  }

  // The next line to fill: indices for a picture of a palette.
  std::span<std::uint8_t> NextIndexLine() {
    return std::span(block_).subspan((lines_ % factor_) * width_, width_);
  }
  // The next line to fill: RGB.
  std::span<std::uint32_t> NextRgbLine() {
    if (factor_ == 1) return std::span(out_).subspan(lines_ * width_, width_);
    line_.resize(width_);
    return line_;
  }

  // The line given by NextIndexLine or NextRgbLine is filled.
  void LineDone() {
    const std::size_t in_block = lines_ % factor_;
    ++lines_;
    if (factor_ == 1) {
      if (indexed_) out_indices_.insert(out_indices_.end(), block_.begin(), block_.end());
      return;
    }
    if (!indexed_) AddToSums();
    if (in_block + 1 == factor_ || lines_ == height_) EndBlock(in_block + 1);
  }

  // The lines not given are index 0 (or black). The picture's indices are
  // coloured through `palette`, or kept with it where `keep_indices`.
  Picture Finish(const Palette& palette, bool keep_indices) {
    const std::size_t in_block = lines_ % factor_;
    if (factor_ > 1 && in_block != 0 && lines_ < height_) {
      // The block under way ends with lines of index 0; the blocks after it are index 0 throughout.
      const std::size_t rows = std::min(factor_, height_ - (lines_ - in_block));
      if (indexed_) {
        std::fill(block_.begin() + static_cast<std::ptrdiff_t>(in_block * width_), block_.end(), 0u);
      } else {
        for (std::size_t c = 0; c < out_width_; ++c) sums_[4 * c + 3] += (rows - in_block) * BlockWidth(c);
      }
      EndBlock(rows);
    }
    if (indexed_) out_indices_.resize(out_width_ * out_height_, 0);
    Picture picture;
    picture.width = static_cast<int>(out_width_);
    picture.height = static_cast<int>(out_height_);
    if (!indexed_) {
      picture.pixels = std::move(out_);
    } else if (keep_indices) {
      picture.indices = std::move(out_indices_);
      picture.palette.assign(palette.begin(), palette.end());
    } else {
      picture.pixels.reserve(out_indices_.size());
      for (std::uint8_t i : out_indices_) picture.pixels.push_back(palette[i]);
    }
    return picture;
  }

 private:
  std::size_t BlockWidth(std::size_t column) const { return std::min(factor_, width_ - column * factor_); }

  void AddToSums() {
    for (std::size_t x = 0; x < width_; ++x) {
      const std::uint32_t c = line_[x];
      std::uint64_t* s = &sums_[4 * (x / factor_)];
      s[0] += c >> 16, s[1] += (c >> 8) & 0xFF, s[2] += c & 0xFF, s[3] += 1;
    }
  }

  // The block of output row `block_row_` ends, `rows` lines high.
  void EndBlock(std::size_t rows) {
    if (indexed_) {
      std::uint8_t* out = &out_indices_[block_row_ * out_width_];
      std::array<std::uint32_t, 256> counts{};
      std::vector<std::uint8_t>& touched = touched_;
      for (std::size_t c = 0; c < out_width_; ++c) {
        touched.clear();
        const std::size_t x0 = c * factor_, x1 = x0 + BlockWidth(c);
        for (std::size_t r = 0; r < rows; ++r) {
          const std::uint8_t* line = &block_[r * width_];
          for (std::size_t x = x0; x < x1; ++x) {
            const std::uint8_t i = line[x];
            if (counts[i]++ == 0) touched.push_back(i);
          }
        }
        std::uint8_t best = touched.front();
        for (std::uint8_t i : touched) {
          if (counts[i] > counts[best]) best = i;
        }
        for (std::uint8_t i : touched) counts[i] = 0;
        out[c] = best;
      }
    } else {
      std::uint32_t* out = &out_[block_row_ * out_width_];
      for (std::size_t c = 0; c < out_width_; ++c) {
        std::uint64_t* s = &sums_[4 * c];
        const std::uint64_t n = std::max<std::uint64_t>(1, s[3]);
        auto channel = [n](std::uint64_t v) { return static_cast<std::uint32_t>((v + n / 2) / n); };
        out[c] = (channel(s[0]) << 16) | (channel(s[1]) << 8) | channel(s[2]);
        s[0] = s[1] = s[2] = s[3] = 0;
      }
    }
    ++block_row_;
  }

  std::size_t width_, height_, factor_;
  bool indexed_;
  std::size_t out_width_, out_height_;
  std::vector<std::uint32_t> out_;         // RGB
  std::vector<std::uint8_t> out_indices_;  // indexed
  std::vector<std::uint8_t> block_;        // indexed: the factor lines of the block under way
  std::vector<std::uint32_t> line_;        // RGB: the line being added
  std::vector<std::uint64_t> sums_;        // RGB: per output column, red, green, blue and count
  std::vector<std::uint8_t> touched_;
  std::size_t lines_ = 0;
  std::size_t block_row_ = 0;
};

int ReductionFactor(int width, int height, const PcxFit& fit) {
  int factor = 1;
  if (fit.max_width > 0) factor = std::max(factor, (width + fit.max_width - 1) / fit.max_width);
  if (fit.max_height > 0) factor = std::max(factor, (height + fit.max_height - 1) / fit.max_height);
  return factor;
}

class MemoryInput : public PcxInput {
 public:
  explicit MemoryInput(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    if (offset >= bytes_.size()) return 0;
    const std::size_t n = std::min<std::size_t>(out.size(), bytes_.size() - static_cast<std::size_t>(offset));
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), n, out.begin());
    return n;
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

// A picture of `layout` kept as its coded data, `size` bytes from byte 128 on;
// refused, as a decoded one is, when its first scan line is not all there.
PcxResult KeepCoded(PcxInput& input, const Layout& layout, int width, int height, std::uint64_t size,
                    const Palette& palette) {
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.coded.layout = layout;
  std::vector<std::uint8_t>& data = picture.coded.data;
  data.resize(static_cast<std::size_t>(size));
  data.resize(input.ReadAt(kHeaderSize, data));
  struct Once {
    std::span<const std::uint8_t> bytes;
    std::span<const std::uint8_t> NextChunk() { return std::exchange(bytes, {}); }
  } once{data};
  RleReader<Once> reader(once);
  std::vector<std::uint8_t> line(layout.LineBytes());
  if (reader.Read(line) < line.size()) return Reject("PCX picture data truncated");
  picture.palette.assign(palette.begin(), palette.end());
  return PcxResult{std::move(picture), {}};
}

}  // namespace

PcxResult DecodePcx(PcxInput& input, const PcxLimits& limits, const PcxFit& fit) {
  std::array<std::uint8_t, kHeaderSize> header{};
  const std::uint64_t size = input.Size();
  if (size < kHeaderSize || input.ReadAt(0, header) < kHeaderSize)
    return Reject("too short for a PCX header");
  const std::span<const std::uint8_t> h(header);
  if (h[0] != 0x0A) return Reject("not a PCX file");
  const int version = h[1];
  if (version != 0 && version != 2 && version != 3 && version != 4 && version != 5) {
    return Reject("unknown PCX version " + std::to_string(version));
  }
  if (h[2] != 1) return Reject("unknown PCX encoding " + std::to_string(h[2]));

  Layout layout{h[3], h[65], Word(h, 66)};
  if (!Supported(layout.bits, layout.planes)) {
    return Reject("unsupported PCX format: " + std::to_string(layout.bits) + " bits per pixel in " +
                  std::to_string(layout.planes) + " planes");
  }
  // The window is signed: an origin left of or above the page is written negative.
  const int xmin = SignedWord(h, 4), ymin = SignedWord(h, 6), xmax = SignedWord(h, 8),
            ymax = SignedWord(h, 10);
  if (xmax < xmin || ymax < ymin) return Reject("bad PCX picture window");
  const int width = xmax - xmin + 1, height = ymax - ymin + 1;
  if (width > limits.max_side || height > limits.max_side ||
      std::int64_t{width} * height > limits.max_pixels) {
    return Reject("PCX picture too large: " + std::to_string(width) + " x " + std::to_string(height));
  }
  const std::size_t min_line =
      (static_cast<std::size_t>(width) * static_cast<std::size_t>(layout.bits) + 7) / 8;
  if (layout.bytes_per_line < min_line) return Reject("PCX scan line shorter than the picture is wide");
  const std::size_t raw_line = layout.bytes_per_line * static_cast<std::size_t>(layout.planes);

  // The data ends where the 256-colour palette starts, and is read no further than the header
  // can need (each byte coded in two at worst) and the bound allow.
  std::uint64_t data_end = size;
  Palette palette{};
  if (layout.bits == 8 && layout.planes == 1) {
    std::array<std::uint8_t, kVgaPaletteSize> vga{};
    if (size >= kHeaderSize + kVgaPaletteSize && input.ReadAt(size - kVgaPaletteSize, vga) == vga.size() &&
        vga[0] == kVgaPaletteMarker) {
      for (std::size_t i = 0; i < 256; ++i) palette[i] = Rgb(vga[1 + 3 * i], vga[2 + 3 * i], vga[3 + 3 * i]);
      data_end = size - kVgaPaletteSize;
    } else {
      for (std::uint32_t i = 0; i < 256; ++i) palette[i] = i * 0x010101u;  // no palette: grey levels
    }
  } else if (layout.bits < 8) {
    palette = SmallPalette(h, layout);
  }
  const std::uint64_t needed = 2 * std::uint64_t{raw_line} * static_cast<std::uint64_t>(height);
  data_end =
      std::min({data_end, kHeaderSize + needed,
                kHeaderSize + static_cast<std::uint64_t>(std::max<std::int64_t>(0, limits.max_data_bytes))});

  const int factor = ReductionFactor(width, height, fit);
  const bool indexed = layout.Indexed();
  const std::uint64_t data_size = data_end - std::min<std::uint64_t>(data_end, kHeaderSize);
  if (fit.coded && indexed && factor == 1 &&
      data_size <= static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height)) {
    return KeepCoded(input, layout, width, height, data_size, palette);
  }
  DataReader data(input, data_end);
  RleReader<DataReader> reader(data);
  Reducer reducer(width, height, factor, indexed);
  std::vector<std::uint8_t> buffer(raw_line + RleReader<DataReader>::kSpare);
  const std::span<std::uint8_t> line = std::span(buffer).first(raw_line);
  for (int y = 0; y < height; ++y) {
    const std::size_t got = reader.Read(line, true);
    if (got < line.size()) {
      if (y == 0) return Reject("PCX picture data truncated");
      // A file cut short after its first line still shows: the rest is colour 0.
      std::fill(line.begin() + static_cast<std::ptrdiff_t>(got), line.end(), std::uint8_t{0});
    }
    if (indexed) {
      ConvertIndexed(line, layout, reducer.NextIndexLine());
    } else {
      ConvertRgb(line, layout, reducer.NextRgbLine());
    }
    reducer.LineDone();
    if (got < line.size()) break;
  }
  return PcxResult{reducer.Finish(palette, fit.indexed), {}};
}

PcxResult DecodePcx(std::span<const std::uint8_t> bytes, const PcxLimits& limits, const PcxFit& fit) {
  MemoryInput input(bytes);
  return DecodePcx(input, limits, fit);
}

}  // namespace kv
