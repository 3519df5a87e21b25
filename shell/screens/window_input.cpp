// Working the top screen: keys and mouse until a field completes.
#include <algorithm>

#include "platform/base/fixed_text.h"
#include "shell/screens/window_system.h"

namespace kv {
namespace {

// Doubles as the step for Home and End, which ListShift cuts back to the ends of the range.
constexpr int kLineWidth = 255;
constexpr int kPressedMilliseconds = 80;
constexpr int kWheelLines = 3;

bool IsArrow(KeyCode k) { return k == key::kUp || k == key::kDown || k == key::kLeft || k == key::kRight; }

}  // namespace

void WindowSystem::AcceptInput() { Accept(false); }
void WindowSystem::AcceptWaitingInput() { Accept(true); }

// Handles events until one completes a field, whose number is then in current_field_. With
// waiting_only it returns as soon as no key is waiting, and current_field_ is still 0 if nothing
// was completed.
void WindowSystem::Accept(bool waiting_only) {
  current_field_ = 0;
  ScreenInstance* s = Top();
  if (!s) return;
  // The focus can be missing or stand on a field that no longer takes it; keys need a valid one.
  if (s->focus_ == 0 || !CanFocus(*s, s->focus_)) SetFocus(*s, NextFocus(*s, s->focus_, +1));
  for (;;) {
    if (waiting_only && !console_.KeyWaiting()) return;
    InputEvent event = console_.NextEvent();
    Outcome outcome = Outcome::kGoOn;
    if (const auto* k = std::get_if<KeyEvent>(&event)) {
      // Stored before the key is handled, so after the return it is the key that completed the
      // field.
      last_key_ = k->code;
      outcome = HandleKey(*s, k->code);
    } else if (const auto* m = std::get_if<MouseEvent>(&event)) {
      outcome = HandleMouse(*s, *m);
      // A click that completes a field stands for the key that does the same:
      // Enter for a press or a choice; none for moving a list.
      if (outcome == Outcome::kDone) {
        const bool list =
            current_field_ != 0 &&
            s->fields_[static_cast<std::size_t>(current_field_ - 1)].def->kind == FieldKind::kListBox;
        last_key_ = list ? key::kNone : key::kEnter;
      }
    }
    if (outcome == Outcome::kDone) return;
  }
}

// Offers the key first to the focused field, then to the buttons' additional keys, then to the Alt
// letters, and last to Tab and Esc. The order decides conflicts: a field that uses Esc itself
// keeps it from a button that has Esc as its additional key.
WindowSystem::Outcome WindowSystem::HandleKey(ScreenInstance& s, KeyCode k) {
  if (s.focus_ != 0) {
    Outcome o = FieldKey(s, s.focus_, k);
    if (o != Outcome::kNotMine) return o;
  }
  // A button's additional key comes before the hot-key letters.
  for (int n = 1; n <= s.FieldCount(); ++n) {
    const Field& f = s.fields_[static_cast<std::size_t>(n - 1)];
    if (f.def->kind == FieldKind::kButton && f.def->additional_key == k && f.enabled) return Press(s, n);
  }
  if (LetterOfAlt(k) != 0) {
    HotKey(s, k);
    // current_field_ is still 0 here unless HotKey pressed or chose something. A prompt's letter
    // moves the focus alone, so input goes on.
    return current_field_ != 0 ? Outcome::kDone : Outcome::kGoOn;
  }
  switch (k) {
    case key::kTab: SetFocus(s, NextFocus(s, s.focus_, +1)); return Outcome::kGoOn;
    case key::kShiftTab: SetFocus(s, NextFocus(s, s.focus_, -1)); return Outcome::kGoOn;
    case key::kEsc:
      // In a dialog Esc completes the focused field without pressing it, and the caller tells the
      // two apart by the last key. On other screens it steps back like Shift+Tab.
      if (s.def_->dialog_style) {
        current_field_ = s.focus_;
        return Outcome::kDone;
      }
      SetFocus(s, NextFocus(s, s.focus_, -1));
      return Outcome::kGoOn;
    default: return Outcome::kGoOn;
  }
}

// The answer kNotMine hands the key back to HandleKey for its further steps; the other outcomes
// end the handling there.
WindowSystem::Outcome WindowSystem::FieldKey(ScreenInstance& s, int number, KeyCode k) {
  Field& f = s.fields_[static_cast<std::size_t>(number - 1)];
  switch (f.def->kind) {
    case FieldKind::kButton:
      if (k == key::kEnter || k == key::kSpace) return Press(s, number);
      if (IsArrow(k)) {
        SetFocus(s, Neighbour(s, number, k));
        return Outcome::kGoOn;
      }
      return Outcome::kNotMine;
    case FieldKind::kListBox: {
      Outcome o = ListKey(s, f, k);
      if (o == Outcome::kDone) current_field_ = number;
      return o;
    }
    case FieldKind::kOptionGroup: {
      const int radios = static_cast<int>(f.def->radios.size());
      if (k == key::kLeft || k == key::kUp || k == key::kRight || k == key::kDown) {
        int step = (k == key::kLeft || k == key::kUp) ? -1 : +1;
        // Wraps at both ends: with 6 radios, Left from 0 gives 5. This moves the highlight alone;
        // the bound variable changes when Enter or Space calls Choose.
        f.radio_focus = ((f.radio_focus + step) % radios + radios) % radios;
        DrawField(s, number);
        return Outcome::kGoOn;
      }
      if (k == key::kEnter || k == key::kSpace) return Choose(s, number, f.radio_focus);
      if (k == key::kEsc) {  // the choice is left without one
        current_field_ = number;
        return Outcome::kDone;
      }
      return Outcome::kNotMine;
    }
    case FieldKind::kDisplayLine:
    case FieldKind::kImage: return Outcome::kNotMine;
  }
  return Outcome::kNotMine;
}

// Completes a button, first showing it pressed for a moment unless the screen is monochrome. The
// focus is set before the cells are saved, so what comes back afterwards is the face in its
// focused colours.
WindowSystem::Outcome WindowSystem::Press(ScreenInstance& s, int number) {
  Field& f = s.fields_[static_cast<std::size_t>(number - 1)];
  SetFocus(s, number);
  if (!console_.Monochrome()) {
    TextScreen& screen = console_.Screen();
    const int row = RowOf(s, f.def->row), column = ColumnOf(s, f.def->column);
    // One column wider than the face, because the pressed look reaches one cell further right;
    // that cell would otherwise keep its changed content.
    const Rect face{row, column, static_cast<int>(f.face.lines.size()), f.face.Width() + 1};
    std::vector<Cell> before = screen.Save(face);
    DrawButton(s, f, true, true);
    // The pressed look has to be presented before the wait, as the cells are put back right after
    // it.
    console_.PresentNow();
    Wait(kPressedMilliseconds);
    screen.Restore(face, before);
  }
  current_field_ = number;
  return Outcome::kDone;
}

// Stores the radio's shown text in the bound variable at the variable's present length: "LPT1" in
// a variable of 8 characters is followed by 4 blanks. A radio number out of range changes nothing,
// and an unbound group still completes.
WindowSystem::Outcome WindowSystem::Choose(ScreenInstance& s, int number, int radio) {
  Field& f = s.fields_[static_cast<std::size_t>(number - 1)];
  if (radio < 0 || radio >= static_cast<int>(f.radio_faces.size())) return Outcome::kGoOn;
  if (auto* var = std::get_if<std::string*>(&f.binding); var && *var) {
    const FaceText& face = f.radio_faces[static_cast<std::size_t>(radio)];
    **var = Fixed(face.lines.empty() ? "" : face.lines.front(), (*var)->size());
  }
  f.radio_focus = radio;
  s.focus_ = number;
  DrawField(s, number);
  current_field_ = number;
  return Outcome::kDone;
}

// Searches from the field after the focused one and comes to the focused one last: with the focus
// on 2 of 6 the order is 3, 4, 5, 6, 1, 2. Fields that share a letter are thus reached in turn. A
// button or radio letter completes the field; a prompt's letter just moves the focus there.
WindowSystem::Outcome WindowSystem::HotKey(ScreenInstance& s, KeyCode k) {
  const char letter = LetterOfAlt(k);
  const int count = s.FieldCount();
  for (int step = 1; step <= count; ++step) {
    int n = (s.focus_ + step - 1) % count + 1;
    if (!CanFocus(s, n)) continue;
    Field& f = s.fields_[static_cast<std::size_t>(n - 1)];
    if (f.def->kind == FieldKind::kButton && f.face.hot_letter == letter) return Press(s, n);
    if (f.def->kind == FieldKind::kOptionGroup) {
      for (std::size_t i = 0; i < f.radio_faces.size(); ++i) {
        if (f.radio_faces[i].hot_letter == letter) return Choose(s, n, static_cast<int>(i));
      }
    }
    if (f.prompt && ParseFaceText(f.prompt->text).hot_letter == letter) {
      SetFocus(s, n);
      return Outcome::kGoOn;
    }
  }
  return Outcome::kNotMine;
}

// Moves the current entry by delta and keeps it inside the list and in view. With page set, the
// top moves by the same amount: 21 rows, top 1 and current 5 of 100 become top 22 and current 26
// after Page Down, so the highlight stays on the fifth row. Otherwise the top moves no further
// than needed.
void WindowSystem::ListMove(Field& f, long delta, bool page) {
  const long count = static_cast<long>(ListCount(f));
  if (count == 0) return;
  const long rows = ListTextRows(f);
  // The top at which the last entry stands on the last row: 100 entries in 21 rows give 80. A list
  // shorter than the window stays at 1.
  const long last_top = std::max(1L, count - rows + 1);
  long current = std::clamp(static_cast<long>(f.current) + delta, 1L, count);
  long top = static_cast<long>(f.top);
  if (page) top = std::clamp(top + delta, 1L, last_top);
  if (current < top) top = current;
  if (current >= top + rows) top = current - rows + 1;
  f.current = static_cast<std::size_t>(current);
  f.top = static_cast<std::size_t>(top);
}

// The offset runs from 0 to 255 less the visible columns, so 79 columns allow up to 176.
void WindowSystem::ListShift(Field& f, int delta) {
  f.offset = std::clamp(f.offset + delta, 0, std::max(0, kLineWidth - ListTextColumns(f)));
}

// Every key the list knows completes the field, even when it moves nothing or the list is empty,
// so the caller regains control after each move and calls again to go on.
WindowSystem::Outcome WindowSystem::ListKey(ScreenInstance& s, Field& f, KeyCode k) {
  const long rows = ListTextRows(f);
  const long count = static_cast<long>(ListCount(f));
  switch (k) {
    case key::kUp: ListMove(f, -1, false); break;
    case key::kDown: ListMove(f, +1, false); break;
    case key::kPageUp: ListMove(f, -rows, true); break;
    case key::kPageDown: ListMove(f, +rows, true); break;
    case key::kCtrlHome:
    // A step as long as the whole list is cut back to its first or last entry by ListMove.
    case key::kCtrlPageUp: ListMove(f, -count, true); break;
    case key::kCtrlEnd:
    case key::kCtrlPageDown: ListMove(f, +count, true); break;
    case key::kLeft: ListShift(f, -1); break;
    case key::kRight: ListShift(f, +1); break;
    case key::kCtrlLeft: ListShift(f, -8); break;
    case key::kCtrlRight: ListShift(f, +8); break;
    case key::kHome: ListShift(f, -kLineWidth); break;
    case key::kEnd: ListShift(f, +kLineWidth); break;
    case key::kEnter: break;
    default: return Outcome::kNotMine;
  }
  DrawList(s, f);
  return Outcome::kDone;
}

// Left presses and the wheel count; other mouse events are dropped. Fields are asked in number
// order and the first one that covers the cell takes the event, with those that cannot have the
// focus left out.
WindowSystem::Outcome WindowSystem::HandleMouse(ScreenInstance& s, const MouseEvent& m) {
  if (m.action != MouseAction::kPress && m.action != MouseAction::kWheelUp &&
      m.action != MouseAction::kWheelDown) {
    return Outcome::kGoOn;
  }
  if (m.action == MouseAction::kPress && m.button != MouseButton::kLeft) return Outcome::kGoOn;
  for (int n = 1; n <= s.FieldCount(); ++n) {
    if (!CanFocus(s, n)) continue;
    Outcome o = Outcome::kNotMine;
    switch (s.fields_[static_cast<std::size_t>(n - 1)].def->kind) {
      case FieldKind::kButton: o = MouseOnButton(s, n, m); break;
      case FieldKind::kOptionGroup: o = MouseOnOptionGroup(s, n, m); break;
      case FieldKind::kListBox: o = MouseOnList(s, n, m); break;
      case FieldKind::kDisplayLine:
      case FieldKind::kImage: break;
    }
    if (o != Outcome::kNotMine) return o;
  }
  return Outcome::kGoOn;
}

WindowSystem::Outcome WindowSystem::MouseOnButton(ScreenInstance& s, int number, const MouseEvent& m) {
  const Field& f = s.fields_[static_cast<std::size_t>(number - 1)];
  const Rect r{RowOf(s, f.def->row), ColumnOf(s, f.def->column), static_cast<int>(f.face.lines.size()),
               f.face.Width()};
  // The wheel over a button is not taken.
  if (m.action == MouseAction::kPress && r.Contains(m.row, m.column)) return Press(s, number);
  return Outcome::kNotMine;
}

WindowSystem::Outcome WindowSystem::MouseOnOptionGroup(ScreenInstance& s, int number, const MouseEvent& m) {
  const Field& f = s.fields_[static_cast<std::size_t>(number - 1)];
  if (m.action != MouseAction::kPress) return Outcome::kNotMine;
  for (std::size_t i = 0; i < f.def->radios.size(); ++i) {
    const RadioDef& radio = f.def->radios[i];
    // The mark and the label both react: "LPT1" at column 17 covers 4 + 4 cells, columns 17 to 24.
    const Rect r{RowOf(s, radio.row), ColumnOf(s, radio.column), 1, 4 + f.radio_faces[i].Width()};
    if (r.Contains(m.row, m.column)) return Choose(s, number, static_cast<int>(i));
  }
  return Outcome::kNotMine;
}

// Sorts the event by place: wheel, text, vertical bar, horizontal bar. Whatever was hit, even a
// marker or the corner between the bars, the list gets the focus and completes.
WindowSystem::Outcome WindowSystem::MouseOnList(ScreenInstance& s, int number, const MouseEvent& m) {
  Field& f = s.fields_[static_cast<std::size_t>(number - 1)];
  const int row = RowOf(s, f.def->row), column = ColumnOf(s, f.def->column);
  const int text_rows = ListTextRows(f), text_columns = ListTextColumns(f);
  // Takes in the bars and the extra rows of a stretched list.
  const Rect whole{row, column, f.def->rows + f.extra_rows, f.def->columns};
  if (!whole.Contains(m.row, m.column)) return Outcome::kNotMine;
  if (m.action == MouseAction::kWheelUp || m.action == MouseAction::kWheelDown) {
    // Moves the current entry itself by three; the text scrolls when that entry would leave the
    // view.
    ListMove(f, m.action == MouseAction::kWheelUp ? -kWheelLines : kWheelLines, false);
  } else if (m.row < row + text_rows && m.column < column + text_columns) {
    // With 22 on top, a click on the third row gives entry 24. A click below the last entry leaves
    // the current one alone.
    std::size_t entry = f.top + static_cast<std::size_t>(m.row - row);
    if (entry <= ListCount(f)) f.current = entry;
  } else if (f.def->vertical_bar && m.column == column + f.def->columns - 1 && m.row < row + text_rows) {
    // The shade pages towards the side of the marker it was clicked on.
    const int marker = row + 1 + VerticalMarker(f);
    // The two triangles move by one entry, the shade by a screenful, and the marker itself does
    // nothing.
    if (m.row == row)
      ListMove(f, -1, false);
    else if (m.row == row + text_rows - 1)
      ListMove(f, +1, false);
    else if (m.row != marker)
      ListMove(f, m.row < marker ? -text_rows : text_rows, true);
  } else if (f.def->horizontal_bar && m.row == row + f.def->rows + f.extra_rows - 1) {
    // Same scheme sideways, the shade shifting by the visible columns.
    const int marker = column + 1 + HorizontalMarker(f);
    if (m.column == column)
      ListShift(f, -1);
    else if (m.column == column + text_columns - 1)
      ListShift(f, +1);
    else if (m.column < column + text_columns && m.column != marker)
      ListShift(f, m.column < marker ? -text_columns : text_columns);
  }
  SetFocus(s, number);
  DrawList(s, f);
  current_field_ = number;
  return Outcome::kDone;
}

}  // namespace kv
