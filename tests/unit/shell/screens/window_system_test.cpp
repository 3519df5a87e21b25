/*
 * Opens real screen layouts on a headless console, feeds them scripted keys and mouse events, and
 * checks the resulting cells, attributes, focus and completing field. Input has to be queued
 * before AcceptInput, which returns as soon as an event completes a field. If the script runs dry
 * first, it throws ScriptExhausted, and several tests use that to show that a key or mouse
 * movement completed nothing. CurrentField and LastKey tell what ended the call, while
 * FocusedField tells where the focus stands after an event that ended nothing. Where the tests
 * bind variables to the viewer, they do so before opening it.
 */
#include "shell/screens/window_system.h"

#include <gtest/gtest.h>

#include "platform/base/fixed_text.h"
#include "shell/screens/screen_layouts.h"
#include "tests/support/headless_windows.h"
#include "tests/unit/shell/screens/window_text.h"

namespace kv {
namespace {

// Rows and columns passed to these helpers count from 1. The helpers read the console's current
// screen at the moment of the call, so a check made after a close or a mode change sees the new
// contents.
class Screens : public ::testing::Test {
 protected:
  TextScreen& Screen() { return console_->Screen(); }
  std::string Text(int row, int column, int length) { return test::RowText(Screen(), row, column, length); }
  std::uint8_t AttrAt(int row, int column) { return Screen().At(row, column).attr; }
  void Keys(std::initializer_list<KeyCode> keys) { console_->ScriptKeys(keys); }

  // Has to stay the first data member: members are initialised in declaration order, and the three
  // references below bind to parts of this object.
  test::HeadlessWindows headless_;
  // Refers to the owning pointer inside headless_, not to the console itself, so it keeps
  // following whatever console that pointer holds.
  std::unique_ptr<Console>& console_ = headless_.console;
  ColourTable& colours_ = headless_.colours;
  WindowSystem& windows_ = headless_.windows;
};

// The window covers rows 9 to 17 and columns 15 to 67. Its shadow is the same rectangle moved one
// row down and one column right, which leaves just row 18 and column 68 showing beyond the window.
TEST_F(Screens, MessageWindowIsCentredWithItsShadow) {
  // What lies under the window and its shadow, in attributes the shadow rule turns into known ones.
  Screen().Fill(Rect{1, 1, 25, 80}, Cell{'x', 0x1F});
  // These three cells sit at the ends of the visible shadow: both ends of row 18 and the top of
  // column 68. Their distinct letters prove that the shadow changes attributes and leaves
  // characters alone.
  Screen().Put(18, 16, Cell{'a', 0x74});
  Screen().Put(18, 68, Cell{'b', 0x70});
  Screen().Put(10, 68, Cell{'c', 0xCE});
  // Taken before opening, so the comparison after CloseScreen covers the cells under the window
  // and those under the shadow, characters and attributes alike.
  std::vector<Cell> before = Screen().Save(Rect{1, 1, 25, 80});
  HeldScreen message(windows_, MessageWindow());
  windows_.OpenScreen(*message);
  // Rows 8 to 19, columns 13 to 69: the window at 9, 15 and what lies around it.
  EXPECT_EQ(test::WindowText(Screen(), Rect{8, 13, 12, 57}),
            "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n"
            "xx█████████████████████████████████████████████████████xx\n"
            "xx█                                                   █cx\n"
            "xx█                                                   █xx\n"
            "xx█                                                   █xx\n"
            "xx█                                                   █xx\n"
            "xx█                                                   █xx\n"
            "xx█                        Ok                         █xx\n"
            "xx█                                                   █xx\n"
            "xx█▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄█xx\n"
            "xxxaxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxbx\n"
            "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n");
  // Decimal 116 is 0x74, for the frame, and 112 is 0x70, for the blank inside.
  EXPECT_EQ(AttrAt(9, 15), 116);
  EXPECT_EQ(AttrAt(12, 30), 112);
  // The shadow: row 18 from column 16 to 68, column 68 from row 10 to 17; characters stay.
  EXPECT_EQ(Screen().At(18, 16), (Cell{'a', 0x08}));
  // The expected shadow values fit one pattern: each half of the attribute loses 8 if it is 8 or
  // more and otherwise drops to 0, so 0xCE gives 0x46 and 0x1F gives 0x07. The exception is 0x74,
  // which would turn black on black and becomes 0x08 instead. Here 0x70 was black text already and
  // ends as 0x00.
  EXPECT_EQ(Screen().At(18, 68), (Cell{'b', 0x00}));
  EXPECT_EQ(Screen().At(10, 68), (Cell{'c', 0x46}));
  EXPECT_EQ(Screen().At(17, 68), (Cell{'x', 0x07}));
  // One column left of where the shadow starts. Together with the next check, one row above the
  // start of the shadow column, it pins down the offset at both ends.
  EXPECT_EQ(Screen().At(18, 15), (Cell{'x', 0x1F}));  // not in the shadow
  EXPECT_EQ(Screen().At(9, 68), (Cell{'x', 0x1F}));
  // The Ok button has the focus: "  Ok  " in 71 with its O in 79.
  EXPECT_EQ(AttrAt(15, 38), 71);
  EXPECT_EQ(AttrAt(15, 40), 79);
  windows_.CloseScreen(*message);
  EXPECT_EQ(Screen().Save(Rect{1, 1, 25, 80}), before);
}

// Stands outside the fixture because the colour mode is passed when the headless windows are
// constructed.
TEST(ScreensMonochrome, NoShadow) {
  test::HeadlessWindows headless(ColourMode::kMonochrome);
  std::unique_ptr<Console>& console = headless.console;
  WindowSystem& windows = headless.windows;
  console->Screen().Fill(Rect{1, 1, 25, 80}, Cell{'x', 0x1F});
  HeldScreen message(windows, MessageWindow());
  windows.OpenScreen(*message);
  // Both cells would be shadowed in colour, one below the window and one to its right. Here they
  // must keep the attribute they were filled with.
  EXPECT_EQ(console->Screen().At(18, 20), (Cell{'x', 0x1F}));
  EXPECT_EQ(console->Screen().At(12, 68), (Cell{'x', 0x1F}));
}

TEST_F(Screens, MenuButtonsFacesAndHotKeyColours) {
  HeldScreen menu(windows_, MenuScreen());
  windows_.OpenScreen(*menu);
  EXPECT_EQ(test::WindowText(Screen(), Rect{1, 1, 25, 80}),
            "██████████████████████████████THE KELVORN PROGRAM███████████████████████████████\n"
            "█                                                                              █\n"
            "█                                                                              █\n"
            "█                        Wyrnwood Flow Instruments Ltd                         █\n"
            "█                                                                              █\n"
            "█                            Sampleford, Examplia                              █\n"
            "█                          Phone ... (000) 555-0100                            █\n"
            "█                          FAX ..... (000) 555-0199                            █\n"
            "█                                                                              █\n"
            "█                                                                              █\n"
            "█                              Run Program                                     █\n"
            "█                                                                              █\n"
            "█                                                                              █\n"
            "█                              Purge Files                                     █\n"
            "█                                                                              █\n"
            "█                                                                              █\n"
            "█                              Help                                            █\n"
            "█                                                                              █\n"
            "█                                                                              █\n"
            "█                                    Exit                                      █\n"
            "█                                                                              █\n"
            "█                                                                              █\n"
            "█            Hold down alternate key and press highlighted letter.             █\n"
            "█                                                                              █\n"
            "█▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄█\n");
  // The title starts at column 31 in its own colour, and column 30 is the last frame cell before
  // it.
  EXPECT_EQ(AttrAt(1, 31), 2);
  EXPECT_EQ(AttrAt(1, 30), 113);
  // The Exit face is eight columns wide, 36 to 43, with two blanks before the E, so its x falls on
  // column 39. Column 44 is the first cell past the face.
  EXPECT_EQ(AttrAt(20, 36), 17);
  EXPECT_EQ(AttrAt(20, 39), 19);  // x, the hot key
  EXPECT_EQ(AttrAt(20, 44), 1);   // the window after the face
  // Field 1 has the focus from the start.
  EXPECT_EQ(AttrAt(11, 31), 18);
  // The focused button uses 18 for its face and 20 for its hot key, where an unfocused one such as
  // Exit uses 17 and 19.
  EXPECT_EQ(AttrAt(11, 32), 20);
}

// A hot key presses its button wherever the focus is, the button itself included. The loop
// therefore also covers field 4, where Exit already has the focus.
TEST_F(Screens, AltXEndsTheMenuFromEveryButton) {
  HeldScreen menu(windows_, MenuScreen());
  windows_.OpenScreen(*menu);
  for (int field = 1; field <= 4; ++field) {
    windows_.SelectField(field);
    Keys({AltLetter('x')});
    windows_.AcceptInput();
    EXPECT_EQ(windows_.CurrentField(), 4) << "from field " << field;
    // The key was scripted with a small x and is compared with a capital X, so AltLetter must give
    // one code for both cases.
    EXPECT_EQ(windows_.LastKey(), AltLetter('X'));
  }
  Keys({AltLetter('h')});
  windows_.AcceptInput();
  EXPECT_EQ(windows_.CurrentField(), 3);
}

// Each step starts from the focus the previous one left, so the order of the table matters. Tab,
// Down and Right go forward; Shift+Tab, Up, Left and Esc go back. Movement wraps at both ends, as
// Tab from 4 to 1 and Up from 1 to 4 show.
TEST_F(Screens, FocusFollowsTheKeyTable) {
  HeldScreen menu(windows_, MenuScreen());
  windows_.OpenScreen(*menu);
  struct Step {
    KeyCode key;
    int focus;
  } steps[] = {{key::kTab, 2},  {key::kTab, 3},  {key::kTab, 4},  {key::kTab, 1}, {key::kShiftTab, 4},
               {key::kDown, 1}, {key::kDown, 2}, {key::kUp, 1},   {key::kUp, 4},  {key::kEsc, 3},
               {key::kEsc, 2},  {key::kLeft, 1}, {key::kRight, 2}};
  for (const Step& step : steps) {
    console_->ScriptKeys({step.key});
    // The exception leaves the window system usable, with the screen open and the focus where the
    // key put it, which lets the next step continue from there.
    EXPECT_THROW(windows_.AcceptInput(), ScriptExhausted);  // the key did not end AcceptInput
    EXPECT_EQ(windows_.FocusedField(), step.focus) << "after key " << step.key;
  }
}

TEST_F(Screens, DisabledButtonIgnoresHotKeyAndFocus) {
  HeldScreen menu(windows_, MenuScreen());
  windows_.OpenScreen(*menu);
  // The two arguments are the first and last field of an inclusive range, so this disables field 2
  // alone.
  windows_.DisableFields(2, 2);
  EXPECT_EQ(AttrAt(14, 31), 39);
  EXPECT_EQ(AttrAt(14, 32), 39);  // the hot key in the disabled face colour
  // One AcceptInput call has to consume all three keys. If Alt+P still worked, the call would end
  // there with field 2. Instead Tab moves from 1 to 3 and Enter presses it.
  Keys({AltLetter('p'), key::kTab, key::kEnter});
  windows_.AcceptInput();
  EXPECT_EQ(windows_.CurrentField(), 3);  // Alt+P ignored, Tab skipped field 2
  windows_.EnableFields(2, 2);
  Keys({AltLetter('p')});
  windows_.AcceptInput();
  EXPECT_EQ(windows_.CurrentField(), 2);
}

// Each screen gets a block of its own so that its HeldScreen is gone before the next one opens.
// For the logo, the check right after the block shows that text mode has returned by then.
TEST_F(Screens, DialogStyleAndButtonsOfOtherScreens) {
  {
    HeldScreen logo(windows_, LogoScreen());
    windows_.OpenScreen(*logo);
    EXPECT_FALSE(console_->InTextMode());
    Keys({key::kEnter});
    windows_.AcceptInput();
    // Field 1 is the logo image, which does not take the focus, so Enter reaches the button
    // without any SelectField call.
    EXPECT_EQ(windows_.CurrentField(), 2);
  }
  EXPECT_TRUE(console_->InTextMode());
  {
    HeldScreen message(windows_, MessageWindow());
    windows_.OpenScreen(*message);
    // In this window Esc completes the Ok button, unlike in the menu, where the same key merely
    // moves the focus back.
    Keys({key::kEsc});
    windows_.AcceptInput();
    EXPECT_EQ(windows_.LastKey(), key::kEsc);
    EXPECT_EQ(windows_.CurrentField(), 4);
    Keys({AltLetter('o')});
    windows_.AcceptInput();
    EXPECT_EQ(windows_.CurrentField(), 4);
  }
  {
    HeldScreen viewer(windows_, ViewerScreen());
    windows_.OpenScreen(*viewer);
    windows_.SelectField(4);
    Keys({key::kEsc});
    windows_.AcceptInput();
    EXPECT_EQ(windows_.CurrentField(), 6);  // Esc is Exit's additional key
  }
}

class ListOf : public ListSource {
 public:
  explicit ListOf(int n) : n_(static_cast<std::size_t>(n)) {}
  std::size_t Count() const override { return n_; }
  // The returned view points into text_, which the next call overwrites. A caller must finish with
  // one entry before asking for another.
  std::string_view Entry(std::size_t n) const override {
    text_ = "line " + std::to_string(n) + std::string(300, '.');
    // Index 254 is column 255. The mark lets a test tell exactly how far sideways the list can
    // scroll; the text itself runs on past it.
    text_[254] = '|';
    return text_;
  }

 private:
  std::size_t n_;
  mutable std::string text_;
};

TEST_F(Screens, ViewerStretchesToFiftyRows) {
  console_->SetTextRows(50);
  ListOf lines(100);
  // The sizes match what the fields show: four characters for a name such as LPT1, and 80 for a
  // status line across the whole row.
  std::string device(4, ' '), status(80, ' ');
  HeldScreen back(windows_, ViewerBackScreen());
  HeldScreen viewer(windows_, ViewerScreen());
  // Pointers are bound in field order: list, printer choice, status line. The variables are
  // declared before the HeldScreen, so they are destroyed after it and outlive the screen that
  // uses them.
  windows_.BindVariables(*viewer, {&lines, &device, &status});
  windows_.OpenScreen(*back);
  EXPECT_EQ(windows_.WindowRows(), 50);
  windows_.OpenScreen(*viewer);
  EXPECT_EQ(windows_.WindowRows(), 50);
  // In 50 rows everything below the list moves down by 25: the buttons from row 24 to 49 and the
  // horizontal bar from 22 to 47. The list takes up the gain, with 46 text rows instead of 21.
  EXPECT_EQ(windows_.FieldRow(4), 49);
  EXPECT_EQ(windows_.FieldRow(3), 48);
  EXPECT_EQ(Text(49, 4, 12), " 25/50 Mode ");
  EXPECT_EQ(Text(46, 1, 7), "line 46");
  EXPECT_EQ(Screen().At(47, 1).ch, 0x11);   // the horizontal bar on row 47
  EXPECT_EQ(Screen().At(46, 80).ch, 0x1F);  // the vertical bar ends on row 46
  EXPECT_EQ(Screen().At(1, 80).ch, 0x1E);
  windows_.CloseScreen(*viewer);
  windows_.CloseScreen(*back);
  // The mode changes while both screens are closed. Reopening the same two held screens must lay
  // them out again for 25 rows, not keep the stretched positions.
  console_->SetTextRows(25);
  windows_.OpenScreen(*back);
  windows_.OpenScreen(*viewer);
  EXPECT_EQ(windows_.FieldRow(4), 24);
  EXPECT_EQ(Screen().At(22, 1).ch, 0x11);
}

TEST_F(Screens, ListKeysMoveTheBarAndComplete) {
  ListOf lines(100);
  std::string device(4, ' '), status(80, ' ');
  HeldScreen viewer(windows_, ViewerScreen());
  windows_.BindVariables(*viewer, {&lines, &device, &status});
  windows_.OpenScreen(*viewer);
  EXPECT_EQ(AttrAt(1, 1), 22);  // the bar on line 1
  EXPECT_EQ(AttrAt(2, 1), 21);
  struct Case {
    KeyCode key;
    std::string first_row;  // the text on row 1
    int bar_row;
  } cases[] = {
      {key::kDown, "line 1.", 2},
      {key::kPageDown, "line 22", 2},
      {key::kCtrlEnd, "line 80", 21},
      {key::kUp, "line 80", 20},
      {key::kCtrlHome, "line 1.", 1},
      {key::kRight, "ine 1..", 1},
      {key::kEnd, std::string(79, '.').substr(0, 7), 1},
      {key::kHome, "line 1.", 1},
  };
  for (const Case& c : cases) {
    Keys({c.key});
    windows_.AcceptInput();
    EXPECT_EQ(windows_.CurrentField(), 1) << c.key;
    EXPECT_EQ(Text(1, 1, 7), c.first_row) << c.key;
    EXPECT_EQ(AttrAt(c.bar_row, 1), 22) << c.key;
  }
  // Sideways to the end: column 255 of the line shows in the last text column.
  Keys({key::kEnd});
  windows_.AcceptInput();
  // With 79 text columns, ending at column 255 means the view starts at column 177. The entries
  // are longer than that, so this also shows that End stops at column 255 and not at the end of
  // the text.
  EXPECT_EQ(Screen().At(1, 79).ch, '|');
}

TEST_F(Screens, OptionGroupMarksAndChoice) {
  ListOf lines(3);
  std::string device(4, ' '), status = Fixed("Viewing: readme.txt", 80);
  HeldScreen viewer(windows_, ViewerScreen());
  windows_.BindVariables(*viewer, {&lines, &device, &status});
  windows_.OpenScreen(*viewer);
  // The two fields share row 23. The prompt starts at column 7, so "Viewin" remains from the
  // status text, and the dot before the first radio is the one in "readme.txt", at column 16. With
  // a blank device no radio is marked.
  windows_.DisableFields(3, 3);
  windows_.EnableFields(2, 2);
  // The prompt and the radios drawn over the status line, which shows in the gaps.
  EXPECT_EQ(test::WindowText(Screen(), Rect{23, 1, 1, 80}),
            "ViewinPrint to:.( ) LPT1  ( ) LPT2  ( ) LPT3  ( ) LPT4  ( ) COM1  ( ) COM2      \n");
  windows_.SelectField(2);
  // Right moves from LPT1 to LPT2 and Enter completes the group. The choice is then found in the
  // bound string, and the mark is drawn in its radio.
  Keys({key::kRight, key::kEnter});
  windows_.AcceptInput();
  EXPECT_EQ(windows_.CurrentField(), 2);
  EXPECT_EQ(device, "LPT2");
  EXPECT_EQ(test::WindowText(Screen(), Rect{23, 1, 1, 80}),
            "ViewinPrint to:.( ) LPT1  (♦) LPT2  ( ) LPT3  ( ) LPT4  ( ) COM1  ( ) COM2      \n");
  // Esc in the choice completes the group with Esc as the last key.
  windows_.SelectField(2);
  Keys({key::kEsc});
  windows_.AcceptInput();
  EXPECT_EQ(windows_.CurrentField(), 2);
  EXPECT_EQ(windows_.LastKey(), key::kEsc);
}

TEST_F(Screens, MouseClicksPressChooseAndMoveTheBar) {
  ListOf lines(50);
  std::string device(4, ' '), status(80, ' ');
  HeldScreen viewer(windows_, ViewerScreen());
  windows_.BindVariables(*viewer, {&lines, &device, &status});
  windows_.OpenScreen(*viewer);
  console_->Script(MouseEvent{MouseAction::kPress, MouseButton::kLeft, 5, 10});
  windows_.AcceptInput();
  EXPECT_EQ(windows_.CurrentField(), 1);
  EXPECT_EQ(AttrAt(5, 1), 22);
  // One wheel notch moves the bar three lines, from row 5 to row 8, and completes the list just as
  // a click on a line does.
  console_->Script(MouseEvent{MouseAction::kWheelDown, MouseButton::kNone, 5, 10});
  windows_.AcceptInput();
  EXPECT_EQ(AttrAt(8, 1), 22);
  windows_.DisableFields(3, 3);
  windows_.EnableFields(2, 2);
  // The radios start at column 17 and repeat every ten columns, so COM1, the fifth, covers its
  // brackets at columns 57 to 59. This click lands on the closing one.
  console_->Script(MouseEvent{MouseAction::kPress, MouseButton::kLeft, 23, 59});
  windows_.AcceptInput();
  EXPECT_EQ(windows_.CurrentField(), 2);
  EXPECT_EQ(device, "COM1");
  console_->Script(MouseEvent{MouseAction::kPress, MouseButton::kLeft, 24, 40});
  windows_.AcceptInput();
  EXPECT_EQ(windows_.CurrentField(), 5);
  // Plain movement updates the mouse position but completes no field, so the call runs on to the
  // end of the script.
  console_->Script(MouseEvent{MouseAction::kMotion, MouseButton::kNone, 3, 3});
  EXPECT_THROW(windows_.AcceptInput(), ScriptExhausted);
  EXPECT_EQ(console_->MouseRow(), 3);
}

TEST_F(Screens, ColourTableAppliesToEveryColourNumber) {
  // The table is indexed by colour number, and the screens store numbers, not attributes. With the
  // default table these three cells' colours read back as their own numbers, 1, 17 and 113, so
  // changed entries are needed to show that the lookup happens.
  colours_[1] = 0x70;
  colours_[17] = 0x17;
  colours_[113] = 0x44;
  HeldScreen menu(windows_, MenuScreen());
  windows_.OpenScreen(*menu);
  EXPECT_EQ(AttrAt(5, 5), 0x70);
  EXPECT_EQ(AttrAt(20, 36), 0x17);
  EXPECT_EQ(AttrAt(25, 1), 0x44);
}

TEST_F(Screens, OpeningEffectGrowsAFrameAtATime) {
  // Frames are counted as a difference, so anything presented before the menu opens does not
  // matter.
  int before = console_->FramesPresented();
  HeldScreen menu(windows_, MenuScreen());
  windows_.OpenScreen(*menu);
  // 80 columns at two a side per step: 20 steps.
  EXPECT_EQ(console_->FramesPresented() - before, 20);
  EXPECT_EQ(Text(1, 31, 19), "THE KELVORN PROGRAM");
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

// Two buttons with the same hot-key letter: the search starts after the focused field.
TEST(HotKeySearch, StartsAfterTheFocusedFieldAndWraps) {
  // Fields 1 and 3 answer to S and field 2 to O, which makes the starting point and the direction
  // of the search visible.
  ScreenDef def;
  def.dialog_style = true;
  for (int i = 0; i < 3; ++i) {
    FieldDef b;
    b.row = 2 + i;
    b.column = 2;
    b.text = i == 1 ? "&Other" : "&Same";
    b.colours = FiveColours{7, 0x70, 8, 15, 0x7F};
    def.elements.push_back(b);
  }
  test::HeadlessWindows headless;
  std::unique_ptr<Console>& console = headless.console;
  WindowSystem& windows = headless.windows;
  HeldScreen screen(windows, def);
  windows.OpenScreen(*screen);
  // From 1 the search passes field 2 and finds 3; from 3 it wraps round to 1. A search that began
  // at the focused field itself would press 1 and 3 instead, and one that began at the top would
  // always press 1.
  struct Case {
    int focus, pressed;
  } cases[] = {{1, 3}, {2, 3}, {3, 1}};
  for (const Case& c : cases) {
    windows.SelectField(c.focus);
    console->ScriptKeys({AltLetter('s')});
    windows.AcceptInput();
    EXPECT_EQ(windows.CurrentField(), c.pressed) << "focus on " << c.focus;
  }
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

TEST_F(Screens, ScrollBarShadePagesTowardsTheMarkersSide) {
  ListOf lines(100);
  std::string device(4, ' '), status(80, ' ');
  HeldScreen viewer(windows_, ViewerScreen());
  windows_.BindVariables(*viewer, {&lines, &device, &status});
  windows_.OpenScreen(*viewer);
  // The text area is rows 1-21 by columns 1-79; the bars are column 80 and row 22.
  auto click = [&](int row, int column) {
    console_->Script(MouseEvent{MouseAction::kPress, MouseButton::kLeft, row, column});
    windows_.AcceptInput();
  };
  // Looks for the marker character between the arrows at the ends of the bar and returns 0, which
  // is no row of the bar, if there is none.
  auto marker_row = [&] {
    for (int r = 2; r <= 20; ++r) {
      if (Screen().At(r, 80).ch == 0xDB) return r;
    }
    return 0;
  };
  auto marker_column = [&] {
    for (int c = 2; c <= 78; ++c) {
      if (Screen().At(22, c).ch == 0xDB) return c;
    }
    return 0;
  };
  Keys({key::kCtrlEnd});
  windows_.AcceptInput();
  ASSERT_EQ(marker_row(), 20);
  // A page is the 21 text rows: 80 - 21 = 59, 59 - 21 = 38, and 38 + 21 = 59 again. Each click
  // depends on where the one before left the marker. Row 15 lies in the lower half of the bar and
  // still pages up, so the side of the marker decides, not the half of the bar.
  struct Case {
    int row, column;
    std::string first_row;  // the text on row 1 after the click
  } vertical[] = {
      {15, 80, "line 59"},  // above the marker, low in the bar: a page up
      {3, 80, "line 38"},   // above the marker, now at row 16: another page up
      {19, 80, "line 59"},  // below the marker, now at row 12, high in the bar: a page down
  };
  for (const Case& c : vertical) {
    click(c.row, c.column);
    EXPECT_EQ(windows_.CurrentField(), 1);
    EXPECT_EQ(Text(1, 1, 7), c.first_row) << "row " << c.row;
  }
  // Clicking the marker itself moves nothing.
  const int at = marker_row();
  click(at, 80);
  EXPECT_EQ(Text(1, 1, 7), "line 59");
  // Sideways: right of the marker (at the left end) pages right, even in the bar's left half;
  // then left of it pages back.
  ASSERT_EQ(marker_column(), 2);
  click(22, 10);
  EXPECT_EQ(Text(1, 1, 7), std::string(7, '.'));
  // A sideways page is the 79 text columns, so column 80 of the line, index 79, comes first.
  EXPECT_EQ(Screen().At(1, 1).ch, lines.Entry(59)[79]);
  const int moved = marker_column();
  // Makes sure the marker has passed column 10, so the next click, one column to its left, still
  // falls inside the bar.
  ASSERT_GT(moved, 10);
  click(22, moved - 1);
  EXPECT_EQ(Text(1, 1, 7), "line 59");
  click(22, 78 - 1);  // right of the marker, near the right end
  click(22, 3);       // left of it, near the left end
  EXPECT_EQ(Text(1, 1, 7), "line 59");
}

TEST_F(Screens, EveryOpeningStartsWithAllFieldsEnabled) {
  ListOf lines(3);
  std::string device(4, ' '), status = Fixed("Viewing: readme.txt", 80);
  HeldScreen viewer(windows_, ViewerScreen());
  windows_.BindVariables(*viewer, {&lines, &device, &status});
  windows_.OpenScreen(*viewer);
  // Covers the status line and all three buttons, so both a colour and a hot key can show
  // afterwards whether the disabling outlived the close.
  windows_.DisableFields(3, 6);
  EXPECT_EQ(AttrAt(23, 1), 38);
  windows_.CloseScreen(*viewer);
  windows_.OpenScreen(*viewer);
  EXPECT_EQ(AttrAt(23, 1), 8);  // the status line in its normal colour
  // A disabled button ignores its hot key, so completing with field 6 proves that Exit was enabled
  // again.
  Keys({AltLetter('x')});
  windows_.AcceptInput();
  EXPECT_EQ(windows_.CurrentField(), 6);
}

TEST_F(Screens, AClickThatCompletesSetsTheLastKey) {
  ListOf lines(30);
  std::string device(4, ' '), status(80, ' ');
  HeldScreen viewer(windows_, ViewerScreen());
  windows_.BindVariables(*viewer, {&lines, &device, &status});
  windows_.OpenScreen(*viewer);
  windows_.DisableFields(3, 3);
  windows_.EnableFields(2, 2);
  // Pressing a button or choosing a radio by mouse reports Enter, as if done from the keyboard. A
  // click on a list line reports no key, so a caller can tell it from Enter.
  struct Case {
    int row, column;
    int field;
    KeyCode last_key;
  } cases[] = {
      {24, 40, 5, key::kEnter},  // Print pressed
      {23, 18, 2, key::kEnter},  // LPT1 chosen
      {4, 10, 1, key::kNone},    // a line of the list
      {24, 72, 6, key::kEnter},  // Exit pressed
  };
  for (const Case& c : cases) {
    // The key before the click was Esc (the choice left, say).
    windows_.SelectField(2);
    // Leaves Esc as the last key before every click. A click that failed to set the key would then
    // still report Esc and be caught in all four cases.
    Keys({key::kEsc});
    windows_.AcceptInput();
    ASSERT_EQ(windows_.LastKey(), key::kEsc);
    console_->Script(MouseEvent{MouseAction::kPress, MouseButton::kLeft, c.row, c.column});
    windows_.AcceptInput();
    EXPECT_EQ(windows_.CurrentField(), c.field) << c.row << "," << c.column;
    EXPECT_EQ(windows_.LastKey(), c.last_key) << c.row << "," << c.column;
  }
  // The second case chose LPT1, and the later rounds left the choice with Esc, so this also shows
  // that Esc keeps the earlier device.
  EXPECT_EQ(device, "LPT1");
}

}  // namespace
}  // namespace kv
