#include "platform/terminal/renderer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <functional>

#include "platform/base/cp437.h"
#include "platform/base/decimal.h"
#include "platform/base/utf8.h"
#include "platform/terminal/renderer_helpers.h"

namespace kv {

using renderer_helpers::AppendCsi;
using renderer_helpers::PlainBlank;

namespace {

// DECSC and DECRC: the cursor, its pen and its character sets saved and had back.
constexpr std::string_view kSaveCursor = "\0337", kRestoreCursor = "\0338";

int Utf8Length(char32_t ch) { return ch < 0x80 ? 1 : ch < 0x800 ? 2 : ch < 0x10000 ? 3 : 4; }
int Digits(int n) { return n < 10 ? 1 : n < 100 ? 2 : n < 1000 ? 3 : 4; }

}  // namespace

std::uint32_t CommonBlankBackground(const Frame& frame) {
  std::uint32_t best = Pen::kDefault;
  std::size_t best_count = 0;
  std::vector<std::pair<std::uint32_t, std::size_t>> counts;
  for (const OutCell& cell : frame.cells) {
    if (cell.ch != U' ' || cell.pen.styles != 0) continue;
    auto it =
        std::find_if(counts.begin(), counts.end(), [&](const auto& e) { return e.first == cell.pen.bg; });
    if (it == counts.end()) it = counts.insert(counts.end(), {cell.pen.bg, 0});
    if (++it->second > best_count) best = it->first, best_count = it->second;
  }
  return best;
}

int Renderer::GlyphBytes(char32_t ch) const { return charset_.Utf8() ? Utf8Length(ch) : 1; }

template <class Out>
bool Renderer::AppendGlyphAsSet(Out& out, char32_t ch) const {
  if (charset_.Utf8()) {
    AppendUtf8(out, ch);
    return true;
  }
  const TerminalCharset::Glyph g = charset_.Encode(ch);
  if (line_drawing_ != (g.line_drawing ? LineDrawing::kOn : LineDrawing::kOff)) return false;
  out.push_back(g.byte);
  return true;
}

void Renderer::AppendGlyph(std::string& out, char32_t ch) {
  if (AppendGlyphAsSet(out, ch)) return;
  const bool on = charset_.Encode(ch).line_drawing;
  if (line_drawing_ == LineDrawing::kUnknown) out += charset_.Enable();
  out += on ? charset_.EnterLineDrawing() : charset_.ExitLineDrawing();
  line_drawing_ = on ? LineDrawing::kOn : LineDrawing::kOff;
  AppendGlyphAsSet(out, ch);
}

bool Renderer::PenFitsWith(const Pen& pen, const OutCell& cell) {
  if (PlainBlank(cell))
    return pen.bg == cell.pen.bg && (pen.styles & (style::kUnderline | style::kReverse)) == 0;
  return pen == cell.pen;
}

void Renderer::SetPen(const Pen& pen, std::string& out) {
  if (pen_known_) {
    AppendPenChange(out, pen_, pen, caps_.mode);
  } else {
    AppendPenChange(out, Pen{1, 1, 0xFF}, pen, caps_.mode);  // from an unknown pen: reset first
  }
  pen_ = pen;
  pen_known_ = true;
}

Pen Renderer::PenFor(const Frame& frame, int row, int column) const {
  const OutCell& cell = frame.At(row, column);
  if (!PlainBlank(cell)) return cell.pen;
  for (int k = column + 1; k <= frame.columns; ++k) {
    const OutCell& next = frame.At(row, k);
    if (next.pen.bg != cell.pen.bg) break;
    if (PlainBlank(next)) continue;
    if ((next.pen.styles & (style::kUnderline | style::kReverse)) == 0) return next.pen;
    break;
  }
  // Nothing to prepare for: change the background alone.
  if (pen_known_) return Pen{pen_.fg, cell.pen.bg, static_cast<std::uint8_t>(pen_.styles & style::kBold)};
  return cell.pen;
}

namespace {

// A cursor move being put together: a few bytes, kept on the stack (the
// moves are weighed by the hundred a frame).
class MoveText {
 public:
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void Add(char c) { bytes_[size_++] = c; }
  void push_back(char c) { Add(c); }
  void Add(const MoveText& other) {
    std::memcpy(bytes_.data() + size_, other.bytes_.data(), other.size_);
    size_ += other.size_;
  }
  void AddNumber(int n) {
    const auto result = std::to_chars(bytes_.data() + size_, bytes_.data() + bytes_.size(), n);
    size_ = static_cast<std::size_t>(result.ptr - bytes_.data());
  }
  // CSI n F, the 1 left out where `omit_one`.
  void AddCsi(int n, char final_char, bool omit_one = true) {
    Add('\x1b'), Add('[');
    if (!(omit_one && n == 1)) AddNumber(n);
    Add(final_char);
  }
  void Repeat(std::size_t n, char c) {
    std::memset(bytes_.data() + size_, c, n);
    size_ += n;
  }
  std::string String() const { return std::string(bytes_.data(), size_); }

 private:
  // The longest: a carriage return, a vertical move and four characters of four bytes.
  std::array<char, 40> bytes_{};
  std::size_t size_ = 0;
};

}  // namespace

std::string Renderer::MoveBytes(int from_row, int from_column, int row, int column, const Pen* pen) const {
  if (from_row != 0 && from_row == row && from_column == column) return {};  // there already
  MoveText best;
  best.Add('\x1b'), best.Add('[');
  if (row != 1 || column != 1) {
    best.AddNumber(row);
    if (column != 1) {
      best.Add(';');
      best.AddNumber(column);
    }
  }
  best.Add('H');
  if (from_row == 0) return best.String();
  // At the right edge the cursor stands on the last column, waiting to wrap:
  // vertical moves and absolute columns work from there as from anywhere.
  const bool at_edge = from_column == 0;
  auto consider = [&](const MoveText& candidate) {
    if (candidate.size() < best.size()) best = candidate;
  };
  // Writing again what a few cells of the row already show, in the pen that is set.
  auto rewrite = [&](int from, MoveText& s) {
    if (pen == nullptr || column - from > 4) return false;
    for (int k = from; k < column; ++k) {
      if (kept_.Contains(row, k) || !PenFitsWith(*pen, shown_.At(row, k))) return false;
      if (!AppendGlyphAsSet(s, shown_.At(row, k).ch)) return false;
    }
    return true;
  };
  // The vertical part keeps the column.
  MoveText vertical;
  if (int dr = row - from_row; dr != 0) {
    vertical.AddCsi(dr > 0 ? dr : -dr, dr > 0 ? 'B' : 'A');
    MoveText vpa;
    vpa.AddCsi(row, 'd');
    if (vpa.size() < vertical.size()) vertical = vpa;
    // One line up by a reverse index: outside a frame's scroll the region is
    // the whole screen, whose top the cursor is not on (and not from the
    // right edge, where terminals differ in whether it ends the wait to wrap).
    if (dr == -1 && from_column != 0) {
      vertical = MoveText{};
      vertical.Add('\x1b'), vertical.Add('M');
    }
    if (dr > 0 && dr < static_cast<int>(vertical.size())) {
      vertical = MoveText{};
      vertical.Repeat(static_cast<std::size_t>(dr), '\n');
    }
  }
  auto from_line_start = [&] {
    MoveText s;
    s.Add('\r');
    s.Add(vertical);
    return s;
  };
  // From the line's start: a carriage return goes first, which also leaves the right edge.
  if (column == 1) consider(from_line_start());
  if (column > 1) {
    MoveText s = from_line_start();
    s.AddCsi(column - 1, 'C');
    consider(s);
    s = from_line_start();
    if (rewrite(1, s)) consider(s);
  }
  if (at_edge) {
    if (column == terminal_columns_ && !vertical.empty()) consider(vertical);
    MoveText s = vertical;
    s.AddCsi(column, 'G');
    consider(s);
    return best.String();
  }
  // From the cursor's column.
  const int dc = column - from_column;
  if (dc == 0) consider(vertical);
  if (dc != 0) {
    MoveText s = vertical;
    s.AddCsi(dc > 0 ? dc : -dc, dc > 0 ? 'C' : 'D');
    consider(s);
    s = vertical;
    s.AddCsi(column, 'G');
    consider(s);
  }
  if (dc < 0 && -dc <= 3) {
    MoveText s = vertical;
    s.Repeat(static_cast<std::size_t>(-dc), '\b');
    consider(s);
  }
  if (dc > 0) {
    MoveText s = vertical;
    if (rewrite(from_column, s)) consider(s);
  }
  return best.String();
}

Renderer::Reach Renderer::ReachFor(const Frame& frame, int row, int column) const {
  Reach plain;
  plain.move = MoveBytes(cursor_row_, cursor_column_, row, column);
  plain.pen = pen_;
  const OutCell& cell = frame.At(row, column);
  if (!PenFits(cell)) {
    plain.pen = PenFor(frame, row, column);
    AppendPenChange(plain.pen_bytes, pen_known_ ? pen_ : Pen{1, 1, 0xFF}, plain.pen, caps_.mode);
  }
  // The saved cursor brings back its character set too: only where that is
  // the one in force, so that the set is known whether the terminal restores it or not.
  if (!saved_.valid || !PenFitsWith(saved_.pen, cell) || saved_.line_drawing != line_drawing_) return plain;
  Reach restored;
  restored.restore = true;
  restored.move = MoveBytes(saved_.row, saved_.column, row, column, &saved_.pen);
  restored.pen = saved_.pen;
  return restored.Size() < plain.Size() ? restored : plain;
}

std::size_t Renderer::LeftToNextFrame() const {
  // The next frame starts in the pen this one ends with, for nothing; ended in
  // the saved one, it starts with what it could have had for two bytes.
  if (!saved_.valid || !pen_known_ || pen_ != saved_.pen) return 0;
  return saved_.worth - kRestoreCursor.size();
}

void Renderer::SaveCursorHere(std::size_t worth, std::string& out) {
  if (!caps_.decsc || cursor_row_ == 0 || cursor_column_ == 0) return;
  if (saved_.valid) {
    if (saved_.pen == pen_) {
      if (saved_.row == cursor_row_ && saved_.column == cursor_column_) return;
      worth = std::max(worth, saved_.worth);  // the same pen, moved
    } else if (saved_.used + 1 >= frames_ && saved_.worth >= worth) {
      return;
    }
  }
  out += kSaveCursor;
  saved_ = {true, cursor_row_, cursor_column_, pen_, line_drawing_, worth, frames_};
}

void Renderer::MoveTo(int row, int column, std::string& out) {
  out += MoveBytes(cursor_row_, cursor_column_, row, column);
  cursor_row_ = row;
  cursor_column_ = column;
}

void Renderer::WriteRun(const Frame& frame, int row, int from, int last, bool to_end, std::string& out) {
  const OutCell& cell = frame.At(row, from);
  const int n = last - from + 1;
  const int width = GlyphBytes(cell.ch);
  // Terminals (tmux among them) repeat only an ASCII character.
  const bool can_repeat = caps_.repeat && n > 1 && cell.ch < 0x80;
  // Without back-colour erase an erased cell shows the default background only.
  const bool can_erase =
      caps_.erase_characters && PlainBlank(cell) && (caps_.back_colour_erase || cell.pen.bg == Pen::kDefault);
  enum class Way { kPlain, kRepeat, kEraseCharacters, kEraseLine } way = Way::kPlain;
  // Where there is a choice, what each way costs with the move after it.
  if (can_repeat || can_erase) {
    // Where the cursor goes next in this row, if anywhere.
    int next = last + 1;
    while (next <= frame.columns && frame.At(row, next) == shown_.At(row, next)) ++next;
    auto then_move = [&](int column) {
      if (next > frame.columns) return 0;
      return static_cast<int>(MoveBytes(row, column <= terminal_columns_ ? column : 0, row, next).size());
    };
    const int after_last = then_move(last + 1);
    int best = n * width + after_last;
    auto consider = [&](Way candidate, int cost) {
      if (cost < best) way = candidate, best = cost;
    };
    if (can_repeat) consider(Way::kRepeat, width + 3 + Digits(n - 1) + after_last);
    if (can_erase) {
      consider(Way::kEraseCharacters, 3 + Digits(n) + then_move(from));
      // A line erase reaches the terminal's right edge: only where that is ours or uncoloured.
      if (to_end && (terminal_columns_ == frame.columns || cell.pen.bg == Pen::kDefault))
        consider(Way::kEraseLine, 3);
    }
  }
  switch (way) {
    case Way::kPlain:
      for (int k = from; k <= last; ++k) AppendGlyph(out, cell.ch);
      break;
    case Way::kRepeat:
      AppendGlyph(out, cell.ch);
      AppendCsi(out, n - 1, 'b', false);
      break;
    case Way::kEraseCharacters: AppendCsi(out, n, 'X', false); break;
    case Way::kEraseLine:
      out += "\x1b[K";
      last = frame.columns;  // the erase blanks the rest of the row, which the frame has blank
      break;
  }
  for (int k = from; k <= last; ++k) Shown(row, k) = frame.At(row, k);
  if (way == Way::kPlain || way == Way::kRepeat)
    cursor_column_ = last + 1 <= terminal_columns_ ? last + 1 : 0;
}

void Renderer::CollectRuns(const Frame& frame, std::vector<Run>& runs) const {
  runs.clear();
  const int cols = frame.columns;
  for (int row = 1; row <= frame.rows; ++row) {
    const OutCell* f = &frame.At(row, 1);
    const OutCell* t = &shown_.At(row, 1);
    if (std::equal(f, f + cols, t)) continue;
    int c = 0;
    while (c < cols) {
      if (f[c] == t[c]) {
        ++c;
        continue;
      }
      // The run of cells equal to this one, and the last of them that changed.
      int end = c, last = c;
      // A kept cell that has not changed ends the run: writing it would erase it.
      while (end + 1 < cols && f[end + 1] == f[c] &&
             !(kept_.Contains(row, end + 2) && f[end + 1] == t[end + 1])) {
        ++end;
        if (!(f[end] == t[end])) last = end;
      }
      runs.push_back({row, c + 1, last + 1, end + 1 == cols});
      c = last + 1;
    }
  }
}

void Renderer::WriteRunAt(const Frame& frame, const Run& run, std::string& out) {
  // A line erase earlier in the row may have drawn it already.
  const OutCell* f = &frame.At(run.row, run.from);
  if (std::equal(f, f + (run.last - run.from + 1), &shown_.At(run.row, run.from))) return;
  const Reach reach = ReachFor(frame, run.row, run.from);
  if (reach.restore) {
    out += kRestoreCursor;
    saved_.used = frames_;
  }
  out += reach.move;
  out += reach.pen_bytes;
  cursor_row_ = run.row, cursor_column_ = run.from;
  pen_ = reach.pen;
  pen_known_ = pen_known_ || reach.restore || !reach.pen_bytes.empty();
  if (reach.pen_bytes.size() >= kPenWorthSaving) SaveCursorHere(reach.pen_bytes.size(), out);
  // Had back from afar: saved again here, where the next frame is likely to want it.
  if (reach.restore && reach.move.size() > kSaveCursor.size()) SaveCursorHere(saved_.worth, out);
  WriteRun(frame, run.row, run.from, run.last, run.to_end, out);
}

void Renderer::CollectGroups(const Frame& frame, bool across_blanks) {
  groups_.clear();
  const OutCell* pen_cell = nullptr;  // the cell whose pen the group is written in
  for (std::size_t i = 0; i < runs_.size(); ++i) {
    const Run& run = runs_[i];
    const OutCell& cell = frame.At(run.row, run.from);
    if (!groups_.empty() && run.row == runs_[i - 1].row && cell.pen.bg == pen_cell->pen.bg &&
        (PlainBlank(cell) || cell.pen == pen_cell->pen || (across_blanks && PlainBlank(*pen_cell)))) {
      ++groups_.back().end;
      if (PlainBlank(*pen_cell)) pen_cell = &cell;
      continue;
    }
    groups_.push_back({i, i + 1});
    pen_cell = &cell;
  }
}

std::size_t Renderer::GroupCost(const Frame& frame, const Group& group) const {
  const Run& run = runs_[group.begin];
  return ReachFor(frame, run.row, run.from).Size();
}

void Renderer::WriteGroupsByCost(const Frame& frame, std::string& out) {
  // Each time the group that is cheapest to reach from here, in pen and
  // moves; of equal ones the first in reading order.
  order_.resize(groups_.size());
  for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = i;
  for (std::size_t done = 0; done < order_.size(); ++done) {
    std::size_t pick = done, best = GroupCost(frame, groups_[order_[done]]);
    for (std::size_t i = done + 1; i < order_.size() && best > 0; ++i) {
      const std::size_t cost = GroupCost(frame, groups_[order_[i]]);
      if (cost < best) pick = i, best = cost;
    }
    const auto at = order_.begin() + static_cast<std::ptrdiff_t>(done);
    std::rotate(at, order_.begin() + static_cast<std::ptrdiff_t>(pick),
                order_.begin() + static_cast<std::ptrdiff_t>(pick) + 1);
    const Group& group = groups_[*at];
    for (std::size_t r = group.begin; r < group.end; ++r) WriteRunAt(frame, runs_[r], out);
  }
}

void Renderer::ForgetCells(int row, int from, int last) {
  if (!valid_ || row < 1 || row > shown_.rows) return;
  // No frame has this cell: it differs from whatever the frame holds there.
  constexpr OutCell kUnknown{U'\U0010FFFF', Pen{Pen::kDefault, Pen::kDefault, 0xFF}};
  for (int c = std::max(from, 1); c <= std::min(last, shown_.columns); ++c) Shown(row, c) = kUnknown;
}

void Renderer::Render(const Frame& frame, int terminal_columns, std::string& out, int terminal_rows) {
  terminal_columns_ = terminal_columns;
  if (!valid_ || shown_.rows != frame.rows || shown_.columns != frame.columns) {
    // A terminal exactly the frame's size is cleared in the background most
    // of the frame's blanks have (the clear takes the pen's background);
    // on a larger one that would colour what is not ours.
    Pen clear;
    if (caps_.back_colour_erase && terminal_rows == frame.rows && terminal_columns == frame.columns)
      clear.bg = CommonBlankBackground(frame);
    out += "\x1b[m";
    if (clear != Pen{}) AppendPenChange(out, Pen{}, clear, caps_.mode);
    out += "\x1b[H\x1b[2J";
    pen_ = clear;
    pen_known_ = true;
    saved_ = {};
    cursor_row_ = 1, cursor_column_ = 1;
    shown_.rows = frame.rows;
    shown_.columns = frame.columns;
    shown_.cells.assign(frame.cells.size(), Canonical(OutCell{U' ', clear}));
    valid_ = true;
  }
  ++frames_;
  if (caps_.scroll_region) {
    Scroll s = FindScroll(frame);
    if (s.gain > 0) ApplyScroll(frame, s, out);
  }
  WriteChanges(frame, out);
  // The line-drawing set is left at the end of every frame: nothing after it
  // (a picture, a child program, the way out) finds it in force.
  if (line_drawing_ == LineDrawing::kOn) {
    out += charset_.ExitLineDrawing();
    line_drawing_ = LineDrawing::kOff;
  }
}

void Renderer::WriteChanges(const Frame& frame, std::string& out) {
  CollectRuns(frame, runs_);
  CollectGroups(frame, false);
  if (groups_.size() < 3 || groups_.size() > kMostGroupsOrdered) {
    for (const Run& run : runs_) WriteRunAt(frame, run, out);
    return;
  }
  // In reading order, and in the order of least cost for pens and moves
  // (cells that share a pen drawn together), with a group broken where a
  // blank stands and not: whichever writes least. Few groups are put in the
  // cheapest order of all, more in the cheapest next each time.
  const State before = SaveState();
  std::string best;
  for (const Run& run : runs_) WriteRunAt(frame, run, best);
  State best_state = SaveState();
  std::size_t best_cost = best.size() + LeftToNextFrame();
  std::string tried;
  auto attempt = [&] {
    RestoreState(State(before));
    tried.clear();
    if (groups_.size() <= kMostOrderedExactly) {
      WriteGroupsInCheapestOrder(frame, before, tried);
    } else {
      WriteGroupsByCost(frame, tried);
    }
    if (const std::size_t cost = tried.size() + LeftToNextFrame(); cost < best_cost) {
      best.swap(tried);
      best_state = SaveState();
      best_cost = cost;
    }
  };
  attempt();
  CollectGroups(frame, true);
  if (groups_.size() >= 2) attempt();
  RestoreState(std::move(best_state));
  out += best;
}

void Renderer::WriteGroupsInCheapestOrder(const Frame& frame, const State& before, std::string& out) {
  const std::size_t n = groups_.size();
  // What reaching each group costs from the start, and from the end of each
  // other group written alone.
  std::vector<std::size_t> from_start(n), between(n * n, 0), after(n);
  for (std::size_t j = 0; j < n; ++j) from_start[j] = GroupCost(frame, groups_[j]);
  std::string scratch;
  for (std::size_t i = 0; i < n; ++i) {
    RestoreState(State(before));
    scratch.clear();
    for (std::size_t r = groups_[i].begin; r < groups_[i].end; ++r) WriteRunAt(frame, runs_[r], scratch);
    after[i] = LeftToNextFrame();  // were it the last
    for (std::size_t j = 0; j < n; ++j) {
      if (j != i) between[i * n + j] = GroupCost(frame, groups_[j]);
    }
  }
  RestoreState(State(before));
  // The order of least total cost, over the sets of groups written so far
  // and the last of them.
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  const std::size_t sets = std::size_t{1} << n;
  std::vector<std::size_t> cost(sets * n, kNone), previous(sets * n, kNone);
  for (std::size_t j = 0; j < n; ++j) cost[(std::size_t{1} << j) * n + j] = from_start[j];
  for (std::size_t set = 1; set < sets; ++set) {
    for (std::size_t last = 0; last < n; ++last) {
      const std::size_t here = cost[set * n + last];
      if (here == kNone) continue;
      for (std::size_t next = 0; next < n; ++next) {
        if ((set >> next) & 1) continue;
        const std::size_t to = (set | (std::size_t{1} << next)) * n + next;
        const std::size_t total = here + between[last * n + next];
        if (total < cost[to]) cost[to] = total, previous[to] = last;
      }
    }
  }
  std::size_t last = 0;
  for (std::size_t j = 1; j < n; ++j) {
    if (cost[(sets - 1) * n + j] + after[j] < cost[(sets - 1) * n + last] + after[last]) last = j;
  }
  order_.assign(n, 0);
  for (std::size_t set = sets - 1, k = n; k-- > 0;) {
    order_[k] = last;
    const std::size_t before_last = previous[set * n + last];
    set &= ~(std::size_t{1} << last);
    last = before_last;
  }
  for (const std::size_t g : order_) {
    for (std::size_t r = groups_[g].begin; r < groups_[g].end; ++r) WriteRunAt(frame, runs_[r], out);
  }
}

Renderer::State Renderer::SaveState() const {
  return {shown_, cursor_row_, cursor_column_, pen_, pen_known_, line_drawing_, saved_};
}

void Renderer::RestoreState(State state) {
  shown_ = std::move(state.shown);
  cursor_row_ = state.cursor_row, cursor_column_ = state.cursor_column;
  pen_ = state.pen, pen_known_ = state.pen_known;
  line_drawing_ = state.line_drawing;
  saved_ = state.saved;
}

}  // namespace kv
