#include "platform/terminal/renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "platform/input/terminal_facts.h"
#include "vt_model.h"

namespace kv {
namespace {

Frame Blank(int rows, int columns, Pen pen = {}) {
  Frame f{rows, columns, {}};
  // Every cell is canonical from the start, as ExpectShows compares the frame's cells as they
  // stand.
  f.cells.assign(static_cast<std::size_t>(rows * columns), Canonical(OutCell{U' ', pen}));
  return f;
}

void Text(Frame& f, int row, int column, std::u32string_view text, Pen pen) {
  // Text past the right edge is cut: three characters at column 79 of 80 write two cells. Rows are
  // not checked, so the caller must give one inside the frame.
  for (std::size_t i = 0; i < text.size() && column + static_cast<int>(i) <= f.columns; ++i) {
    f.At(row, column + static_cast<int>(i)) = Canonical(OutCell{text[i], pen});
  }
}

// What the model shows, in the canonical form the frame uses.
void ExpectShows(const test::VtModel& vt, const Frame& f) {
  for (int r = 1; r <= f.rows; ++r) {
    for (int c = 1; c <= f.columns; ++c) {
      OutCell got = Canonical(OutCell{vt.At(r, c).ch, vt.At(r, c).pen});
      // A fatal failure leaves this helper but not the test that called it. Loops therefore wrap
      // the call in ASSERT_NO_FATAL_FAILURE to stop at the first bad step.
      ASSERT_EQ(got, f.At(r, c)) << "row " << r << " column " << c;
    }
  }
  EXPECT_TRUE(vt.Unknown().empty());
}

// Beyond the frame a wider terminal keeps uncoloured blanks.
void ExpectRightPartPlain(const test::VtModel& vt, int rows, int from_column, int columns) {
  for (int r = 1; r <= rows; ++r) {
    // For an 80-column terminal the callers pass 81 as from_column, and there is nothing to check.
    for (int c = from_column; c <= columns; ++c) {
      ASSERT_EQ(vt.At(r, c).ch, U' ') << "row " << r << " column " << c;
      ASSERT_EQ(vt.At(r, c).pen.bg, Pen::kDefault) << "row " << r << " column " << c;
    }
  }
}

struct Mode {
  const char* name;
  RendererCaps caps;
  int terminal_columns = 80;
  const char* codeset = nullptr;  // a single-byte set, line drawing by shifts; else UTF-8
};
// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const Mode& mode, std::ostream* os) { *os << mode.name; }

class RendererModes : public ::testing::TestWithParam<Mode> {};

// Random edits, scrolls and redraws: after every frame the terminal shows it exactly.
TEST_P(RendererModes, TerminalAlwaysShowsTheFrame) {
  const RendererCaps caps = GetParam().caps;
  const int terminal_columns = GetParam().terminal_columns;
  std::mt19937 rng(1234);
  Renderer renderer(caps, GetParam().codeset
                              ? TerminalCharset::SingleByte(GetParam().codeset, GuessedFacts("xterm"))
                              : TerminalCharset{});
  test::VtModel vt(25, terminal_columns);
  vt.SetBackColourErase(caps.back_colour_erase);
  const Pen pens[] = {PenForAttribute(0x1F, caps.mode), PenForAttribute(0x70, caps.mode),
                      PenForAttribute(0x07, caps.mode), PenForAttribute(0x4E, caps.mode),
                      PenForAttribute(0x01, caps.mode)};
  // A single-byte set shows the block as no line-drawing character: a cross instead.
  const char32_t block = GetParam().codeset ? U'┼' : U'█';
  Frame f = Blank(25, 80, pens[0]);
  for (int step = 0; step < 300; ++step) {
    int kind = static_cast<int>(rng() % 5);
    if (kind == 0) {  // a few cells
      for (int k = 0; k < 5; ++k) {
        f.At(1 + static_cast<int>(rng() % 25), 1 + static_cast<int>(rng() % 80)) =
            Canonical(OutCell{static_cast<char32_t>(U'A' + rng() % 26), pens[rng() % 5]});
      }
    } else if (kind == 1) {  // a line of text with blanks
      int row = 1 + static_cast<int>(rng() % 25);
      std::u32string line(80, U' ');
      for (auto& ch : line) ch = rng() % 3 == 0 ? U' ' : (rng() % 2 ? U'▒' : U'x');
      Text(f, row, 1, line, pens[rng() % 5]);
    } else if (kind == 2) {  // lines moved up or down inside a band
      int top = 2 + static_cast<int>(rng() % 5), bottom = 15 + static_cast<int>(rng() % 8);
      bool up = rng() % 2;
      Frame g = f;
      for (int r = top; r <= bottom; ++r) {
        int from = up ? r + 1 : r - 1;
        for (int c = 1; c <= 80; ++c) {
          g.At(r, c) = (from >= top && from <= bottom) ? f.At(from, c) : Canonical(OutCell{U' ', pens[2]});
        }
      }
      f = g;
    } else if (kind == 3) {  // a rectangle filled
      Pen pen = pens[rng() % 5];
      int r0 = 1 + static_cast<int>(rng() % 20), c0 = 1 + static_cast<int>(rng() % 60);
      for (int r = r0; r < r0 + 5; ++r)
        for (int c = c0; c < c0 + 20; ++c) f.At(r, c) = Canonical(OutCell{block, pen});
    } else if (step % 50 == 0) {
      renderer.Invalidate();
      // What ran meanwhile (a child) saved a cursor of its own: never ours.
      vt.Feed("\x1b[7;9H\x1b[1;4;38;2;1;2;3;48;5;9m\x1b(0\x0e\0337\x0f\x1b(B\x1b[m");
    }
    std::string out;
    // A terminal of the frame's own size is cleared in the frame's background.
    renderer.Render(f, terminal_columns, out, terminal_columns == 80 ? 25 : 40);
    vt.Feed(out);
    ASSERT_NO_FATAL_FAILURE(ExpectShows(vt, f)) << "step " << step;
    ASSERT_NO_FATAL_FAILURE(ExpectRightPartPlain(vt, 25, 81, terminal_columns)) << "step " << step;
  }
}

INSTANTIATE_TEST_SUITE_P(
    AllDepths, RendererModes,
    ::testing::Values(
        Mode{"truecolour", {ColourMode::kTrueColour, true, true, true, true}},
        Mode{"c256", {ColourMode::k256, true, false, true, false}},
        Mode{"c16", {ColourMode::k16, true, false, false, false}},
        Mode{"c16_repeat_no_erase", {ColourMode::k16, false, true, true, true}},
        Mode{"mono", {ColourMode::kMonochrome, false, false, true, false}},
        Mode{"c256_wider_terminal", {ColourMode::k256, true, true, true, true}, 100},
        Mode{"c16_wider_terminal", {ColourMode::k16, true, false, true, false}, 100},
        // GNU screen: erases leave the default background.
        Mode{"c256_no_bce", {ColourMode::k256, true, false, true, true, false}},
        Mode{"c16_no_bce_wider_terminal", {ColourMode::k16, true, false, true, false, false}, 100},
        // Pens had back from the terminal's saved cursor.
        Mode{"truecolour_decsc", {ColourMode::kTrueColour, true, true, true, true, true, true}},
        Mode{"c256_decsc_no_bce", {ColourMode::k256, true, false, true, true, false, true}},
        Mode{"truecolour_decsc_wider_terminal",
             {ColourMode::kTrueColour, true, false, true, false, true, true},
             100},
        Mode{"truecolour_decsc_line_drawing",
             {ColourMode::kTrueColour, true, false, true, false, true, true},
             80,
             "ANSI_X3.4-1968"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Renderer, ClearsInTheFramesBackgroundOnlyWhereTheTerminalIsTheFramesSize) {
  const Pen blue = PenForAttribute(0x1F, ColourMode::k256);
  Frame f = Blank(25, 80, blue);
  // The same frame is drawn at both widths. A clear in blue would also colour columns 81 to 100 of
  // the wider terminal.
  for (int width : {80, 100}) {
    Renderer renderer({ColourMode::k256, true, false, true});
    std::string out;
    renderer.Render(f, width, out, 25);
    test::VtModel vt(25, width);
    vt.Feed(out);
    ExpectShows(vt, f);
    if (width == 80) {
      // The frame has 25 * 80 = 2000 blank cells, so a limit of 40 bytes cannot be met by writing
      // them out.
      EXPECT_LT(out.size(), 40u) << "one clear in blue: " << out.size();
    } else {
      EXPECT_EQ(vt.At(1, 90).pen.bg, Pen::kDefault);  // not ours: left uncoloured
    }
  }
}

// A picture drawn beside cells may clear them (konsole clears the cell right
// of a sixel): the cells forgotten are written again, and only they.
TEST(Renderer, ForgottenCellsAreWrittenAgain) {
  for (const RendererCaps caps : {RendererCaps{ColourMode::k256, true, true, true, true, true},
                                  RendererCaps{ColourMode::k16, false, false, false, false, false}}) {
    Renderer renderer(caps);
    test::VtModel vt(25, 80);
    vt.SetBackColourErase(caps.back_colour_erase);
    Frame f = Blank(25, 80, PenForAttribute(0x70, caps.mode));
    // Puts a letter at row 3, column 71, so that one of the cells lost below holds text and not
    // just background.
    Text(f, 3, 71, U"ab", PenForAttribute(0x1F, caps.mode));
    std::string out;
    renderer.Render(f, 80, out);
    vt.Feed(out);
    // Damages the model without the renderer's knowledge, as a picture would.
    for (int row = 3; row <= 22; ++row) vt.Clear(row, 71);
    // Drawing a picture also moves the cursor, so the next output must not start from a remembered
    // position.
    renderer.ForgetCursor();
    // Exactly the cells cleared above. A cell cleared but not forgotten would stay wrong, since
    // the renderer still believes it is shown.
    for (int row = 3; row <= 22; ++row) renderer.ForgetCells(row, 71, 71);
    out.clear();
    renderer.Render(f, 80, out);
    vt.Feed(out);
    ExpectShows(vt, f);
    out.clear();
    renderer.Render(f, 80, out);
    // Forgetting lasts for one drawing: once the cells are written again, the same frame costs
    // nothing.
    EXPECT_EQ(out, "");
  }
}

// Cells under a sixel picture lose their part of it when written: kept
// cells are written where the frame changes them, never as a cheaper way
// from one changed cell to the next (a run of equal cells, a move by
// rewriting). The pointer's inverted cell moves across the picture; the
// cells between its old and new places keep what the picture put there.
TEST(Renderer, KeptCellsAreWrittenOnlyWhereChanged) {
  struct Case {
    std::vector<int> before, after;  // the inverted cells of row 10
  };
  for (const RendererCaps caps : {RendererCaps{ColourMode::k256, true, true, true, true, true},
                                  RendererCaps{ColourMode::k16, false, false, false, false, false}}) {
    for (const Case& c : {Case{{30}, {32}}, Case{{30, 32}, {}}, Case{{30}, {34}}, Case{{34}, {30}}}) {
      Renderer renderer(caps);
      renderer.KeepCells(Rect{3, 11, 20, 60});
      test::VtModel vt(25, 80);
      vt.SetBackColourErase(caps.back_colour_erase);
      auto frame = [&](const std::vector<int>& inverted) {
        Frame f = Blank(25, 80, PenForAttribute(0x70, caps.mode));
        for (int column : inverted)
          f.At(10, column) = Canonical(OutCell{U' ', PenForAttribute(0x07, caps.mode)});
        return f;
      };
      std::string out;
      renderer.Render(frame(c.before), 80, out);
      vt.Feed(out);
      // The picture's pixels, as the model's characters, in the cells between.
      vt.Feed("\x1b[10;31H####");
      renderer.ForgetCursor();
      renderer.ForgetPen();
      out.clear();
      const Frame f = frame(c.after);
      renderer.Render(f, 80, out);
      vt.Feed(out);
      for (int column = 31; column <= 34; ++column) {
        const bool changed = std::ranges::count(c.before, column) + std::ranges::count(c.after, column) > 0;
        if (changed) {
          EXPECT_EQ(Canonical(OutCell{vt.At(10, column).ch, vt.At(10, column).pen}), f.At(10, column))
              << "column " << column;
        } else {
          EXPECT_EQ(vt.At(10, column).ch, U'#') << "column " << column << " was written again: " << out;
        }
      }
      EXPECT_EQ(Canonical(OutCell{vt.At(10, 30).ch, vt.At(10, 30).pen}), f.At(10, 30));
    }
  }
}

TEST(Renderer, UnchangedFrameWritesNothing) {
  Renderer renderer({ColourMode::k256, true, false, true});
  Frame f = Blank(25, 80, PenForAttribute(0x1F, ColourMode::k256));
  std::string out;
  renderer.Render(f, 80, out);
  // Shows that the first drawing did write something, so the empty result below is not just a
  // renderer that never writes.
  EXPECT_FALSE(out.empty());
  out.clear();
  renderer.Render(f, 80, out);
  EXPECT_EQ(out, "");
}

TEST(Renderer, OneCellIsOneMovePenAndCharacter) {
  Renderer renderer({ColourMode::k16, true, false, true});
  Frame f = Blank(25, 80, PenForAttribute(0x07, ColourMode::k16));
  std::string out;
  renderer.Render(f, 80, out);
  f.At(10, 20) = OutCell{U'Z', PenForAttribute(0x1F, ColourMode::k16)};
  out.clear();
  renderer.Render(f, 80, out);
  // Row 10, column 20, then the pen: attribute 0x1F is bright white (97) on blue, PC 1 being ANSI
  // 4 (44).
  EXPECT_EQ(out, "\x1b[10;20H\x1b[97;44mZ");
}

// The cheapest sequence for small changes: each case draws `before` on a
// default-coloured screen, then changes it to `after` and expects exactly `bytes`.
struct SmallChange {
  const char* name;
  // Both edit the same frame, so whatever `after` does not overwrite is still there from `before`.
  std::function<void(Frame&)> before, after;
  const char* bytes;
};
void PrintTo(const SmallChange& change, std::ostream* os) { *os << change.name; }

class RendererSmallChanges : public ::testing::TestWithParam<SmallChange> {};

TEST_P(RendererSmallChanges, UseTheCheapestSequence) {
  // The optional features set here are all on, so the choice between sequences rests on their
  // length.
  const RendererCaps caps{ColourMode::k16, true, true, true, true};
  Renderer renderer(caps);
  test::VtModel vt(25, 80);
  Frame f = Blank(25, 80);
  GetParam().before(f);
  std::string out;
  // These bytes are not compared, but they matter: they leave the cursor just after the last cell
  // drawn, and the pen set. An A at row 22, column 10 leaves the cursor in column 11, so a B at
  // row 2, column 11 needs a change of row alone and no colour.
  renderer.Render(f, 80, out);
  vt.Feed(out);
  GetParam().after(f);
  out.clear();
  renderer.Render(f, 80, out);
  vt.Feed(out);
  EXPECT_EQ(out, GetParam().bytes);
  ExpectShows(vt, f);
}

// These numbers are ANSI colours, as the cases run in 16-colour mode: 7 is grey and 4 is blue.
const Pen kGrey{7, Pen::kDefault, 0};
const Pen kGreyOnBlue{7, 4, 0};

// The expected bytes follow from where `before` leaves the cursor. After ABCDEFGH from column 10
// it stands in column 18, so two backspaces reach column 16. Where `before` does nothing, the
// cursor is still at the top left and two line feeds lead to row 3. A repeat counts the copies
// after the first: one x and 11 more make 12.
INSTANTIATE_TEST_SUITE_P(
    Cases, RendererSmallChanges,
    ::testing::Values(
        SmallChange{"up_to_a_row_by_its_number", [](Frame& f) { Text(f, 22, 10, U"A", kGrey); },
                    [](Frame& f) { Text(f, 2, 11, U"B", kGrey); }, "\x1b[2dB"},
        SmallChange{"up_one_row_by_a_reverse_index", [](Frame& f) { Text(f, 5, 10, U"A", kGrey); },
                    [](Frame& f) { Text(f, 4, 11, U"B", kGrey); }, "\x1bMB"},
        SmallChange{"left_to_a_column_by_its_number", [](Frame& f) { Text(f, 5, 70, U"A", kGrey); },
                    [](Frame& f) { Text(f, 5, 5, U"B", kGrey); }, "\x1b[5GB"},
        SmallChange{"back_by_backspaces", [](Frame& f) { Text(f, 5, 10, U"ABCDEFGH", kGrey); },
                    [](Frame& f) { Text(f, 5, 16, U"x", kGrey); }, "\b\bx"},
        SmallChange{"forward_over_what_is_shown", [](Frame& f) { Text(f, 5, 10, U"ABCDEFGH", kGrey); },
                    [](Frame& f) {
                      // From column 18 the cursor goes back 8 to column 10. Writing B, C and D
                      // again takes three bytes to reach column 14, while a forward move, \x1b[3C,
                      // would take four.
                      Text(f, 5, 10, U"a", kGrey);
                      Text(f, 5, 14, U"e", kGrey);
                    },
                    "\x1b[8DaBCDe"},
        SmallChange{"blanks_inside_a_line_erased",
                    [](Frame& f) { Text(f, 5, 1, U"Axxxxxxxxxxxxxxxxxxxx B", kGrey); },
                    [](Frame& f) { Text(f, 5, 2, std::u32string(20, U' '), kGrey); }, "\rA\x1b[20X"},
        SmallChange{"blanks_to_the_end_erased", [](Frame& f) { Text(f, 5, 1, U"Axxxxxxxx", kGrey); },
                    [](Frame& f) { Text(f, 5, 2, std::u32string(8, U' '), kGrey); }, "\rA\x1b[K"},
        SmallChange{"a_run_repeated", [](Frame&) {},
                    [](Frame& f) { Text(f, 3, 1, std::u32string(12, U'x'), kGrey); },
                    "\n\n\x1b[37mx\x1b[11b"},
        // Terminals and multiplexers repeat ASCII only: a run of blocks is written out.
        SmallChange{"a_run_of_blocks_written_out", [](Frame&) {},
                    [](Frame& f) { Text(f, 3, 1, std::u32string(6, U'█'), kGrey); }, "\n\n\x1b[37m██████"},
        SmallChange{"a_blank_drawn_in_the_pen_of_what_follows", [](Frame&) {},
                    [](Frame& f) { Text(f, 3, 1, U" Hi", kGreyOnBlue); }, "\n\n\x1b[37;44m Hi"},
        // Past the last column the cursor waits to wrap: line feeds keep its column.
        SmallChange{"down_the_last_column_by_line_feeds", [](Frame& f) { Text(f, 5, 80, U"A", kGrey); },
                    [](Frame& f) {
                      // Drawing the A left the cursor waiting to wrap, so a character sent now
                      // would land on the next line; \x1b[80G puts it back on column 80 first.
                      // Three line feeds then lead from row 5 to row 8.
                      Text(f, 5, 80, U"B", kGrey);
                      Text(f, 8, 80, U"C", kGrey);
                    },
                    "\x1b[80GB\n\n\nC"},
        SmallChange{"from_the_last_column_to_a_column_by_its_number",
                    [](Frame& f) { Text(f, 5, 80, U"A", kGrey); },
                    [](Frame& f) {
                      // One line feed reaches row 6, which leaves just the column to set.
                      Text(f, 5, 80, U"B", kGrey);
                      Text(f, 6, 30, U"C", kGrey);
                    },
                    "\x1b[80GB\n\x1b[30GC"},
        SmallChange{"lines_scrolled_up_by_count",
                    [](Frame& f) {
                      // Each row gets its own letter, from b in row 1 to l in row 11, so a moved
                      // row can be recognised. Rows 1 and 11 stay put and so fix the scroll region
                      // at rows 2 to 10.
                      for (int r = 1; r <= 11; ++r) Text(f, r, 1, std::u32string(30, U'a' + r), kGrey);
                    },
                    [](Frame& f) {
                      // Row r takes the letter that row r + 1 had. Row 10 becomes blank, which the
                      // scroll supplies by itself, so no text is sent.
                      for (int r = 2; r <= 9; ++r) Text(f, r, 1, std::u32string(30, U'a' + r + 1), kGrey);
                      Text(f, 10, 1, std::u32string(30, U' '), kGrey);
                    },
                    "\x1b[2;10r\x1b[S\x1b[r"},
        SmallChange{"lines_scrolled_down_by_count",
                    [](Frame& f) {
                      for (int r = 1; r <= 11; ++r) Text(f, r, 1, std::u32string(30, U'a' + r), kGrey);
                    },
                    [](Frame& f) {
                      // Row r takes the letter from two rows higher: row 4 gets c, which was in
                      // row 2. The two blank rows at the top come from the scroll by 2.
                      for (int r = 4; r <= 10; ++r) Text(f, r, 1, std::u32string(30, U'a' + r - 2), kGrey);
                      for (int r = 2; r <= 3; ++r) Text(f, r, 1, std::u32string(30, U' '), kGrey);
                    },
                    "\x1b[2;10r\x1b[2T\x1b[r"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Renderer, ListScrolledByOneLineUsesTheScrollRegion) {
  Renderer renderer({ColourMode::k256, true, false, true});
  Pen list = PenForAttribute(0x30, ColourMode::k256);
  Frame f = Blank(25, 80, list);
  // No two neighbouring rows are alike, so the renderer can tell a scroll from rows that merely
  // stayed the same.
  for (int r = 1; r <= 21; ++r) Text(f, r, 1, std::u32string(60, static_cast<char32_t>(U'a' + r % 26)), list);
  std::string out;
  test::VtModel vt(25, 80);
  renderer.Render(f, 80, out);
  vt.Feed(out);
  Frame g = f;
  for (int r = 1; r <= 20; ++r)
    for (int c = 1; c <= 80; ++c) g.At(r, c) = f.At(r + 1, c);
  // Row 21 still held its old text, which row 20 now shows as well; here it gets the line that
  // scrolls into view.
  Text(g, 21, 1, std::u32string(60, U'N'), list);
  out.clear();
  renderer.Render(g, 80, out);
  vt.Feed(out);
  ExpectShows(vt, g);
  // The top margin is left out because it defaults to 1, which saves a byte.
  EXPECT_NE(out.find("\x1b[;21r"), std::string::npos) << out;
  // The new row alone is 60 letters, which leaves under 40 bytes for the region, the scroll, the
  // cursor and the pen. Writing the list again would take 21 * 60 = 1260 characters.
  EXPECT_LT(out.size(), 100u) << out;
}

// The viewer's list, its first line `first_line`: 21 rows of text, a scroll
// bar in column 80 whose thumb moves, the highlight bar standing on the last
// row; with `pointer`, the mouse pointer's cell at the top left.
std::u32string ViewerLine(int n) {
  return U"line " + std::u32string(1, static_cast<char32_t>(U'A' + n % 26)) +
         std::u32string(static_cast<std::size_t>(20 + n * 7 % 50), static_cast<char32_t>(U'a' + n % 26));
}
Frame ViewerList(int first_line, ColourMode mode, bool pointer = false) {
  const Pen list = PenForAttribute(0x0F, mode), bar = PenForAttribute(0x30, mode),
            track = PenForAttribute(0x07, mode);
  Frame f = Blank(25, 80, list);
  for (int r = 1; r <= 21; ++r) {
    if (r == 21) Text(f, r, 1, std::u32string(79, U' '), bar);
    Text(f, r, 1, ViewerLine(first_line + r - 1), r == 21 ? bar : list);
    Text(f, r, 80, r == 1 ? U"▲" : r == 21 ? U"▼" : r == 2 + first_line % 19 ? U"█" : U"▒", track);
  }
  Text(f, 23, 1, U"Viewing: readme.txt", list);
  if (pointer) f.At(1, 1).pen = PenForAttribute(0x47, mode);
  return f;
}

// One line further down, every list row but the bar's holds what the row
// below it held, apart from the scroll bar: the scroll still takes the whole band.
TEST(Renderer, ListWithScrollBarScrollsTheWholeBand) {
  for (const RendererCaps caps : {RendererCaps{ColourMode::k256, true, true, true, true},
                                  RendererCaps{ColourMode::k16, true, false, true, false}}) {
    Renderer renderer(caps);
    test::VtModel vt(25, 80);
    std::string out;
    renderer.Render(ViewerList(1, caps.mode), 80, out);
    vt.Feed(out);
    for (int line = 2; line <= 12; ++line) {
      const Frame f = ViewerList(line, caps.mode);
      out.clear();
      renderer.Render(f, 80, out);
      vt.Feed(out);
      ASSERT_NO_FATAL_FAILURE(ExpectShows(vt, f)) << "line " << line;
      EXPECT_NE(out.find("\x1b[;2"), std::string::npos)
          << "line " << line << ": " << testing::PrintToString(out);
      // The text of the two rows whose colours change (the bar's, and the one
      // it left), the scroll, a few cells of the scroll bar and the pens.
      EXPECT_LT(out.size(), ViewerLine(line + 19).size() + ViewerLine(line + 20).size() + 100)
          << "line " << line << ": " << testing::PrintToString(out);
    }
  }
}

// In 24-bit colour a pen takes up to 30 bytes to set: the four pens of each
// scroll of the list (its text, the bar, the scroll bar, the pointer) cost
// more than the characters of a row. Where the terminal saves the pen with
// the cursor, the dearest of them is had back for two bytes.
TEST(Renderer, DearPenHadBackFromTheSavedCursor) {
  std::size_t bytes[2] = {0, 0};
  for (const bool decsc : {false, true}) {
    const RendererCaps caps{ColourMode::kTrueColour, true, false, true, true, true, decsc};
    Renderer renderer(caps);
    test::VtModel vt(25, 80);
    std::string out;
    renderer.Render(ViewerList(1, caps.mode, true), 80, out, 25);
    vt.Feed(out);
    for (int line = 2; line <= 21; ++line) {
      const Frame f = ViewerList(line, caps.mode, true);
      out.clear();
      renderer.Render(f, 80, out, 25);
      vt.Feed(out);
      ASSERT_NO_FATAL_FAILURE(ExpectShows(vt, f)) << "line " << line << ": " << testing::PrintToString(out);
      if (line > 11) bytes[decsc] += out.size();  // once the saved cursor has settled
    }
    if (decsc) {
      EXPECT_GE(vt.Restores(), 10) << "a restore a scroll";
      EXPECT_LE(vt.Saves(), 4) << "saved again only while the pens settle";
    } else {
      EXPECT_EQ(vt.Saves() + vt.Restores(), 0);
    }
  }
  // Of the four pen changes of a scroll one costs two bytes: at least 10 saved a scroll.
  EXPECT_LE(bytes[1] + 10 * 10, bytes[0]) << bytes[1] << " against " << bytes[0];
}

// The terminal's saved cursor is the renderer's only while it draws: once
// anything else has had the screen, it is saved again before it is used.
TEST(Renderer, SavedCursorForgottenWithTheScreen) {
  const RendererCaps caps{ColourMode::kTrueColour, true, false, true, true, true, true};
  Renderer renderer(caps);
  std::string out;
  for (int line = 1; line <= 4; ++line) renderer.Render(ViewerList(line, caps.mode, true), 80, out, 25);
  ASSERT_NE(out.find("\0338"), std::string::npos) << "restored while drawing";
  renderer.Invalidate();
  out.clear();
  for (int line = 5; line <= 8; ++line) renderer.Render(ViewerList(line, caps.mode, true), 80, out, 25);
  const std::size_t restore = out.find("\0338");
  ASSERT_NE(restore, std::string::npos) << testing::PrintToString(out);
  EXPECT_LT(out.find("\0337"), restore) << testing::PrintToString(out);
}

// Cells of two pens alternating in reading order (a list's text and its
// scroll bar): each pen is set once, its cells drawn together.
TEST(Renderer, CellsOfOnePenDrawnTogether) {
  for (const ColourMode mode : {ColourMode::kTrueColour, ColourMode::k256, ColourMode::k16}) {
    const Pen text = PenForAttribute(0x30, mode), bar = PenForAttribute(0x07, mode);
    Renderer renderer({mode, true, false, true, false});
    test::VtModel vt(25, 80);
    Frame f = Blank(25, 80, text);
    std::string out;
    renderer.Render(f, 80, out, 25);
    vt.Feed(out);
    // Taken row by row, these five rows would switch between the two pens ten times.
    for (int r = 3; r <= 7; ++r) {
      Text(f, r, 10, U"text", text);
      Text(f, r, 80, U"▒", bar);
    }
    out.clear();
    renderer.Render(f, 80, out, 25);
    vt.Feed(out);
    ExpectShows(vt, f);
    std::size_t pens = 0;
    for (std::size_t at = out.find("\x1b["); at != std::string::npos; at = out.find("\x1b[", at + 1)) {
      // Skips the numbers and semicolons of a sequence to its final letter; an m there means that
      // it sets a pen, while cursor moves end in other letters.
      const std::size_t end = out.find_first_not_of("0123456789;", at + 2);
      // The check against npos comes first, since a sequence cut off at the end of the output has
      // no final letter to read.
      pens += end != std::string::npos && out[end] == 'm';
    }
    EXPECT_EQ(pens, 2u) << testing::PrintToString(out);
  }
}

TEST(Renderer, WiderTerminalKeepsItsRightPartUncoloured) {
  // A line erase would colour the columns beyond ours: blanks are written instead.
  Renderer renderer({ColourMode::k256, true, false, true});
  Frame f = Blank(2, 80, PenForAttribute(0x1F, ColourMode::k256));
  std::string out;
  renderer.Render(f, 120, out);
  // The model is as wide as the width given to Render, so any colour spilling past the frame shows
  // in columns 81 to 120.
  test::VtModel vt(2, 120);
  vt.Feed(out);
  for (int c = 81; c <= 120; ++c) EXPECT_EQ(vt.At(1, c).pen.bg, Pen::kDefault) << c;
}

}  // namespace
}  // namespace kv
