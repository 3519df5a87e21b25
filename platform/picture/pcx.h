// PCX pictures: the decoder for the logo screen's picture file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/base/vga_palette.h"

namespace kv {

// How a PCX file's scan lines hold their pixels.
struct PcxLayout {
  int bits = 0;    // per pixel and plane
  int planes = 0;  // colour planes
  std::size_t bytes_per_line = 0;
  // Whether the pixels are indices into a palette (else 24-bit colour).
  bool Indexed() const { return bits < 8 || planes == 1; }
  std::size_t LineBytes() const { return bytes_per_line * static_cast<std::size_t>(planes); }
};

// A PCX file's picture data as it is in the file, run-length coded: what a
// picture of a palette keeps where that is smaller than its indices.
struct PcxLines {
  PcxLayout layout;
  std::vector<std::uint8_t> data;  // from the file's byte 128 to the data's end
};

// A decoded picture: width x height pixels, row-major, each 0xRRGGBB. A picture
// of a palette may instead hold its pixels as indices into 256 colours, with
// `pixels` empty: a quarter of the memory, and scaled by index; or keep its
// file's coded scan lines (`coded`, with `pixels` and `indices` empty), which
// are decoded again a line at a time wherever the picture is scaled, so that no
// full-size picture is ever made.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
  std::vector<std::uint8_t> indices = {};   // one per pixel, where `pixels` is empty
  std::vector<std::uint32_t> palette = {};  // the 256 colours the indices name
  PcxLines coded = {};                      // where `pixels` and `indices` are empty
  bool Indexed() const { return pixels.empty() && !indices.empty(); }
  bool Coded() const { return pixels.empty() && indices.empty() && !coded.data.empty(); }
};

struct PcxResult {
  std::optional<Picture> picture;
  std::string error;  // why the file was rejected; empty when a picture was decoded
};

// Bounds that keep a hostile header from costing time or memory.
struct PcxLimits {
  int max_side = 16384;
  std::int64_t max_pixels = std::int64_t{64} << 20;
  // Picture data read at most, whatever the header and the file's size say.
  std::int64_t max_data_bytes = std::int64_t{32} << 20;
};

// A PCX file's bytes, read where the decoder asks: the header, the data from
// byte 128 on, and a 256-colour palette at the end.
class PcxInput {
 public:
  virtual ~PcxInput() = default;
  virtual std::uint64_t Size() const = 0;
  // Reads up to out.size() bytes at `offset`; how many were read (fewer only
  // at the end of the file or on a read error).
  virtual std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
};

// Reduction while decoding: a picture wider than max_width or higher than
// max_height (0: no bound) is made smaller by a whole factor, the same on
// both axes, until it fits; each new pixel takes the colour that covers most
// of its square (the average colour for a 24-bit picture). Memory then
// follows the bound, not the file.
// `indexed`: a picture of a palette keeps its indices and palette
// (Picture::indices) rather than being coloured.
// `coded`: a picture of a palette that is not reduced and whose coded data is
// no larger than its indices keeps the coded data (Picture::coded); others
// are kept as `indexed` says. Only its first scan line is decoded here (a
// file whose data ends before it is refused as always).
struct PcxFit {
  int max_width = 0;
  int max_height = 0;
  bool indexed = false;
  bool coded = false;
};

// Decodes a PCX file: 1 bit in 1 to 4 planes, 2 or 4 bits packed, 8 bits with the 256-colour
// palette at the end, 24 bits in three planes (a fourth plane is ignored). The picture window is
// signed (an origin may be written negative). The data is read a piece at a time, only as far as
// the header says it can need, and decoded a scan line at a time. Data that stops after the first
// whole scan line gives a picture whose missing part is colour 0.
PcxResult DecodePcx(PcxInput& input, const PcxLimits& limits = {}, const PcxFit& fit = {});
// The same for a file held in memory.
PcxResult DecodePcx(std::span<const std::uint8_t> bytes, const PcxLimits& limits = {},
                    const PcxFit& fit = {});

}  // namespace kv
