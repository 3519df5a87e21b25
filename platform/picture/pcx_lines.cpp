#include "platform/picture/pcx_lines.h"

#include <array>
#include <bit>
#include <cstring>

namespace kv {
namespace {

// Byte k of kSpreadBits[b] holds bit 7 - k of b: the bits of eight pixels,
// leftmost first.
constexpr std::array<std::uint64_t, 256> kSpreadBits = [] {
  std::array<std::uint64_t, 256> table{};
  for (std::size_t b = 0; b < 256; ++b) {
    for (unsigned k = 0; k < 8; ++k) table[b] |= static_cast<std::uint64_t>((b >> (7 - k)) & 1u) << (8 * k);
  }
  return table;
}();

}  // namespace

void ConvertIndexed(std::span<const std::uint8_t> line, const PcxLayout& layout,
                    std::span<std::uint8_t> out) {
  const std::size_t bpl = layout.bytes_per_line;
  const std::size_t width = out.size();
  switch (layout.bits) {
    case 1:
      // Eight pixels at a time: each plane's byte spreads into one bit of
      // eight pixel indices held in the bytes of a word.
      for (std::size_t x0 = 0; x0 < width; x0 += 8) {
        const std::uint8_t* const bytes = &line[x0 / 8];
        std::uint64_t indices = kSpreadBits[bytes[0]];
        if (layout.planes == 4) {  // the common EGA layout, written out
          indices |= kSpreadBits[bytes[bpl]] << 1 | kSpreadBits[bytes[2 * bpl]] << 2 |
                     kSpreadBits[bytes[3 * bpl]] << 3;
        } else {
          for (std::size_t p = 1; p < static_cast<std::size_t>(layout.planes); ++p)
            indices |= kSpreadBits[bytes[p * bpl]] << p;
        }
        const std::size_t count = std::min<std::size_t>(8, width - x0);
        if (count == 8 && std::endian::native == std::endian::little) {
          std::memcpy(&out[x0], &indices, 8);  // byte k is pixel k
        } else {
          for (std::size_t k = 0; k < count; ++k) out[x0 + k] = static_cast<std::uint8_t>(indices >> (8 * k));
        }
      }
      break;
    case 2:
      for (std::size_t x = 0; x < width; ++x)
        out[x] = static_cast<std::uint8_t>((line[x / 4] >> (6 - 2 * (x & 3))) & 3u);
      break;
    case 4:
      for (std::size_t x = 0; x < width; ++x)
        out[x] = static_cast<std::uint8_t>((line[x / 2] >> ((x & 1) ? 0 : 4)) & 15u);
      break;
    default: std::copy_n(line.begin(), width, out.begin()); break;
  }
}

PcxLineDecoder::PcxLineDecoder(const PcxLines& lines)
    : data_(lines.data),
      reader_(no_more_, data_),
      buffer_(lines.layout.LineBytes() + RleReader<NoMore>::kSpare, 0),
      line_(std::span(buffer_).first(lines.layout.LineBytes())) {}

std::span<const std::uint8_t> PcxLineDecoder::Next(bool& same) {
  // A line coded in the very bytes of the line before, from between runs to
  // between runs, is that line again: passed over, not decoded.
  const std::span<const std::uint8_t> rest = reader_.Rest();
  if (!last_code_.empty() && rest.size() >= last_code_.size() &&
      std::memcmp(rest.data(), last_code_.data(), last_code_.size()) == 0) {
    reader_.Skip(last_code_.size());
    same = true;
    return line_;
  }
  const bool between = reader_.BetweenRuns();
  const std::size_t start = Offset();
  const std::size_t got = reader_.Read(line_, true);
  if (got < line_.size())
    std::fill(line_.begin() + static_cast<std::ptrdiff_t>(got), line_.end(), std::uint8_t{0});
  if (between && reader_.BetweenRuns() && got == line_.size()) {
    last_code_ = data_.subspan(start, Offset() - start);
  } else {
    last_code_ = {};
  }
  same = false;
  return line_;
}

}  // namespace kv
