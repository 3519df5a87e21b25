// The maintainer's guide's worked example, "Adding a screen": the guide shows
// the three pieces of code below, and the last test checks that it shows
// them as they are here.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shell/screens/screen_parts.h"
#include "shell/screens/window_system.h"
#include "shell/shell_state.h"
#include "tests/unit/shell/screens/window_text.h"

namespace kv {
namespace {

// Positions count from 1 within the window. The Yes button starts at column 10 with two blanks, so
// its Y shows in column 12; the & and the | do not show, and the & makes Alt+Y choose the button.
// Fields are numbered in the order the buttons are added, which ConfirmField repeats: swapping the
// buttons without changing it would swap the answers.
ScreenDef MakeConfirmWindow() {
  ScreenDef d{.name = "ConfirmWindow",
              .rows = 7,
              .columns = 40,
              .window_colour = 112,
              .shadow = true,
              .dialog_style = true};  // Esc completes the focused field
  d.elements.push_back(TextElement{1, 1, KeepText(d, std::string(40, '\xDB')), 116});
  AddFrameSidesAndBottom(d, '\xDB', '\xDB', '\xDC', '\xDB', 116);
  constexpr FiveColours kOkColours{23, 71, 24, 31, 79};  // those of the message window's Ok
  d.elements.insert(d.elements.end(),
                    {TextElement{3, 8, "End THE KELVORN PROGRAM?", kNoColour},
                     MakeButton(5, 10, "  &Yes  |", kOkColours), MakeButton(5, 24, "  &No  |", kOkColours)});
  return d;
}

const ScreenDef& ConfirmWindow() {
  static const ScreenDef def = MakeConfirmWindow();
  return def;
}

struct ConfirmField {
  enum : int { kYes = 1, kNo = 2 };
};

// The screen has to be open and its fields displayed before input is accepted. The result is
// worked out while the window is still held, since the return value is computed before the local
// object is destroyed.
bool ConfirmExit(ShellState& shell) {
  WindowSystem& w = shell.windows;
  HeldScreen confirm(w, ConfirmWindow());
  w.OpenScreen(*confirm);
  w.DisplayFields(WindowSystem::kAllFields, WindowSystem::kAllFields);
  w.AcceptInput();
  return w.CurrentField() == ConfirmField::kYes;  // the held screen closes as we leave
}

// The focus starts on Yes, so Tab and Enter choose No, while Esc completes the focused Yes and
// confirms the exit. The keys are queued first because ConfirmExit reads them before it returns.
// Saving all 25 rows of 80 columns also catches a shadow left outside the window.
TEST(ConfirmExit, YesNoAndEsc) {
  struct Case {
    std::vector<KeyCode> keys;
    bool yes;
  };
  const Case cases[] = {{{AltLetter('y')}, true},
                        {{AltLetter('n')}, false},
                        {{key::kTab, key::kEnter}, false},
                        {{key::kEsc}, true}};
  for (const Case& c : cases) {
    std::unique_ptr<Console> console = Console::Headless();
    ShellState shell(*console);
    shell.windows.SetPaced(false);
    const std::vector<Cell> before = console->Screen().Save(Rect{1, 1, 25, 80});
    for (KeyCode k : c.keys) console->Script(KeyEvent{k});
    EXPECT_EQ(ConfirmExit(shell), c.yes);
    EXPECT_EQ(console->Screen().Save(Rect{1, 1, 25, 80}), before);  // all put back
  }
}

// With no key queued, the wait for input throws. The text is taken from the copy of the screen
// kept at that moment, because the window is closed again as the exception leaves ConfirmExit.
TEST(ConfirmExit, TheWindowWhileItWaits) {
  std::unique_ptr<Console> console = Console::Headless();
  ShellState shell(*console);
  shell.windows.SetPaced(false);
  EXPECT_THROW(ConfirmExit(shell), ScriptExhausted);
  // The window is centred: (25 - 7) / 2 leaves 9 rows above it and (80 - 40) / 2 leaves 20 columns
  // to its left, hence row 10 and column 21.
  EXPECT_EQ(test::WindowText(console->ScreenWhenExhausted(), Rect{10, 21, 7, 40}),
            "████████████████████████████████████████\n"
            "█                                      █\n"
            "█      End THE KELVORN PROGRAM?        █\n"
            "█                                      █\n"
            "█          Yes           No            █\n"
            "█                                      █\n"
            "█▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄█\n");
}

// The guide's code blocks of its worked example, without the list's indentation.
std::vector<std::string> GuideExampleCode() {
  // A guide that cannot be opened yields no lines, and the count of blocks then fails in the test
  // below.
  std::ifstream in(std::string(KELVORN_SOURCE_ROOT) + "/docs/maintainers-guide.md");
  std::vector<std::string> blocks;
  bool in_section = false, in_block = false;
  std::size_t indent = 0;
  for (std::string line; std::getline(in, line);) {
    // The blank after ## matters: a ### heading does not match, so subsections stay part of the
    // section.
    if (line.starts_with("## ")) in_section = line.starts_with("## Adding a screen");
    if (!in_section) continue;
    const std::size_t first = line.find_first_not_of(' ');
    const std::string_view text = first == std::string::npos ? "" : std::string_view(line).substr(first);
    if (!in_block && text == "```cpp") {
      in_block = true;
      indent = first;
      blocks.emplace_back();
    } else if (in_block && text == "```") {
      in_block = false;
    } else if (in_block) {
      // Takes off the indentation of the opening fence and keeps the rest: under a fence indented
      // by 3, a line indented by 5 keeps 2. A line no longer than the indent becomes an empty one,
      // to match the source.
      blocks.back() += (line.size() > indent ? line.substr(indent) : "") + "\n";
    }
  }
  return blocks;
}

// Each block must occur in this source file character for character, comments and line breaks
// included. A change to the example code therefore has to be made in the guide as well.
TEST(ConfirmExit, TheGuideShowsThisCode) {
  std::ifstream in(std::string(KELVORN_SOURCE_ROOT) + "/tests/unit/shell/add_a_screen_test.cpp");
  std::stringstream source;
  source << in.rdbuf();
  const std::vector<std::string> blocks = GuideExampleCode();
  ASSERT_EQ(blocks.size(), 3u);  // the definition, the procedure, the test
  for (const std::string& block : blocks)
    EXPECT_NE(source.str().find(block), std::string::npos) << "the guide shows code not here:\n" << block;
}

}  // namespace
}  // namespace kv
