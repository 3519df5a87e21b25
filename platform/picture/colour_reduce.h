// Reducing the colours of a picture to a palette of at most 256.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kv {

struct IndexedPixels {
  std::vector<std::uint32_t> palette;  // 0xRRGGBB, at most 256 entries
  std::vector<std::uint8_t> indices;   // one per pixel
};

// Pixels of at most `max_colours` colours keep them exactly (the palette sorted); more are
// reduced by median cut, each palette entry the mean of the colours it stands for.
IndexedPixels ReduceColours(std::span<const std::uint32_t> pixels, std::size_t max_colours = 256);

}  // namespace kv
