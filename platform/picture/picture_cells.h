// Drawing a picture into a rectangle of text cells: as half blocks or as sixel graphics.
// Both fit the picture into the rectangle keeping its shape, centred, the rest in a background
// colour. Pixels of the picture and of the screen are taken to be square.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/picture/pcx.h"

namespace kv {

// The colours (0xRRGGBB) of a cell's upper and lower halves, drawn as "▀" in those colours.
struct HalfBlockCell {
  std::uint32_t top;
  std::uint32_t bottom;
};

// columns x rows cells, row-major; each cell stands for cell_width x cell_height pixels of the
// screen and shows two picture pixels, one above the other. Empty when the rectangle is empty or
// too large (as for EncodeSixel).
std::vector<HalfBlockCell> FitHalfBlocks(const Picture& picture, int columns, int rows, int cell_width,
                                         int cell_height, std::uint32_t background);

// A sixel canvas's pixel that is given no colour: the terminal leaves it as it
// was (P2 = 1), so the cell's own background shows there, in whatever colour
// the terminal gives it. Never a colour of a picture (0xRRGGBB).
inline constexpr std::uint32_t kUnsetPixel = 0xFF000000u;

// The whole rectangle, columns * cell_width by rows * cell_height pixels, as one sixel DCS string
// (ESC P ... q, raster attributes, at most 256 colour registers, ESC \). A picture of at most 256
// colours keeps them; more are reduced by median cut. Empty when the rectangle is empty, wider or
// higher than 16384 pixels, or larger than 2^25 pixels. A `background` of
// kUnsetPixel leaves the rectangle around the picture unset.
std::string EncodeSixel(const Picture& picture, int columns, int rows, int cell_width, int cell_height,
                        std::uint32_t background);

// The picture fitted into the whole rectangle in pixels, as EncodeSixel draws
// it; empty when the rectangle is (as for EncodeSixel).
Picture FitSixelCanvas(const Picture& picture, int columns, int rows, int cell_width, int cell_height,
                       std::uint32_t background);

// Cells `column`..`column + columns - 1` by `row`..`row + rows - 1` (0-based)
// of a canvas from FitSixelCanvas, as one sixel string; `inverted`: every
// colour inverted (the mouse pointer over the picture); unset pixels stay
// unset. Where some are and `unset_colour` is a colour, colour register 0
// holds it (and the picture's colours start at 1): a terminal that ignores
// P2 = 1 and fills the sixel with register 0 (konsole) fills it with that.
// Empty when the cells are not all inside the canvas.
std::string EncodeSixelCells(const Picture& canvas, int cell_width, int cell_height, int column, int row,
                             int columns, int rows, bool inverted = false,
                             std::uint32_t unset_colour = kUnsetPixel);

}  // namespace kv
