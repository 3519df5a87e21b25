// PCX decoding of any bytes, and drawing whatever picture comes out into a small rectangle.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/picture/pcx.h"
#include "platform/picture/picture_cells.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Smaller bounds than the shell's keep each run quick; the checks are the same.
  const kv::PcxLimits limits{4096, std::int64_t{1} << 18};
  kv::PcxResult result = kv::DecodePcx(std::span(data, size), limits);
  // Reduced while decoded: the same verdict, and a picture within the bound.
  const kv::PcxResult reduced = kv::DecodePcx(std::span(data, size), limits, kv::PcxFit{16, 8});
  if (reduced.picture.has_value() != result.picture.has_value()) __builtin_trap();
  if (reduced.picture) {
    const kv::Picture& r = *reduced.picture;
    if (r.width < 1 || r.height < 1 || r.width > 16 || r.height > 8 ||
        r.pixels.size() != static_cast<std::size_t>(r.width) * r.height) {
      __builtin_trap();
    }
  }
  if (!result.picture) {
    if (result.error.empty()) __builtin_trap();
    return 0;
  }
  const kv::Picture& p = *result.picture;
  if (p.width < 1 || p.height < 1 || p.pixels.size() != static_cast<std::size_t>(p.width) * p.height) {
    __builtin_trap();
  }
  for (std::uint32_t c : p.pixels) {
    if (c > 0xFFFFFF) __builtin_trap();
  }
  const std::vector<kv::HalfBlockCell> halves = kv::FitHalfBlocks(p, 7, 3, 8, 16, 0xAAAAAA);
  if (halves.size() != 21) __builtin_trap();
  // Kept as indices (as the shell keeps the logo), it draws the same.
  const kv::PcxResult indexed = kv::DecodePcx(std::span(data, size), limits, kv::PcxFit{0, 0, true});
  if (!indexed.picture) __builtin_trap();
  const std::vector<kv::HalfBlockCell> indexed_halves =
      kv::FitHalfBlocks(*indexed.picture, 7, 3, 8, 16, 0xAAAAAA);
  if (indexed_halves.size() != halves.size()) __builtin_trap();
  for (std::size_t i = 0; i < halves.size(); ++i) {
    if (halves[i].top != indexed_halves[i].top || halves[i].bottom != indexed_halves[i].bottom)
      __builtin_trap();
  }
  // Kept as its coded lines (as the shell keeps the logo where it can), it draws the same too:
  // in the cells above, in 30 x 10 cells (where few pixels a cell are read from the planes' bits)
  // and in 2 x 1 (where a cell's many pixels are read as indices).
  const kv::PcxResult coded = kv::DecodePcx(std::span(data, size), limits, kv::PcxFit{0, 0, true, true});
  if (!coded.picture) __builtin_trap();
  const auto same_halves = [&](const kv::Picture& a, const kv::Picture& b, int columns, int rows) {
    const std::vector<kv::HalfBlockCell> x = kv::FitHalfBlocks(a, columns, rows, 8, 16, 0xAAAAAA);
    const std::vector<kv::HalfBlockCell> y = kv::FitHalfBlocks(b, columns, rows, 8, 16, 0xAAAAAA);
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i)
      if (x[i].top != y[i].top || x[i].bottom != y[i].bottom) return false;
    return true;
  };
  if (!same_halves(p, *coded.picture, 7, 3) || !same_halves(p, *coded.picture, 30, 10) ||
      !same_halves(p, *coded.picture, 2, 1))
    __builtin_trap();
  const std::string sixel = kv::EncodeSixel(p, 5, 2, 8, 16, 0xAAAAAA);
  if (sixel.rfind("\x1bP", 0) != 0 || sixel.substr(sixel.size() - 2) != "\x1b\\") __builtin_trap();
  return 0;
}
