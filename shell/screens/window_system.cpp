/*
 * Builds screen instances from their definitions, places them on the text screen, and paints and
 * removes them as a stack. OpenScreen fixes the position first, since Place sets the rows and
 * stretch that the later drawing relies on, then saves the covered cells, draws, and pushes the
 * instance on the stack. CloseScreen undoes this from the saved cells, and only for the top
 * instance. The size and position queries at the end answer from that top instance as well.
 */
#include "shell/screens/window_system.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <thread>

#include "platform/process/fatal_error.h"

namespace kv {
namespace {

// The shadow keeps characters and darkens attributes.
std::uint8_t ShadowAttr(std::uint8_t a) {
  // Bright colours drop to their dark partners, and dark ones (1 to 8) become 8. Bright
  // backgrounds lose their high bit and the others go black. So 0x1F gives 0x07, and 0x9E gives
  // 0x16.
  int fg = a & 0x0F, bg = a >> 4;
  fg = fg == 0 ? 0 : fg <= 8 ? 8 : fg - 8;
  bg = bg >= 8 ? bg - 8 : 0;
  return static_cast<std::uint8_t>((bg << 4) | fg);
}

// A stretch row of 0 means the window does not stretch, so no row counts as below it.
bool Below(int row, int stretch_row) { return stretch_row > 0 && row > stretch_row; }

}  // namespace

// Fields point into the definition's elements rather than copying them, so the definition must
// outlive the instance and stay unchanged.
ScreenInstance::ScreenInstance(const ScreenDef& def) : def_(&def) {
  const PromptElement* prompt = nullptr;
  for (const Element& e : def.elements) {
    if (const auto* p = std::get_if<PromptElement>(&e)) {
      prompt = p;
    } else if (const auto* fd = std::get_if<FieldDef>(&e)) {
      Field f;
      f.def = fd;
      f.prompt = prompt;
      // A prompt belongs to the next field after it, even with other elements between. Clearing it
      // here keeps a later field without a prompt from inheriting this one.
      prompt = nullptr;
      if (fd->kind == FieldKind::kButton) f.face = ParseFaceText(fd->text);
      for (const RadioDef& r : fd->radios) f.radio_faces.push_back(ParseFaceText(r.text));
      fields_.push_back(std::move(f));
    }
  }
}

WindowSystem::WindowSystem(Console& console, ColourTable& colours) : console_(console), colours_(colours) {}

std::unique_ptr<ScreenInstance> WindowSystem::MakeInstance(const ScreenDef& def) {
  try {
    return std::make_unique<ScreenInstance>(def);
  } catch (const std::bad_alloc&) {
    FatalError(8);
  }
}

void WindowSystem::BindVariables(ScreenInstance& screen, std::initializer_list<Binding> variables) {
  auto it = variables.begin();
  for (Field& f : screen.fields_) {
    // Only these kinds consume a variable, so the caller lists variables in field order and passes
    // over buttons. With too few variables the remaining fields keep the binding they had; surplus
    // ones are ignored.
    bool bound = f.def->kind == FieldKind::kDisplayLine || f.def->kind == FieldKind::kListBox ||
                 f.def->kind == FieldKind::kOptionGroup || f.def->kind == FieldKind::kImage;
    if (!bound) continue;
    if (it == variables.end()) break;
    f.binding = *it++;
  }
}

std::uint8_t WindowSystem::Attr(ColourNumber colour) const {
  // A negative colour number has no table entry and falls back to attribute 0x07; the mask keeps
  // other numbers within 0 to 255.
  return colour < 0 ? 0x07 : colours_[static_cast<std::size_t>(colour & 0xFF)];
}

std::uint8_t WindowSystem::WindowAttr(const ScreenInstance& s) const { return Attr(s.def_->window_colour); }

void WindowSystem::Place(ScreenInstance& s) {
  const ScreenDef& d = *s.def_;
  TextScreen& screen = console_.Screen();
  const int screen_rows = screen.Rows(), screen_columns = screen.Columns();
  // Rows beyond 25 go to the stretch row. On 50 rows a 25-row window with a stretch row gains 25,
  // fills the screen, and centring gives top 50/2 - 50/2 + 1 = 1.
  s.stretch_ = (d.stretch_row > 0 && screen_rows > 25) ? screen_rows - 25 : 0;
  s.rows_ = d.rows + s.stretch_;
  s.columns_ = d.columns;
  if (d.placement == Placement::kCentred) {
    s.top_ = screen_rows / 2 - s.rows_ / 2 + 1;
    s.left_ = screen_columns / 2 - s.columns_ / 2 + 1;
  } else {
    s.top_ = d.at_row;
    s.left_ = d.at_column;
  }
  for (Field& f : s.fields_) {
    const FieldDef& fd = *f.def;
    f.row_shift = Below(fd.row, d.stretch_row) ? s.stretch_ : 0;
    // A field grows only when it starts above the stretch row and ends below it. With stretch row
    // 10, a field at row 5 with 6 rows ends on row 10 and keeps its size; with 7 rows it grows.
    bool spans = d.stretch_row > 0 && fd.row < d.stretch_row && fd.row + fd.rows - 1 > d.stretch_row;
    f.extra_rows = spans ? s.stretch_ : 0;
  }
}

void WindowSystem::OpenScreen(ScreenInstance& s) {
  if (s.open_) return;
  last_key_ = key::kNone;
  const ScreenDef& d = *s.def_;
  TextScreen& screen = console_.Screen();
  s.was_graphics_ = !console_.InTextMode();
  if (d.graphics) {
    // The mode changes before Place, which reads the screen's size to compute the position.
    console_.SetTextRows(25);
    console_.SetGraphicsMode(true);
  }
  Place(s);
  s.opened_rows_ = screen.Rows();
  // The saved area is one row and column larger when there is a shadow, because the shadow darkens
  // cells outside the window.
  s.saved_rect_ = Rect{s.top_, s.left_, s.rows_ + (d.shadow ? 1 : 0), s.columns_ + (d.shadow ? 1 : 0)};
  s.saved_ = screen.Save(s.saved_rect_);
  std::vector<Cell> under_window = screen.Save(Rect{s.top_, s.left_, s.rows_, s.columns_});
  screen.Fill(Rect{s.top_, s.left_, s.rows_, s.columns_}, Cell{' ', WindowAttr(s)});
  s.focus_ = 0;
  for (Field& f : s.fields_) f.enabled = true;  // every visit starts with all fields enabled
  DrawStatic(s);
  s.open_ = true;
  stack_.push_back(&s);
  for (int n = 1; n <= s.FieldCount(); ++n) DrawField(s, n);
  if (d.opening_effect && console_.InTextMode()) {
    // The window is drawn in full, copied, and taken away again, so the effect can measure its
    // colours and grow over the old background before the finished cells go back.
    std::vector<Cell> finished = screen.Save(Rect{s.top_, s.left_, s.rows_, s.columns_});
    screen.Restore(Rect{s.top_, s.left_, s.rows_, s.columns_}, under_window);
    PlayOpeningEffect(s, finished);
    screen.Restore(Rect{s.top_, s.left_, s.rows_, s.columns_}, finished);
  }
  if (d.shadow && !console_.Monochrome()) DrawShadow(s);
  int first = CanFocus(s, 1) ? 1 : NextFocus(s, 1, +1);
  SetFocus(s, first);
}

void WindowSystem::CloseScreen(ScreenInstance& s) {
  // Closing anything but the top screen does nothing, since its saved cells may predate windows
  // opened above it.
  if (!s.open_ || stack_.empty() || stack_.back() != &s) return;
  TextScreen& screen = console_.Screen();
  for (const Field& f : s.fields_) {
    if (f.def->kind == FieldKind::kImage) console_.ClearPicture();
  }
  // The row count may have changed while the window was open; it goes back first because the saved
  // rectangle was measured on a screen of that height.
  if (screen.Rows() != s.opened_rows_) console_.SetTextRows(s.opened_rows_);
  screen.Restore(s.saved_rect_, s.saved_);
  s.saved_.clear();
  if (s.def_->graphics && !s.was_graphics_) {
    console_.SetGraphicsMode(false);
    console_.SetTextRows(25);
  }
  s.open_ = false;
  stack_.pop_back();
}

void WindowSystem::DrawStatic(const ScreenInstance& s) {
  TextScreen& screen = console_.Screen();
  const ScreenDef& d = *s.def_;
  auto draw = [&](const TextElement& t, int down) {
    std::uint8_t attr = t.colour == kNoColour ? WindowAttr(s) : Attr(t.colour);
    screen.Write(RowOf(s, t.row) + down, ColumnOf(s, t.column), t.text.data(),
                 static_cast<int>(t.text.size()), attr);
  };
  for (const Element& e : d.elements) {
    if (const auto* text = std::get_if<TextElement>(&e)) {
      draw(*text, 0);
    } else if (const auto* group = std::get_if<RepeatGroup>(&e)) {
      // A group that stands over the stretch row repeats over the added rows too.
      int count = group->count;
      // The first text decides for the whole group. With stretch row 8 and 25 added rows, a group
      // of 10 starting at row 3 would end at row 12, so it is drawn 35 times.
      if (!group->texts.empty() && d.stretch_row > 0 && group->texts.front().row <= d.stretch_row &&
          group->texts.front().row + group->count - 1 > d.stretch_row) {
        count += s.stretch_;
      }
      for (int k = 0; k < count; ++k) {
        for (const TextElement& t : group->texts) draw(t, k);
      }
    }
  }
}

void WindowSystem::DrawShadow(const ScreenInstance& s) {
  TextScreen& screen = console_.Screen();
  auto darken = [&](int r, int c) {
    if (r < 1 || r > screen.Rows() || c < 1 || c > screen.Columns()) return;
    Cell cell = screen.At(r, c);
    screen.Put(r, c, Cell{cell.ch, ShadowAttr(cell.attr)});
  };
  const int bottom = s.top_ + s.rows_ - 1, right = s.left_ + s.columns_ - 1;
  // The bottom strip includes the corner and the side strip stops above it, so no cell is darkened
  // twice; a second pass would turn 0x07 into 0x08.
  for (int c = s.left_ + 1; c <= right + 1; ++c) darken(bottom + 1, c);
  for (int r = s.top_ + 1; r <= bottom; ++r) darken(r, right + 1);
}

void WindowSystem::Wait(int milliseconds) {
  if (paced_ && milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

int WindowSystem::EffectStepMilliseconds() {
  if (effect_step_ms_ < 0) {
    // Calibrated once against the processor: a counting loop of 50,000 steps
    // timed in hundredths of a second; the faster it runs, the longer each
    // step of the effect waits (one tenth of the speed, in milliseconds).
    auto start = std::chrono::steady_clock::now();
    // Volatile keeps the compiler from removing the loop, which has no other effect.
    volatile long counter = 0;
    for (long i = 0; i < 50000; ++i) counter = counter + 1;
    auto hundredths =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count() /
        10;
    // A loop under 10 ms counts as 0 hundredths and gives 10 ms a step; one of 500 ms gives 5, and
    // a second or more gives 0.
    int speed = std::max(0, 100 - static_cast<int>(hundredths));
    effect_step_ms_ = speed / 10;
  }
  return effect_step_ms_;
}

void WindowSystem::PlayOpeningEffect(ScreenInstance& s, const std::vector<Cell>& finished) {
  TextScreen& screen = console_.Screen();
  // The block takes the finished window's most frequent background colour.
  std::array<int, 16> counts{};
  for (const Cell& c : finished) ++counts[c.attr >> 4];
  // On a tie the lowest colour number wins, as max_element returns the first maximum.
  int bg = static_cast<int>(std::max_element(counts.begin(), counts.end()) - counts.begin());
  const Cell block{' ', static_cast<std::uint8_t>(bg << 4 | bg)};
  const int centre_row = s.top_ + (s.rows_ - 1) / 2, centre_column = s.left_ + (s.columns_ - 1) / 2;
  const int step_ms = EffectStepMilliseconds();
  for (int k = 1;; ++k) {
    // Each step adds two cells per side, clipped to the window. Ten rows from row 8 have centre 12
    // and show 11 to 14, 9 to 16, then 8 to 17. The longer dimension sets the number of steps: 80
    // columns take 20.
    int top = std::max(s.top_, centre_row - 2 * k + 1),
        bottom = std::min(s.top_ + s.rows_ - 1, centre_row + 2 * k);
    int left = std::max(s.left_, centre_column - 2 * k + 1),
        right = std::min(s.left_ + s.columns_ - 1, centre_column + 2 * k);
    screen.Fill(Rect{top, left, bottom - top + 1, right - left + 1}, block);
    console_.PresentNow();
    Wait(step_ms);
    if (top == s.top_ && left == s.left_ && bottom == s.top_ + s.rows_ - 1 &&
        right == s.left_ + s.columns_ - 1)
      break;
  }
}

void WindowSystem::ShowImage(const ScreenInstance& s, const Field& f) {
  if (console_.InTextMode()) return;
  // No picture bound, or none loaded, leaves its rectangle blank.
  const auto* picture = std::get_if<const PictureVariable*>(&f.binding);
  // The order matters: the binding must hold a picture variable, its pointer must be set, and only
  // then can the shared pointer be tested.
  if (!picture || !*picture || !**picture) return;
  Rect cells{RowOf(s, f.def->row), ColumnOf(s, f.def->column), f.def->rows + f.extra_rows, f.def->columns};
  console_.ShowPicture(cells, **picture, WindowAttr(s));
}

int WindowSystem::WindowRows() const { return Top() ? Top()->rows_ : 0; }
int WindowSystem::WindowColumns() const { return Top() ? Top()->columns_ : 0; }

// Fields count from 1, and 0 means no open screen or no such field. The row is a screen row that
// includes the stretch, so it must be asked again after reopening at another height.
int WindowSystem::FieldRow(int field) const {
  const ScreenInstance* s = Top();
  if (!s || field < 1 || field > s->FieldCount()) return 0;
  const Field& f = s->fields_[static_cast<std::size_t>(field - 1)];
  return RowOf(*s, f.def->row);
}

int WindowSystem::FieldColumn(int field) const {
  const ScreenInstance* s = Top();
  if (!s || field < 1 || field > s->FieldCount()) return 0;
  return ColumnOf(*s, s->fields_[static_cast<std::size_t>(field - 1)].def->column);
}

int WindowSystem::FocusedField() const { return Top() ? Top()->focus_ : 0; }

}  // namespace kv
