/*
 * Fits a picture into a rectangle of text cells and returns it as half-block colour pairs or as a
 * sixel string. Both ways check the rectangle's size first and leave the scaling to FitPicture:
 * half blocks ask for two pixels per cell, sixels for one per screen pixel. EncodeSixel is the fit
 * followed by EncodeSixelCells over the whole canvas, so a caller that keeps a canvas from
 * FitSixelCanvas can encode parts of it without fitting again.
 */
#include "platform/picture/picture_cells.h"

#include <algorithm>
#include <cmath>

#include "platform/picture/colour_reduce.h"
#include "platform/picture/picture_scale.h"

namespace kv {
namespace {

constexpr std::int64_t kMaxSide = 16384;
constexpr std::int64_t kMaxArea = std::int64_t{1} << 25;  // pixels of the rectangle, or half cells

// The products are taken in 64 bits here because the callers repeat them in plain int; the side
// limit is what keeps those from overflowing.
bool SaneRectangle(int columns, int rows, int cell_width, int cell_height) {
  if (columns <= 0 || rows <= 0 || cell_width <= 0 || cell_height <= 0) return false;
  const std::int64_t width = std::int64_t{columns} * cell_width, height = std::int64_t{rows} * cell_height;
  return width <= kMaxSide && height <= kMaxSide && width * height <= kMaxArea &&
         std::int64_t{columns} * rows * 2 <= kMaxArea;
}

// Sixel colour channels run from 0 to 100, so 255 gives 25627 / 255 = 100 and 128 gives 12927 /
// 255 = 50.
int Percent(std::uint32_t channel) { return static_cast<int>((channel * 100 + 127) / 255); }

// One row of sixels of one colour: "?"+bits per column, runs as "!n", trailing blanks left out.
void AppendSixelRow(std::string& out, std::span<const std::uint8_t> bits) {
  std::size_t end = bits.size();
  while (end > 0 && bits[end - 1] == 0) --end;
  for (std::size_t x = 0; x < end;) {
    std::size_t run = 1;
    while (x + run < end && bits[x + run] == bits[x]) ++run;
    // Six bits give 0 to 63, which land on the printable characters '?' to '~'.
    const char ch = static_cast<char>('?' + bits[x]);
    // A counted run takes at least three characters, so it only saves space from four columns on:
    // "!4~" against "~~~~".
    if (run > 3) {
      out += '!';
      out += std::to_string(run);
      out += ch;
    } else {
      out.append(run, ch);
    }
    x += run;
  }
}

}  // namespace

std::vector<HalfBlockCell> FitHalfBlocks(const Picture& picture, int columns, int rows, int cell_width,
                                         int cell_height, std::uint32_t background) {
  std::vector<HalfBlockCell> cells;
  if (!SaneRectangle(columns, rows, cell_width, cell_height)) return cells;
  // Each cell shows two pixels of half a cell's height.
  const double aspect = cell_height / (2.0 * cell_width);
  // The aspect is a half cell's height over its width: 8 x 16 cells give 16 / 16 = 1, 10 x 30
  // cells give 30 / 20 = 1.5.
  const Picture canvas = FitPicture(picture, columns, 2 * rows, aspect, background);
  const auto w = static_cast<std::size_t>(columns);
  cells.reserve(w * static_cast<std::size_t>(rows));
  for (std::size_t r = 0; r < static_cast<std::size_t>(rows); ++r) {
    for (std::size_t c = 0; c < w; ++c) {
      cells.push_back({canvas.pixels[2 * r * w + c], canvas.pixels[(2 * r + 1) * w + c]});
    }
  }
  return cells;
}

Picture FitSixelCanvas(const Picture& picture, int columns, int rows, int cell_width, int cell_height,
                       std::uint32_t background) {
  if (!SaneRectangle(columns, rows, cell_width, cell_height)) return Picture{};
  return FitPicture(picture, columns * cell_width, rows * cell_height, 1.0, background);
}

std::string EncodeSixel(const Picture& picture, int columns, int rows, int cell_width, int cell_height,
                        std::uint32_t background) {
  const Picture canvas = FitSixelCanvas(picture, columns, rows, cell_width, cell_height, background);
  // A refused rectangle arrives as a canvas of width 0, which fails the bounds test there and
  // gives an empty string.
  return EncodeSixelCells(canvas, cell_width, cell_height, 0, 0, columns, rows);
}

std::string EncodeSixelCells(const Picture& canvas, int cell_width, int cell_height, int column, int row,
                             int columns, int rows, bool inverted, std::uint32_t unset_colour) {
  std::string out;
  if (cell_width <= 0 || cell_height <= 0 || column < 0 || row < 0 || columns <= 0 || rows <= 0) return out;
  if (std::int64_t{column + columns} * cell_width > canvas.width ||
      std::int64_t{row + rows} * cell_height > canvas.height)
    return out;
  const int width = columns * cell_width, height = rows * cell_height;
  const int left = column * cell_width, top_pixel = row * cell_height;
  // The pixels that get a colour, in reading order, and which ones stay unset.
  std::vector<std::uint32_t> pixels;
  std::vector<bool> unset(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), false);
  pixels.reserve(unset.size());
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* from =
        &canvas.pixels[static_cast<std::size_t>(top_pixel + y) * static_cast<std::size_t>(canvas.width) +
                       static_cast<std::size_t>(left)];
    for (int x = 0; x < width; ++x) {
      // Tested before inverting, since the flip would turn kUnsetPixel into 0xFFFFFFFF and the
      // pixel would no longer be recognised as unset.
      if (from[x] == kUnsetPixel) {
        unset[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
            true;
      } else {
        pixels.push_back(inverted ? from[x] ^ 0xFFFFFFu : from[x]);
      }
    }
  }
  // Register 0 holds `unset_colour` where some pixels are unset and it is a colour.
  const bool hint = unset_colour != kUnsetPixel && pixels.size() != unset.size();
  const std::size_t first_register = hint ? 1 : 0;
  // Giving register 0 away leaves 255 colours, so the highest register used is still 255.
  const IndexedPixels indexed = ReduceColours(pixels, 256 - first_register);

  // Pixels left without a colour stay as they are (P2 = 1).
  out = "\x1bP0;1;0q\"1;1;" + std::to_string(width) + ";" + std::to_string(height);
  auto define = [&](std::size_t n, std::uint32_t c) {
    out += "#" + std::to_string(n) + ";2;" + std::to_string(Percent(c >> 16)) + ";" +
           std::to_string(Percent((c >> 8) & 0xFF)) + ";" + std::to_string(Percent(c & 0xFF));
  };
  if (hint) define(0, unset_colour);
  for (std::size_t i = 0; i < indexed.palette.size(); ++i) define(i + first_register, indexed.palette[i]);
  const auto w = static_cast<std::size_t>(width);
  // One row of column bits per palette colour, reused by every band; it must be all zero when a
  // band starts.
  std::vector<std::uint8_t> bits(indexed.palette.size() * w, 0);
  std::vector<bool> used(indexed.palette.size());
  std::size_t next = 0;  // the next coloured pixel's index in `indexed`
  // A sixel band is six pixels high and the last may be shorter: a height of 16 gives bands of 6,
  // 6 and 4.
  for (int top = 0; top < height; top += 6) {
    const int band = std::min(6, height - top);
    std::fill(used.begin(), used.end(), false);
    for (int r = 0; r < band; ++r) {
      const std::size_t line = static_cast<std::size_t>(top + r) * w;
      for (std::size_t x = 0; x < w; ++x) {
        if (unset[line + x]) continue;
        // The indices exist only for coloured pixels, so `next` must skip the unset ones and
        // follow the same reading order in which `pixels` was filled.
        const std::uint8_t colour = indexed.indices[next++];
        // The band's top row is bit 0: a colour in rows 0 and 2 of a column gives 1 + 4 = 5,
        // written as 'D'.
        bits[colour * w + x] |= static_cast<std::uint8_t>(1u << r);
        used[colour] = true;
      }
    }
    bool first = true;
    for (std::size_t c = 0; c < used.size(); ++c) {
      if (!used[c]) continue;
      if (!first) out += '$';  // back to the band's start for the next colour
      first = false;
      out += "#" + std::to_string(c + first_register);
      std::span<std::uint8_t> colour_bits(&bits[c * w], w);
      AppendSixelRow(out, colour_bits);
      // Clearing just the rows that were drawn is enough, as the unused colours' rows were never
      // set.
      std::fill(colour_bits.begin(), colour_bits.end(), std::uint8_t{0});
    }
    if (top + 6 < height) out += '-';
  }
  out += "\x1b\\";
  return out;
}

}  // namespace kv
