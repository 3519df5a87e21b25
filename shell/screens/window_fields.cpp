// Drawing fields in the colours of their state, and moving the focus.
#include <algorithm>
#include <cstdlib>

#include "shell/screens/window_system.h"

namespace kv {
namespace {

// An attribute, not a colour number: the scroll bars look the same under every colour table.
constexpr std::uint8_t kBarAttr = 0x07;
constexpr std::uint8_t kUpTriangle = 0x1E, kDownTriangle = 0x1F, kLeftTriangle = 0x11, kRightTriangle = 0x10;
constexpr std::uint8_t kShade = 0xB1, kMarker = 0xDB, kDiamond = 0x04;
// Has to equal the constant of the same name in window_input.cpp: that one limits how far a list
// shifts, this one scales the marker that shows it.
constexpr int kLineWidth = 255;

}  // namespace

// Writes each line in one attribute, then puts the hot-key letter over it in its own, so the order
// matters. Without a hot letter hot_line is -1 and matches no line.
void WindowSystem::DrawFace(const ScreenInstance& s, int row, int column, const FaceText& face,
                            std::uint8_t attr, std::uint8_t hot_attr) {
  (void)s;
  TextScreen& screen = console_.Screen();
  for (std::size_t line = 0; line < face.lines.size(); ++line) {
    const std::string& text = face.lines[line];
    int r = row + static_cast<int>(line);
    screen.Write(r, column, text.data(), static_cast<int>(text.size()), attr);
    if (face.hot_line == static_cast<int>(line) && face.hot_column < static_cast<int>(text.size())) {
      screen.Put(r, column + face.hot_column,
                 static_cast<std::uint8_t>(text[static_cast<std::size_t>(face.hot_column)]), hot_attr);
    }
  }
}

void WindowSystem::DrawButton(const ScreenInstance& s, const Field& f, bool focused, bool pressed) {
  const FiveColours& c = f.def->colours;
  // Disabled wins over focused, so a disabled button never shows the focus colours.
  std::uint8_t face_attr = Attr(!f.enabled ? c.disabled : focused ? c.focused : c.normal);
  std::uint8_t hot_attr = Attr(!f.enabled ? c.disabled : focused ? c.hot_focused : c.hot_normal);
  int row = RowOf(s, f.def->row), column = ColumnOf(s, f.def->column);
  // The pressed look (3-D, not on a monochrome screen): one column to the
  // right, the cell it leaves in the window's colour.
  bool shifted = pressed && !console_.Monochrome();
  if (shifted) {
    for (std::size_t line = 0; line < f.face.lines.size(); ++line) {
      console_.Screen().Put(row + static_cast<int>(line), column, Cell{' ', WindowAttr(s)});
    }
  }
  DrawFace(s, row, column + (shifted ? 1 : 0), f.face, face_attr, hot_attr);
}

// Works on a copy, cut or padded with blanks to the field's width, so the bound variable keeps its
// length and old characters on the screen are overwritten. An unbound line shows blanks.
void WindowSystem::DrawDisplayLine(const ScreenInstance& s, const Field& f) {
  const auto* var = std::get_if<std::string*>(&f.binding);
  std::string text = (var && *var) ? **var : std::string();
  text.resize(static_cast<std::size_t>(f.def->columns), ' ');
  std::uint8_t attr = Attr(f.enabled ? f.def->colours.normal : f.def->colours.disabled);
  console_.Screen().Write(RowOf(s, f.def->row), ColumnOf(s, f.def->column), text.data(),
                          static_cast<int>(text.size()), attr);
}

// A list without a source counts as empty, which lets the other list methods go without a check of
// their own.
std::size_t WindowSystem::ListCount(const Field& f) const {
  const auto* src = std::get_if<const ListSource*>(&f.binding);
  return (src && *src) ? (*src)->Count() : 0;
}

// The horizontal bar takes the field's last row: 22 rows with a bar leave 21 for text, plus any
// extra rows. The floor of 1 keeps paging and drawing from working with zero rows.
int WindowSystem::ListTextRows(const Field& f) const {
  return std::max(1, f.def->rows + f.extra_rows - (f.def->horizontal_bar ? 1 : 0));
}

int WindowSystem::ListTextColumns(const Field& f) const {
  return std::max(1, f.def->columns - (f.def->vertical_bar ? 1 : 0));
}

// Gives the marker's place among the shade cells, 0 being the one under the up triangle, or -1
// when the triangles leave no room. With 21 text rows there are 19 shade cells; entry 51 of 101
// gives 50 * 18 / 100 = 9, and the last entry gives 18.
int WindowSystem::VerticalMarker(const Field& f) const {
  const int shade = ListTextRows(f) - 2;
  if (shade <= 0) return -1;
  const std::size_t count = ListCount(f);
  // Also keeps the division below from dividing by zero.
  if (count <= 1) return 0;
  return static_cast<int>((static_cast<long long>(f.current - 1) * (shade - 1)) /
                          static_cast<long long>(count - 1));
}

// Scales the offset over its whole range, as for the vertical marker: 79 text columns leave 77
// shade cells and a span of 255 - 79 = 176, so offset 88 gives 88 * 76 / 176 = 38 and the largest
// offset gives 76.
int WindowSystem::HorizontalMarker(const Field& f) const {
  const int shade = ListTextColumns(f) - 2;
  const int span = kLineWidth - ListTextColumns(f);
  if (shade <= 0 || span <= 0) return -1;
  return static_cast<int>(static_cast<long long>(f.offset) * (shade - 1) / span);
}

void WindowSystem::DrawList(const ScreenInstance& s, const Field& f) {
  TextScreen& screen = console_.Screen();
  const auto* src = std::get_if<const ListSource*>(&f.binding);
  const std::size_t count = ListCount(f);
  const int text_rows = ListTextRows(f), text_columns = ListTextColumns(f);
  const int row0 = RowOf(s, f.def->row), col0 = ColumnOf(s, f.def->column);
  const FiveColours& c = f.def->colours;
  std::string line;
  // Entries are numbered from 1, with f.top on the first row. Rows past the last entry are still
  // written, as blanks, to clear what stood there.
  for (int i = 0; i < text_rows; ++i) {
    std::size_t n = f.top + static_cast<std::size_t>(i);
    line.assign(static_cast<std::size_t>(text_columns), ' ');
    // Guards the source as well: the count is zero when none is bound, so src is not followed
    // then.
    if (n <= count) {
      std::string_view entry = (*src)->Entry(n);
      // An entry shorter than the offset leaves its row blank; substr would throw for a start
      // beyond the end.
      if (static_cast<std::size_t>(f.offset) < entry.size()) {
        std::string_view part =
            entry.substr(static_cast<std::size_t>(f.offset), static_cast<std::size_t>(text_columns));
        std::copy(part.begin(), part.end(), line.begin());
      }
    }
    // The current entry has the focused colour even while another field has the focus.
    std::uint8_t attr = Attr(!f.enabled ? c.disabled : (n == f.current && n <= count) ? c.focused : c.normal);
    screen.Write(row0 + i, col0, line.data(), text_columns, attr);
  }
  if (f.def->vertical_bar) {
    int col = col0 + f.def->columns - 1;
    screen.Put(row0, col, kUpTriangle, kBarAttr);
    for (int i = 1; i < text_rows - 1; ++i) screen.Put(row0 + i, col, kShade, kBarAttr);
    if (text_rows > 1) screen.Put(row0 + text_rows - 1, col, kDownTriangle, kBarAttr);
    // Drawn last, over the shade.
    if (int at = VerticalMarker(f); at >= 0) screen.Put(row0 + 1 + at, col, kMarker, kBarAttr);
  }
  if (f.def->horizontal_bar) {
    // The row just below the text, which moves down with the extra rows.
    int row = row0 + f.def->rows + f.extra_rows - 1;
    screen.Put(row, col0, kLeftTriangle, kBarAttr);
    for (int i = 1; i < text_columns - 1; ++i) screen.Put(row, col0 + i, kShade, kBarAttr);
    if (text_columns > 1) screen.Put(row, col0 + text_columns - 1, kRightTriangle, kBarAttr);
    if (int at = HorizontalMarker(f); at >= 0) screen.Put(row, col0 + 1 + at, kMarker, kBarAttr);
    // The corner where the two bars meet belongs to neither, so it is blanked.
    if (f.def->vertical_bar) screen.Put(row, col0 + f.def->columns - 1, ' ', kBarAttr);
  }
}

// Two separate things are shown: the diamond marks the radio whose text the bound variable holds,
// while the focused colours mark the one the arrow keys have reached. They differ until the user
// confirms a choice.
void WindowSystem::DrawOptionGroup(const ScreenInstance& s, const Field& f, bool focused) {
  TextScreen& screen = console_.Screen();
  if (f.prompt) {
    const FiveColours& pc = f.prompt->colours;
    FaceText face = ParseFaceText(f.prompt->text);
    std::uint8_t attr = Attr(!f.enabled ? pc.disabled : focused ? pc.focused : pc.normal);
    std::uint8_t hot = Attr(!f.enabled ? pc.disabled : focused ? pc.hot_focused : pc.hot_normal);
    DrawFace(s, RowOf(s, f.prompt->row), ColumnOf(s, f.prompt->column), face, attr, hot);
  }
  const auto* var = std::get_if<std::string*>(&f.binding);
  const FiveColours& c = f.def->colours;
  for (std::size_t i = 0; i < f.def->radios.size(); ++i) {
    const RadioDef& r = f.def->radios[i];
    const FaceText& face = f.radio_faces[i];
    bool chosen = var && *var && SameRadio(**var, face);
    bool radio_focused = focused && static_cast<int>(i) == f.radio_focus;
    std::uint8_t attr = Attr(!f.enabled ? c.disabled : radio_focused ? c.focused : c.normal);
    std::uint8_t hot = Attr(!f.enabled ? c.disabled : radio_focused ? c.hot_focused : c.hot_normal);
    int row = RowOf(s, r.row), col = ColumnOf(s, r.column);
    // Four cells come before the label; MouseOnOptionGroup counts the same four as part of the
    // radio.
    const std::uint8_t mark[4] = {'(', chosen ? kDiamond : static_cast<std::uint8_t>(' '), ')', ' '};
    for (int k = 0; k < 4; ++k) screen.Put(row, col + k, mark[k], attr);
    DrawFace(s, row, col + 4, face, attr, hot);
  }
}

// Trailing blanks do not count, because Choose pads the variable to its fixed length. A blank
// radio text matches nothing, so a blank variable leaves the group without a diamond.
bool WindowSystem::SameRadio(std::string_view variable, const FaceText& face) {
  std::string_view text = face.lines.empty() ? std::string_view{} : std::string_view(face.lines.front());
  while (!variable.empty() && variable.back() == ' ') variable.remove_suffix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return !text.empty() && variable == text;
}

// Expects a number from 1 to FieldCount, unchecked. The focus is read from the screen, so focus_
// has to be up to date before a field is drawn.
void WindowSystem::DrawField(const ScreenInstance& s, int number) {
  const Field& f = s.fields_[static_cast<std::size_t>(number - 1)];
  bool focused = s.focus_ == number;
  switch (f.def->kind) {
    case FieldKind::kButton: DrawButton(s, f, focused, false); break;
    case FieldKind::kDisplayLine: DrawDisplayLine(s, f); break;
    case FieldKind::kListBox: DrawList(s, f); break;
    case FieldKind::kOptionGroup: DrawOptionGroup(s, f, focused); break;
    case FieldKind::kImage: ShowImage(s, f); break;
  }
}

void WindowSystem::DisplayFields(int first, int last) {
  ScreenInstance* s = Top();
  if (!s) return;
  // The pair 0, 0 stands for every field; any other range is cut to the fields that exist.
  if (first == 0 && last == 0) first = 1, last = s->FieldCount();
  for (int n = std::max(1, first); n <= std::min(last, s->FieldCount()); ++n) DrawField(*s, n);
}

void WindowSystem::DisableFields(int first, int last) {
  ScreenInstance* s = Top();
  if (!s) return;
  for (int n = std::max(1, first); n <= std::min(last, s->FieldCount()); ++n) {
    s->fields_[static_cast<std::size_t>(n - 1)].enabled = false;
    DrawField(*s, n);
  }
  // The focused field may be among those just disabled. The focus then goes to the next field that
  // can take it, or to 0 when none is left.
  if (s->focus_ != 0 && !CanFocus(*s, s->focus_)) SetFocus(*s, NextFocus(*s, s->focus_, +1));
}

void WindowSystem::EnableFields(int first, int last) {
  ScreenInstance* s = Top();
  if (!s) return;
  for (int n = std::max(1, first); n <= std::min(last, s->FieldCount()); ++n) {
    s->fields_[static_cast<std::size_t>(n - 1)].enabled = true;
    DrawField(*s, n);
  }
  // An existing focus stays where it is. Searching on from 0 starts at field 1.
  if (s->focus_ == 0) SetFocus(*s, NextFocus(*s, 0, +1));
}

void WindowSystem::SelectField(int field) {
  ScreenInstance* s = Top();
  if (!s || !CanFocus(*s, field)) return;
  SetFocus(*s, field);
}

// Callers may pass 0 or a number past the end. Refusing a group without radios also keeps FieldKey
// from taking a remainder by zero.
bool WindowSystem::CanFocus(const ScreenInstance& s, int number) const {
  if (number < 1 || number > s.FieldCount()) return false;
  const Field& f = s.fields_[static_cast<std::size_t>(number - 1)];
  if (!f.enabled) return false;
  switch (f.def->kind) {
    case FieldKind::kButton:
    case FieldKind::kListBox: return true;
    case FieldKind::kOptionGroup: return !f.def->radios.empty();
    case FieldKind::kDisplayLine:
    case FieldKind::kImage: return false;
  }
  return false;
}

// Goes round in a circle: with 4 fields, one step on from 4 gives 1 and one step back from 1 gives
// 4. Adding n handles the negative remainder. The last step comes back to the start, so a sole
// usable field keeps the focus; 0 means there is none.
int WindowSystem::NextFocus(const ScreenInstance& s, int from, int direction) const {
  const int n = s.FieldCount();
  for (int step = 1; step <= n; ++step) {
    int candidate = ((from - 1 + direction * step) % n + n) % n + 1;
    if (CanFocus(s, candidate)) return candidate;
  }
  return 0;
}

// Picks the nearest field in the arrow's direction by the lowest score, a tie going to the lower
// number. Rows are compared within the window, including any shift from stretching. For Left and
// Right the candidate has to share a row with the origin.
int WindowSystem::Neighbour(const ScreenInstance& s, int from, KeyCode direction) const {
  const Field& origin = s.fields_[static_cast<std::size_t>(from - 1)];
  const int r0 = origin.def->row + origin.row_shift, c0 = origin.def->column;
  int best = 0;
  long best_score = 0;
  for (int n = 1; n <= s.FieldCount(); ++n) {
    if (n == from || !CanFocus(s, n)) continue;
    const Field& f = s.fields_[static_cast<std::size_t>(n - 1)];
    const int r = f.def->row + f.row_shift, c = f.def->column;
    const int bottom = r + f.def->rows + f.extra_rows - 1;
    long primary = 0, secondary = 0;
    if (direction == key::kUp) {
      if (r >= r0) continue;
      primary = r0 - bottom, secondary = std::abs(c - c0);
    } else if (direction == key::kDown) {
      if (r <= r0) continue;
      primary = r - r0, secondary = std::abs(c - c0);
    } else if (direction == key::kLeft) {
      if (c >= c0 || bottom < r0 || r > r0 + origin.def->rows - 1) continue;
      primary = c0 - c, secondary = std::abs(r - r0);
    } else {
      if (c <= c0 || bottom < r0 || r > r0 + origin.def->rows - 1) continue;
      primary = c - c0, secondary = std::abs(r - r0);
    }
    // The factor of 1000 lets distance along the arrow outweigh any sideways distance on an
    // 80-column screen. Down from Run Program at row 11, column 31, scores Purge Files 3000, Help
    // 6000 and Exit 9005, so Purge Files wins.
    long score = std::max(0L, primary) * 1000 + secondary;
    if (best == 0 || score < best_score) best = n, best_score = score;
  }
  if (best != 0) return best;
  // Nothing that way: on to the next field (Down, Right) or the previous (Up, Left).
  return NextFocus(s, from, (direction == key::kDown || direction == key::kRight) ? +1 : -1);
}

// Number 0 takes the focus away. Setting the focus to the field that has it already keeps the
// radio the user had reached.
void WindowSystem::SetFocus(ScreenInstance& s, int number) {
  int old = s.focus_;
  s.focus_ = number;
  if (number != 0) {
    Field& f = s.fields_[static_cast<std::size_t>(number - 1)];
    if (f.def->kind == FieldKind::kOptionGroup && old != number) {
      // The focus enters the group on its chosen radio, else on the first.
      f.radio_focus = 0;
      const auto* var = std::get_if<std::string*>(&f.binding);
      for (std::size_t i = 0; i < f.radio_faces.size(); ++i) {
        if (var && *var && SameRadio(**var, f.radio_faces[i])) f.radio_focus = static_cast<int>(i);
      }
    }
  }
  // Before the screen is open, the focus is just recorded.
  if (!s.open_) return;
  // focus_ has changed by now, so the old field comes out in its unfocused colours.
  if (old != 0 && old != number) DrawField(s, old);
  if (number != 0) DrawField(s, number);
}

}  // namespace kv
