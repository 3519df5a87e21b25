/*
 * Turns the difference between the screen last shown and a new frame into terminal escape
 * sequences, picking among them by byte cost. Render clears the terminal when it has no usable
 * record of it, lets FindScroll and ApplyScroll shift lines that moved, and then has RenderRow
 * rewrite what still differs. The shown frame, the pen and the cursor position together model the
 * terminal, so whatever is appended to the output must be matched by an update of that model, or
 * later comparisons and moves go wrong. Rows and columns count from 1.
 */
#include "platform/renderer.h"

#include <charconv>
#include <functional>

#include "platform/cp437.h"

namespace kv {
namespace {

void AppendNumber(std::string& out, int value) {
  // Room for the longest 32-bit value: -2147483648 takes 11 characters, so the conversion cannot
  // run out of space.
  char buf[12];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

// A missing count means 1 to the terminal, so a move by one column is sent as CSI C, a byte
// shorter than CSI 1 C.
void AppendCsi(std::string& out, int n, char final_char, bool omit_one = true) {
  out += "\x1b[";
  if (!(omit_one && n == 1)) AppendNumber(out, n);
  out += final_char;
}

int Utf8Length(char32_t ch) { return ch < 0x80 ? 1 : ch < 0x800 ? 2 : ch < 0x10000 ? 3 : 4; }
int Digits(int n) { return n < 10 ? 1 : n < 100 ? 2 : n < 1000 ? 3 : 4; }

bool PlainBlank(const OutCell& c) {
  return c.ch == U' ' && (c.pen.styles & (style::kUnderline | style::kReverse)) == 0;
}

// Rows with equal cells hash alike, but different rows may collide, so a match of hashes still
// needs a comparison of the cells.
std::size_t RowHash(const Frame& f, int row) {
  std::size_t h = 1469598103934665603ull;
  for (int c = 1; c <= f.columns; ++c) {
    const OutCell& cell = f.At(row, c);
    h = (h ^ cell.ch) * 1099511628211ull;
    h = (h ^ cell.pen.fg) * 1099511628211ull;
    h = (h ^ cell.pen.bg) * 1099511628211ull;
    h = (h ^ cell.pen.styles) * 1099511628211ull;
  }
  return h;
}

}  // namespace

OutCell Canonical(OutCell cell) {
  if (PlainBlank(cell)) {
    cell.pen.fg = Pen::kDefault;
    cell.pen.styles &= static_cast<std::uint8_t>(~style::kBold);
  }
  return cell;
}

// A plain blank shows no foreground, so it can follow coloured text on the same background without
// a pen change; other cells need the exact pen.
bool Renderer::PenFits(const OutCell& cell) const {
  if (!pen_known_) return false;
  if (PlainBlank(cell)) return pen_.bg == cell.pen.bg && (pen_.styles & (style::kUnderline | style::kReverse)) == 0;
  return pen_ == cell.pen;
}

void Renderer::SetPen(const Pen& pen, std::string& out) {
  if (pen_known_) {
    AppendPenChange(out, pen_, pen, caps_.mode);
  } else {
    // With all style bits set, at least one has to go whatever the target is, and AppendPenChange
    // answers that with a reset.
    AppendPenChange(out, Pen{1, 1, 0xFF}, pen, caps_.mode);  // from an unknown pen: reset first
  }
  pen_ = pen;
  pen_known_ = true;
}

// Starts from the absolute move, which works from anywhere, and replaces it only by a strictly
// shorter one. From row 5, column 10 to row 5, column 1, the absolute form and the move left by 9
// both take 4 bytes, so the single carriage return wins.
void Renderer::MoveTo(int row, int column, std::string& out) {
  if (cursor_row_ == row && cursor_column_ == column) return;
  std::string best;
  // Absolute position.
  best = "\x1b[";
  if (row != 1 || column != 1) {
    AppendNumber(best, row);
    if (column != 1) {
      best += ';';
      AppendNumber(best, column);
    }
  }
  best += 'H';
  auto consider = [&](std::string candidate) {
    if (candidate.size() < best.size()) best = std::move(candidate);
  };
  if (cursor_row_ != 0 && cursor_column_ != 0) {
    int dr = row - cursor_row_, dc = column - cursor_column_;
    if (dr == 0) {
      std::string s;
      if (dc > 0) {
        AppendCsi(s, dc, 'C');
      } else {
        AppendCsi(s, -dc, 'D');
      }
      consider(s);
      if (column == 1) consider("\r");
      if (column > 1 && column <= 4) {
        std::string cr = "\r";
        AppendCsi(cr, column - 1, 'C');
        consider(cr);
      }
    } else {
      std::string vertical;
      if (dr > 0 && dr <= 4) {
        // Up to four line feeds are no longer than CSI n B. They are counted as keeping the
        // column, so the terminal's output processing must not add a carriage return.
        vertical.assign(static_cast<std::size_t>(dr), '\n');
      } else {
        AppendCsi(vertical, dr > 0 ? dr : -dr, dr > 0 ? 'B' : 'A');
      }
      if (dc == 0) consider(vertical);
      if (column == 1) consider("\r" + vertical);
      if (dc != 0 && column != 1) {
        std::string s = vertical;
        if (dc > 0) {
          AppendCsi(s, dc, 'C');
        } else {
          AppendCsi(s, -dc, 'D');
        }
        consider(s);
      }
    }
  }
  out += best;
  cursor_row_ = row;
  cursor_column_ = column;
}

// For each shift, looks for runs of frame rows r that equal shown row r + shift. The gain counts
// the rows of a run that are not already right where they stand, so a block of identical blank
// lines gains nothing.
Renderer::Scroll Renderer::FindScroll(const Frame& frame) const {
  Scroll best;
  const int rows = frame.rows;
  if (rows < 3) return best;
  std::vector<std::size_t> want(static_cast<std::size_t>(rows + 1)), have(static_cast<std::size_t>(rows + 1));
  for (int r = 1; r <= rows; ++r) {
    want[static_cast<std::size_t>(r)] = RowHash(frame, r);
    have[static_cast<std::size_t>(r)] = RowHash(shown_, r);
  }
  auto row_equal = [&](int a, int b) {  // frame row a against shown row b
    if (want[static_cast<std::size_t>(a)] != have[static_cast<std::size_t>(b)]) return false;
    for (int c = 1; c <= frame.columns; ++c) {
      if (!(frame.At(a, c) == shown_.At(b, c))) return false;
    }
    return true;
  };
  for (int shift = -(rows - 2); shift <= rows - 2; ++shift) {
    if (shift == 0) continue;
    int run_start = 0, gain = 0;
    // The step past the last row can never match; it closes a run that reaches the bottom.
    for (int r = 1; r <= rows + 1; ++r) {
      int source = r + shift;
      bool match = r <= rows && source >= 1 && source <= rows && row_equal(r, source);
      if (match) {
        if (run_start == 0) run_start = r, gain = 0;
        if (want[static_cast<std::size_t>(r)] != have[static_cast<std::size_t>(r)]) ++gain;
      } else if (run_start != 0) {
        if (gain > best.gain) best = {run_start, r - 1, shift, gain};
        run_start = 0;
      }
    }
  }
  // Scrolling costs a region, a move, the line feeds and the region's reset.
  return best.gain >= 2 ? best : Scroll{};
}

// Example: frame rows 1 to 22 that equal shown rows 3 to 24 have shift 2, so the region is 1 to 24
// and two line feeds at row 24 lift it. With a negative shift, reverse line feeds at the region's
// top push lines down.
void Renderer::ApplyScroll(const Scroll& s, std::string& out) {
  // The region spans the moved lines and the lines they come from.
  int top = s.shift > 0 ? s.top : s.top + s.shift;
  int bottom = s.shift > 0 ? s.bottom + s.shift : s.bottom;
  int count = s.shift > 0 ? s.shift : -s.shift;
  // New lines take the pen's background: make it a plain one.
  Pen blank_pen;
  blank_pen.bg = pen_known_ ? pen_.bg : Pen::kDefault;
  if (!pen_known_ || pen_.styles != 0 || pen_.fg != Pen::kDefault) {
    // Keep the background, drop styles, so that the new blanks are plain.
    SetPen(blank_pen, out);
  }
  out += "\x1b[";
  AppendNumber(out, top);
  out += ';';
  AppendNumber(out, bottom);
  out += 'r';
  cursor_row_ = 1, cursor_column_ = 1;  // the region's setting homes the cursor
  if (s.shift > 0) {
    // A line feed scrolls the region only from its bottom row, and ESC M only from its top row, so
    // the cursor has to be placed there first.
    MoveTo(bottom, 1, out);
    out.append(static_cast<std::size_t>(count), '\n');
  } else {
    MoveTo(top, 1, out);
    for (int i = 0; i < count; ++i) out += "\x1bM";
  }
  out += "\x1b[r";
  cursor_row_ = 1, cursor_column_ = 1;
  // Mirror the move in what the terminal shows.
  const int cols = shown_.columns;
  // The pen has not changed since the scroll, so these blanks carry the background the new lines
  // were given.
  OutCell blank = Canonical(OutCell{U' ', pen_});
  if (s.shift > 0) {
    // The rows are copied in place, so the order matters: each source is read before it is
    // overwritten, from the top when moving up and from the bottom when moving down.
    for (int r = top; r <= bottom; ++r) {
      for (int c = 1; c <= cols; ++c) Shown(r, c) = r + count <= bottom ? Shown(r + count, c) : blank;
    }
  } else {
    for (int r = bottom; r >= top; --r) {
      for (int c = 1; c <= cols; ++c) Shown(r, c) = r - count >= top ? Shown(r - count, c) : blank;
    }
  }
}

void Renderer::RenderRow(const Frame& frame, int row, std::string& out) {
  const int cols = frame.columns;
  auto changed = [&](int c) { return !(frame.At(row, c) == Shown(row, c)); };
  int c = 1;
  while (c <= cols) {
    if (!changed(c)) {
      ++c;
      continue;
    }
    const OutCell& cell = frame.At(row, c);
    // A run of equal cells from here.
    int run = 1;
    while (c + run <= cols && frame.At(row, c + run) == cell) ++run;
    bool to_end = c + run - 1 == cols;

    if (caps_.erase_characters && PlainBlank(cell)) {
      // Erase to the end of the line when the line is ours to the right edge
      // (the erase takes the pen's background) and enough of it changes.
      bool may_erase_line = to_end && (terminal_columns_ == cols || cell.pen.bg == Pen::kDefault);
      // A run may include cells that already show the right blank; they save nothing and are left
      // out of the count.
      int changed_in_run = 0;
      for (int k = c; k < c + run; ++k) changed_in_run += changed(k) ? 1 : 0;
      if (may_erase_line && changed_in_run > 3) {
        MoveTo(row, c, out);
        if (!PenFits(cell)) SetPen(cell.pen, out);
        out += "\x1b[K";
        // The erased cells take the pen's background: they now show the frame's blanks.
        for (int k = c; k <= cols; ++k) Shown(row, k) = frame.At(row, k);
        c = cols + 1;
        continue;
      }
      // Erasing characters leaves the cursor at the start of the run, and what follows needs
      // another move, so the bar is higher than for erasing to the line's end.
      if (changed_in_run > 12 && !to_end) {
        MoveTo(row, c, out);
        if (!PenFits(cell)) SetPen(cell.pen, out);
        AppendCsi(out, run, 'X', false);
        for (int k = c; k < c + run; ++k) Shown(row, k) = frame.At(row, k);
        c += run;
        continue;
      }
    }
    MoveTo(row, c, out);
    if (!PenFits(cell)) SetPen(cell.pen, out);
    AppendUtf8(out, cell.ch);
    Shown(row, c) = cell;
    int written = 1;
    if (caps_.repeat && run > 1) {
      int rest = run - 1;
      int cost_plain = rest * Utf8Length(cell.ch);
      // ESC, the bracket, the digits and the final letter. Ten equal ASCII letters leave a rest of
      // 9: 9 bytes plainly, 4 as a repeat.
      int cost_repeat = 3 + Digits(rest);
      if (cost_repeat < cost_plain) {
        AppendCsi(out, rest, 'b', false);
        for (int k = c + 1; k < c + run; ++k) Shown(row, k) = cell;
        written = run;
      }
    }
    c += written;
    // After the last column a terminal may hold the cursor at the edge with a wrap pending, so the
    // position is marked unknown and the next move is absolute.
    cursor_column_ = c <= terminal_columns_ ? c : 0;
    if (cursor_column_ == 0) cursor_row_ = 0;
    // Bridge a short stretch of unchanged cells by writing them again when
    // that is cheaper than a cursor move.
    if (c <= cols && !changed(c)) {
      int next = c;
      while (next <= cols && !changed(next)) ++next;
      if (next > cols) break;
      // A gap of three ASCII cells costs 4 bytes to jump and 3 to write again, so it is written,
      // provided the current pen fits each of its cells.
      int cost_move = 3 + Digits(next - c) - (next - c == 1 ? 1 : 0);
      int cost_write = 0;
      Pen pen = pen_;
      bool ok = true;
      for (int k = c; k < next && ok; ++k) {
        const OutCell& same = frame.At(row, k);
        bool fits = PlainBlank(same) ? (pen.bg == same.pen.bg && (pen.styles & (style::kUnderline | style::kReverse)) == 0)
                                     : pen == same.pen;
        if (!fits) ok = false;
        cost_write += Utf8Length(same.ch);
      }
      if (ok && cost_write <= cost_move) {
        for (int k = c; k < next; ++k) AppendUtf8(out, frame.At(row, k).ch);
        c = next;
        cursor_column_ = c <= terminal_columns_ ? c : 0;
        if (cursor_column_ == 0) cursor_row_ = 0;
      }
    }
  }
}

void Renderer::Render(const Frame& frame, int terminal_columns, std::string& out) {
  terminal_columns_ = terminal_columns;
  if (!valid_ || shown_.rows != frame.rows || shown_.columns != frame.columns) {
    out += "\x1b[m\x1b[H\x1b[2J";
    pen_ = Pen{};
    pen_known_ = true;
    cursor_row_ = 1, cursor_column_ = 1;
    shown_.rows = frame.rows;
    shown_.columns = frame.columns;
    // Default blanks are what the reset and clear above leave on the screen, so frame cells that
    // are such blanks need no writing.
    shown_.cells.assign(frame.cells.size(), Canonical(OutCell{}));
    valid_ = true;
  }
  // Scrolling comes before the rows because it also shifts the record of the shown cells; lines it
  // brought into place then compare equal.
  if (caps_.scroll_region) {
    Scroll s = FindScroll(frame);
    if (s.gain > 0) ApplyScroll(s, out);
  }
  for (int r = 1; r <= frame.rows; ++r) RenderRow(frame, r, out);
}

}  // namespace kv
