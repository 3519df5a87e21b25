// PCX pictures: the decoder for the logo screen's picture file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kv {

// A decoded picture: width x height pixels, row-major, each 0xRRGGBB.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
};

struct PcxResult {
  std::optional<Picture> picture;
  std::string error;  // why the file was rejected; empty when a picture was decoded
};

// Bounds that keep a hostile header from costing time or memory.
struct PcxLimits {
  int max_side = 16384;
  std::int64_t max_pixels = std::int64_t{64} << 20;
};

// The 16 colours of the EGA/VGA default palette, PC order.
inline constexpr std::array<std::uint32_t, 16> kEgaPalette{
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// Decodes a PCX file held in memory: 1 bit in 1 to 4 planes, 2 or 4 bits packed, 8 bits with the
// 256-colour palette at the end, 24 bits in three planes (a fourth plane is ignored). Data that
// stops after the first whole scan line gives a picture whose missing part is colour 0.
PcxResult DecodePcx(std::span<const std::uint8_t> bytes, const PcxLimits& limits = {});

}  // namespace kv
