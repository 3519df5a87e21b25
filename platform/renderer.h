// Brings a terminal up to date with a frame of cells by difference: only
// changed cells are written, pens and cursor moves are chosen by cost, runs
// use erase and repeat where the terminal has them, and lines that moved are
// scrolled with a scroll region.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/colour.h"
#include "platform/terminal_charset.h"

namespace kv {

// One terminal cell as the terminal is to show it.
struct OutCell {
  char32_t ch = U' ';
  Pen pen;
  bool operator==(const OutCell&) const = default;
};

// A blank in a pen shows only its background (unless underlined or reversed):
// the canonical form lets such blanks compare equal whatever their foreground.
OutCell Canonical(OutCell cell);

struct Frame;
// The background that most of a frame's plain blanks have.
std::uint32_t CommonBlankBackground(const Frame& frame);

struct Frame {
  int rows = 0;
  int columns = 0;
  std::vector<OutCell> cells;  // row-major, rows * columns; cells in canonical form
  OutCell& At(int row, int column) {
    return cells[static_cast<std::size_t>((row - 1) * columns + column - 1)];
  }
  const OutCell& At(int row, int column) const {
    return cells[static_cast<std::size_t>((row - 1) * columns + column - 1)];
  }
};

struct RendererCaps {
  ColourMode mode = ColourMode::k256;
  bool erase_characters = true;   // ECH (CSI n X) and EL
  bool repeat = false;            // REP (CSI n b), for runs of an ASCII character
  bool scroll_region = true;      // DECSTBM with LF / RI
  bool scroll_up_down = false;    // SU / SD (CSI n S / T) inside the scroll region
  bool back_colour_erase = true;  // erased cells take the pen's background (else the default one)
};

class Renderer {
 public:
  explicit Renderer(RendererCaps caps, TerminalCharset charset = {})
      : caps_(caps), charset_(std::move(charset)) {}

  const RendererCaps& Caps() const { return caps_; }
  // Forgets what the terminal shows: the next frame clears it and draws everything.
  void Invalidate() { valid_ = false, line_drawing_ = LineDrawing::kUnknown; }
  // Something else moved the cursor (a picture was drawn): the next move is absolute.
  void ForgetCursor() { cursor_row_ = 0, cursor_column_ = 0; }
  // Appends to `out` what turns the terminal's last frame into `frame`. The
  // frame sits at the terminal's top-left; the terminal is `terminal_columns` wide
  // and `terminal_rows` high (0: unknown).
  void Render(const Frame& frame, int terminal_columns, std::string& out, int terminal_rows = 0);

 private:
  struct Scroll {
    int top = 0, bottom = 0, shift = 0, gain = 0;  // shift > 0: lines move up
  };
  Scroll FindScroll(const Frame& frame) const;
  void ApplyScroll(const Frame& frame, const Scroll& s, std::string& out);
  void RenderRow(const Frame& frame, int row, std::string& out);
  // Writes frame cells `from`..`last` of `row` (equal cells, the cursor at `from`,
  // the pen set): plainly, repeated, or erased, whichever costs least.
  void WriteRun(const Frame& frame, int row, int from, int last, bool to_end, std::string& out);
  // The cheapest bytes that take the cursor from (from_row, from_column) to
  // (row, column); a 0 means unknown (a known row with an unknown column: the
  // cursor stands at the right edge).
  std::string MoveBytes(int from_row, int from_column, int row, int column) const;
  void MoveTo(int row, int column, std::string& out);
  void SetPen(const Pen& pen, std::string& out);
  bool PenFits(const OutCell& cell) const;
  // Appends `ch` in the terminal's character set, entering or leaving its
  // line-drawing set as needed.
  void AppendGlyph(std::string& out, char32_t ch);
  // The same without a change of set: false, and nothing appended, where one is needed.
  bool AppendGlyphAsSet(std::string& out, char32_t ch) const;
  int GlyphBytes(char32_t ch) const;
  // The pen to draw frame cell (row, column) with: a plain blank shows only its
  // background, so it takes the pen of what follows it where that costs less.
  Pen PenFor(const Frame& frame, int row, int column) const;
  OutCell& Shown(int row, int column) {
    return shown_.cells[static_cast<std::size_t>((row - 1) * shown_.columns + column - 1)];
  }

  RendererCaps caps_;
  TerminalCharset charset_;
  enum class LineDrawing : std::uint8_t { kUnknown, kOff, kOn } line_drawing_ = LineDrawing::kUnknown;
  bool valid_ = false;
  Frame shown_;
  int terminal_columns_ = 0;
  int cursor_row_ = 0;  // 0: unknown
  int cursor_column_ = 0;
  Pen pen_;
  bool pen_known_ = false;
};

}  // namespace kv
