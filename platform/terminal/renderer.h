// Brings a terminal up to date with a frame of cells by difference: only
// changed cells are written, pens and cursor moves are chosen by cost, runs
// use erase and repeat where the terminal has them, and lines that moved are
// scrolled with a scroll region.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/terminal/colour.h"
#include "platform/terminal/terminal_charset.h"
#include "platform/terminal/text_screen.h"

namespace kv {

// One terminal cell as the terminal is to show it.
struct OutCell {
  char32_t ch = U' ';
  Pen pen;
  bool operator==(const OutCell&) const = default;
};

// A blank in a pen shows only its background (unless underlined or reversed):
// the canonical form lets such blanks compare equal whatever their foreground.
inline OutCell Canonical(OutCell cell) {
  if (cell.ch == U' ' && (cell.pen.styles & (style::kUnderline | style::kReverse)) == 0) {
    cell.pen.fg = Pen::kDefault;
    cell.pen.styles &= static_cast<std::uint8_t>(~style::kBold);
  }
  return cell;
}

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
  bool decsc = false;             // DECSC / DECRC (ESC 7, ESC 8), which keep the pen with the cursor
};

class Renderer {
 public:
  explicit Renderer(RendererCaps caps, TerminalCharset charset = {})
      : caps_(caps), charset_(std::move(charset)) {}

  // What the terminal was found to do since (the repeat probe answered): the
  // next frame writes with these. The frame shown stays valid.
  void SetCaps(const RendererCaps& caps) {
    caps_ = caps;
    if (!caps_.decsc) saved_ = {};
  }
  // Forgets what the terminal shows: the next frame clears it and draws everything.
  void Invalidate() { valid_ = false, line_drawing_ = LineDrawing::kUnknown, saved_ = {}; }
  // Something else moved the cursor (a picture was drawn): the next move is absolute.
  void ForgetCursor() { cursor_row_ = 0, cursor_column_ = 0; }
  // Whether the terminal's cursor is known to stand at (row, column).
  bool CursorAt(int row, int column) const {
    return cursor_row_ == row && cursor_column_ == column && row > 0;
  }
  // Something else moved the cursor to (row, column), inside the frame.
  void CursorMovedTo(int row, int column) { cursor_row_ = row, cursor_column_ = column; }
  // Something else set the pen: the next cell sets it anew.
  void ForgetPen() { pen_known_ = false; }
  // Forgets what cells `from`..`last` of `row` show (a picture drawn beside
  // them may have cleared them): the next frame writes them again.
  void ForgetCells(int row, int from, int last);
  // Cells that show more than their character (a sixel picture over them,
  // which the terminal erases when a cell is written): written only where
  // the frame changes them, never again as a cheaper way past them.
  void KeepCells(const Rect& cells) { kept_ = cells; }
  // Appends to `out` what turns the terminal's last frame into `frame`. The
  // frame sits at the terminal's top-left; the terminal is `terminal_columns` wide
  // and `terminal_rows` high (0: unknown).
  void Render(const Frame& frame, int terminal_columns, std::string& out, int terminal_rows = 0);

 private:
  enum class LineDrawing : std::uint8_t { kUnknown, kOff, kOn };
  struct Scroll {
    int top = 0, bottom = 0, shift = 0, gain = 0;  // shift > 0: lines move up
  };
  Scroll FindScroll(const Frame& frame) const;
  void ApplyScroll(const Frame& frame, const Scroll& s, std::string& out);
  // Changed cells to write: a run of equal cells from `from` to `last` in `row`.
  struct Run {
    int row = 0, from = 0, last = 0;
    bool to_end = false;  // the equal cells reach the row's end
  };
  // Runs next to each other in a row, in one pen: written together.
  struct Group {
    std::size_t begin = 0, end = 0;  // runs_[begin, end)
  };
  // At most this many groups are put in order of cost; more are written in reading order.
  static constexpr std::size_t kMostGroupsOrdered = 16;
  void CollectRuns(const Frame& frame, std::vector<Run>& runs) const;
  // Runs of one pen in a row form a group; with `across_blanks`, blanks
  // between runs of two pens on the same background join them.
  void CollectGroups(const Frame& frame, bool across_blanks);
  void WriteRunAt(const Frame& frame, const Run& run, std::string& out);
  // The bytes of the move to `group` and of its pen, from where the cursor stands.
  std::size_t GroupCost(const Frame& frame, const Group& group) const;
  void WriteGroupsByCost(const Frame& frame, std::string& out);
  // Writes the cells that differ from what the terminal shows.
  void WriteChanges(const Frame& frame, std::string& out);
  // With up to this many groups, the order of least cost over all orders is found.
  static constexpr std::size_t kMostOrderedExactly = 10;
  struct State;
  void WriteGroupsInCheapestOrder(const Frame& frame, const State& before, std::string& out);
  // What the terminal shows and where its cursor and pen stand, to try two ways.
  // The cursor the terminal has saved (ESC 7), and with it the pen and the
  // character set: a pen that takes many bytes to set is had back by ESC 8
  // (two bytes) and a move from where it was saved. A pen is saved where it
  // is set, in place of the one saved unless that one saves more bytes and
  // was had back in this frame or the last (else two pens in use would take
  // turns in it, each frame paying for both).
  struct SavedCursor {
    bool valid = false;
    int row = 0, column = 0;
    Pen pen;
    LineDrawing line_drawing = LineDrawing::kUnknown;
    std::size_t worth = 0;   // the bytes of the pen change it stands for
    std::uint64_t used = 0;  // the frame that saved it or had it back last
  };
  // A pen change of at least this many bytes is worth saving (two bytes) for.
  static constexpr std::size_t kPenWorthSaving = 12;
  struct State {
    Frame shown;
    int cursor_row, cursor_column;
    Pen pen;
    bool pen_known;
    LineDrawing line_drawing;
    SavedCursor saved;
  };
  State SaveState() const;
  void RestoreState(State state);
  // Writes frame cells `from`..`last` of `row` (equal cells, the cursor at `from`,
  // the pen set): plainly, repeated, or erased, whichever costs least.
  void WriteRun(const Frame& frame, int row, int from, int last, bool to_end, std::string& out);
  // The cheapest bytes that take the cursor from (from_row, from_column) to
  // (row, column); a 0 means unknown (a known row with an unknown column: the
  // cursor stands at the right edge).
  // `pen`: the pen set when the cursor leaves (nullptr: none known), in
  // which the cells on the way may be written again.
  std::string MoveBytes(int from_row, int from_column, int row, int column, const Pen* pen) const;
  std::string MoveBytes(int from_row, int from_column, int row, int column) const {
    return MoveBytes(from_row, from_column, row, column, pen_known_ ? &pen_ : nullptr);
  }
  void MoveTo(int row, int column, std::string& out);
  void SetPen(const Pen& pen, std::string& out);
  bool PenFits(const OutCell& cell) const { return pen_known_ && PenFitsWith(pen_, cell); }
  static bool PenFitsWith(const Pen& pen, const OutCell& cell);
  // How the cursor reaches frame cell (row, column) in a pen that fits it:
  // moved there with the pen changed as needed, or restored to where it was
  // saved and moved from there.
  struct Reach {
    bool restore = false;   // ESC 8 first
    std::string move;       // from where the cursor stands, or from the saved cursor
    std::string pen_bytes;  // the pen change after the move, if any
    Pen pen;                // the pen set on arrival
    std::size_t Size() const { return (restore ? 2 : 0) + move.size() + pen_bytes.size(); }
  };
  Reach ReachFor(const Frame& frame, int row, int column) const;
  void SaveCursorHere(std::size_t worth, std::string& out);
  // What a frame ending in the state the renderer is in leaves the next one
  // to pay beyond what ending otherwise would (the orders of writing are
  // compared with it).
  std::size_t LeftToNextFrame() const;
  // Appends `ch` in the terminal's character set, entering or leaving its
  // line-drawing set as needed.
  void AppendGlyph(std::string& out, char32_t ch);
  // The same without a change of set: false, and nothing appended, where one is needed.
  // `out`: the frame's bytes, or a cursor move being weighed.
  template <class Out>
  bool AppendGlyphAsSet(Out& out, char32_t ch) const;
  int GlyphBytes(char32_t ch) const;
  // The pen to draw frame cell (row, column) with: a plain blank shows only its
  // background, so it takes the pen of what follows it where that costs less.
  Pen PenFor(const Frame& frame, int row, int column) const;
  OutCell& Shown(int row, int column) {
    return shown_.cells[static_cast<std::size_t>((row - 1) * shown_.columns + column - 1)];
  }

  RendererCaps caps_;
  TerminalCharset charset_;
  LineDrawing line_drawing_ = LineDrawing::kUnknown;
  bool valid_ = false;
  Rect kept_;  // cells written only where they change
  Frame shown_;
  int terminal_columns_ = 0;
  int cursor_row_ = 0;  // 0: unknown
  int cursor_column_ = 0;
  Pen pen_;
  bool pen_known_ = false;
  SavedCursor saved_;
  std::uint64_t frames_ = 0;  // frames rendered
  // Kept to save allocations from frame to frame.
  std::vector<Run> runs_;
  std::vector<Group> groups_;
  std::vector<std::size_t> order_;
};

}  // namespace kv
