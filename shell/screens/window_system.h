// The window system: screen instances made from their definitions, opened
// and closed strictly in stack order (closing restores exactly what a window
// covered), their fields drawn from bound variables in the colours of their
// state, and the user's keys and mouse turned into a completed field.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/picture/pcx.h"
#include "platform/terminal/console.h"
#include "platform/terminal/text_screen.h"
#include "shell/screens/colour_table.h"
#include "shell/screens/face_text.h"
#include "shell/screens/screen_def.h"

namespace kv {

// What a list box shows: entries counted from 1.
class ListSource {
 public:
  virtual ~ListSource() = default;
  virtual std::size_t Count() const = 0;
  // The entry's text (trailing blanks may be left off).
  virtual std::string_view Entry(std::size_t n) const = 0;
};

// What an image field shows: a picture the platform has loaded for its cells
// (none leaves the rectangle blank).
using PictureVariable = std::shared_ptr<const Picture>;

// A bound variable: a fixed-length text, a list's entries, or a picture.
using Binding = std::variant<std::monostate, std::string*, const ListSource*, const PictureVariable*>;

class ScreenInstance {
 public:
  explicit ScreenInstance(const ScreenDef& def);
  const ScreenDef& Def() const { return *def_; }
  bool IsOpen() const { return open_; }
  int FieldCount() const { return static_cast<int>(fields_.size()); }

 private:
  friend class WindowSystem;
  struct Field {
    const FieldDef* def = nullptr;
    const PromptElement* prompt = nullptr;
    FaceText face;  // buttons
    std::vector<FaceText> radio_faces;
    Binding binding;
    bool enabled = true;
    int extra_rows = 0;       // grown by the stretch row
    int row_shift = 0;        // moved down by the stretch row
    std::size_t top = 1;      // list: first entry shown
    std::size_t current = 1;  // list: the highlighted entry
    int offset = 0;           // list: first column shown, 0-based
    int radio_focus = 0;      // option group: the radio with the focus
  };

  const ScreenDef* def_;
  std::vector<Field> fields_;
  bool open_ = false;
  int top_ = 1, left_ = 1, rows_ = 0, columns_ = 0;  // placed window, after stretching
  int stretch_ = 0;                                  // rows added by the stretch row
  int opened_rows_ = 25;                             // text screen rows when opened
  Rect saved_rect_;
  std::vector<Cell> saved_;
  bool was_graphics_ = false;
  int focus_ = 0;  // field number, 0 when none
};

class WindowSystem {
 public:
  WindowSystem(Console& console, ColourTable& colours);

  // Pacing of the opening effect and the pressed look (off for tests).
  void SetPaced(bool paced) { paced_ = paced; }

  // Out of memory for an instance ends the program with the fatal error 8.
  std::unique_ptr<ScreenInstance> MakeInstance(const ScreenDef& def);
  void BindVariables(ScreenInstance& screen, std::initializer_list<Binding> variables);
  void OpenScreen(ScreenInstance& screen);
  void CloseScreen(ScreenInstance& screen);

  // These work on the top screen.
  // Redraws fields first to last from their bound variables;
  // DisplayFields(kAllFields, kAllFields) redraws every field.
  static constexpr int kAllFields = 0;
  void DisplayFields(int first, int last);
  void AcceptInput();
  // As AcceptInput, but only for the keys already waiting: returns as soon as none is left.
  void AcceptWaitingInput();
  int CurrentField() const { return current_field_; }
  KeyCode LastKey() const { return last_key_; }
  // Puts back a LastKey saved before a modal window worked the keyboard.
  void RestoreLastKey(KeyCode k) { last_key_ = k; }
  // The open screens, bottom first.
  const std::vector<ScreenInstance*>& OpenScreens() const { return stack_; }
  void DisableFields(int first, int last);
  void EnableFields(int first, int last);
  void SelectField(int field);
  int WindowRows() const;
  int WindowColumns() const;
  int FieldRow(int field) const;
  int FieldColumn(int field) const;
  // The field that has the focus on the top screen (0 when none).
  int FocusedField() const;
  ScreenInstance* Top() const { return stack_.empty() ? nullptr : stack_.back(); }

 private:
  using Field = ScreenInstance::Field;
  enum class Outcome { kNotMine, kGoOn, kDone };

  std::uint8_t Attr(ColourNumber colour) const;
  std::uint8_t WindowAttr(const ScreenInstance& s) const;
  void Place(ScreenInstance& s);
  void DrawStatic(const ScreenInstance& s);
  void DrawField(const ScreenInstance& s, int number);
  void DrawButton(const ScreenInstance& s, const Field& f, bool focused, bool pressed);
  void DrawDisplayLine(const ScreenInstance& s, const Field& f);
  void DrawList(const ScreenInstance& s, const Field& f);
  void DrawOptionGroup(const ScreenInstance& s, const Field& f, bool focused);
  void DrawFace(const ScreenInstance& s, int row, int column, const FaceText& face, std::uint8_t attr,
                std::uint8_t hot_attr);
  void DrawShadow(const ScreenInstance& s);
  void PlayOpeningEffect(ScreenInstance& s, const std::vector<Cell>& finished);
  void ShowImage(const ScreenInstance& s, const Field& f);
  void Wait(int milliseconds);
  int EffectStepMilliseconds();

  bool CanFocus(const ScreenInstance& s, int number) const;
  int NextFocus(const ScreenInstance& s, int from, int direction) const;
  int Neighbour(const ScreenInstance& s, int from, KeyCode direction) const;
  void SetFocus(ScreenInstance& s, int number);
  void Accept(bool waiting_only);
  Outcome HandleKey(ScreenInstance& s, KeyCode k);
  Outcome HandleMouse(ScreenInstance& s, const MouseEvent& m);
  // A click or wheel turn on one field of each kind: kNotMine when it is not on that field.
  Outcome MouseOnButton(ScreenInstance& s, int number, const MouseEvent& m);
  Outcome MouseOnOptionGroup(ScreenInstance& s, int number, const MouseEvent& m);
  Outcome MouseOnList(ScreenInstance& s, int number, const MouseEvent& m);
  Outcome FieldKey(ScreenInstance& s, int number, KeyCode k);
  Outcome ListKey(ScreenInstance& s, Field& f, KeyCode k);
  Outcome Press(ScreenInstance& s, int number);
  Outcome Choose(ScreenInstance& s, int number, int radio);
  Outcome HotKey(ScreenInstance& s, KeyCode k);
  void ListMove(Field& f, long delta, bool page);
  void ListShift(Field& f, int delta);
  int ListTextRows(const Field& f) const;
  int ListTextColumns(const Field& f) const;
  // The scroll bars' markers: their place in the shade (0 = next to the first
  // arrow), -1 when there is no room for one.
  int VerticalMarker(const Field& f) const;
  int HorizontalMarker(const Field& f) const;
  std::size_t ListCount(const Field& f) const;
  // Screen row of an element's window row (moved down when below the stretch row), and column.
  static int RowOf(const ScreenInstance& s, int row) {
    int stretch_row = s.def_->stretch_row;
    return s.top_ + row - 1 + (stretch_row > 0 && row > stretch_row ? s.stretch_ : 0);
  }
  static int ColumnOf(const ScreenInstance& s, int column) { return s.left_ + column - 1; }
  static bool SameRadio(std::string_view variable, const FaceText& face);

  Console& console_;
  ColourTable& colours_;
  std::vector<ScreenInstance*> stack_;
  int current_field_ = 0;
  KeyCode last_key_ = key::kNone;
  bool paced_ = true;
  int effect_step_ms_ = -1;  // calibrated once
};

// An instance held for a procedure's run: closed (when still open) and freed
// as the procedure leaves, whichever way it leaves.
class HeldScreen {
 public:
  HeldScreen(WindowSystem& windows, const ScreenDef& def)
      : windows_(windows), screen_(windows.MakeInstance(def)) {}
  ~HeldScreen() {
    if (screen_->IsOpen()) windows_.CloseScreen(*screen_);
  }
  HeldScreen(const HeldScreen&) = delete;
  HeldScreen& operator=(const HeldScreen&) = delete;
  ScreenInstance& operator*() { return *screen_; }
  ScreenInstance* operator->() { return screen_.get(); }

 private:
  WindowSystem& windows_;
  std::unique_ptr<ScreenInstance> screen_;
};

}  // namespace kv
