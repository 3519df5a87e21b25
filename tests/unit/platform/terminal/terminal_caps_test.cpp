/*
 * Checks how a terminal's abilities are worked out from three inputs: what terminfo says of its
 * type, the environment, and the answers the terminal has sent. ReadTerminfo supplies the facts,
 * or nothing for an unlisted type; NoteAnswer gathers replies into TerminalAnswers; DecideCaps
 * joins both with a fake environment into the TerminalCaps that the tests compare. Without facts
 * DecideCaps falls back on a guess from the type's name, so the guess and the database have
 * separate tables. The tests that call ReadTerminfo use the machine's own terminal database and
 * need its entries installed.
 */
#include "platform/terminal/terminal_caps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/fake_environment.h"

namespace kv {
namespace {

[[maybe_unused]] void PrintTo(ColourMode mode, std::ostream* os) {
  // The mode's integer value is the index, so the strings must stay in the enumerators' order, and
  // a value above 3 would read past the array.
  const char* names[] = {"truecolour", "256", "16", "monochrome"};
  *os << names[static_cast<int>(mode)];
}

using test::FakeEnvironment;

// A null pointer leaves the variable out of the environment altogether, while "" puts it there
// with an empty value. The tables need both, because an empty value has to act as an unset one.
constexpr const char* kUnset = nullptr;

// The rows fill this by position: five variables, then what is expected. The five flags at the end
// are all bool, so two of them in the wrong order still compile and only show as a failed or
// wrongly passing row.
struct Case {
  const char* term;
  const char* colorterm;
  const char* no_color;
  const char* tmux;
  const char* sty;
  ColourMode mode;
  bool addressable, repeat, erase, scroll_region, scroll_up_down;
};

constexpr ColourMode kTrue = ColourMode::kTrueColour, k256 = ColourMode::k256, k16 = ColourMode::k16,
                     kMono = ColourMode::kMonochrome;
// Has the shape tmux gives TMUX: socket path, server process id and session number, parted by
// commas.
constexpr const char* kTmux = "/tmp/tmux-1000/default,4242,0";
// Has the shape screen gives STY: process id, terminal and host, parted by dots.
constexpr const char* kSty = "4242.pts-0.host";
// The terminal answered the probe as one that repeats: the tables say what is
// used once repeat is proved.
const TerminalAnswers kRepeatsAnswer{.attributes_answered = true, .probe_row = 2, .probe_column = 5};

// The built-in guess for a TERM that terminfo lacks.
// TERM, COLORTERM, NO_COLOR, TMUX, STY -> mode, addressable, repeat, erase, scroll region, SU/SD.
const Case kGuessedCases[] = {
    {"xterm-256color", "truecolor", kUnset, kUnset, kUnset, kTrue, true, true, true, true, true},
    {"xterm-256color", "24bit", kUnset, kUnset, kUnset, kTrue, true, true, true, true, true},
    {"xterm-256color", kUnset, kUnset, kUnset, kUnset, k256, true, true, true, true, true},
    {"xterm-256color", "yes", kUnset, kUnset, kUnset, k256, true, true, true, true, true},
    {"xterm-256color", "", "", "", "", k256, true, true, true, true, true},  // empty values count as unset
    {"xterm-256color", kUnset, kUnset, kTmux, kUnset, k256, true, false, true, true, true},
    {"xterm-256color", kUnset, kUnset, kUnset, kSty, k256, true, false, true, true, true},
    {"xterm-256color", "truecolor", "1", kUnset, kUnset, kMono, true, true, true, true, true},
    {"xterm", kUnset, kUnset, kUnset, kUnset, k16, true, true, true, true, true},
    {"xterm-direct", kUnset, kUnset, kUnset, kUnset, kTrue, true, true, true, true, true},
    {"xterm-mono", kUnset, kUnset, kUnset, kUnset, kMono, true, true, true, true, true},
    {"screen-256color", kUnset, kUnset, kUnset, kSty, k256, true, false, true, true, false},
    {"screen-256color", kUnset, kUnset, kTmux, kUnset, k256, true, false, true, true, true},
    {"screen-256color", "truecolor", kUnset, kTmux, kUnset, kTrue, true, false, true, true, true},  // tmux
    {"screen", "truecolor", kUnset, kUnset, kSty, k16, true, false, true, true,
     false},  // screen shows no 24-bit
    {"tmux-256color", kUnset, kUnset, kTmux, kUnset, k256, true, false, true, true, true},
    {"tmux-256color", "truecolor", kUnset, kTmux, kUnset, kTrue, true, false, true, true, true},
    {"linux", kUnset, kUnset, kUnset, kUnset, k16, true, false, true, true, false},
    {"linux", kUnset, "1", kUnset, kUnset, kMono, true, false, true, true, false},
    {"rxvt-unicode-256color", kUnset, kUnset, kUnset, kUnset, k256, true, false, true, true, false},
    {"vte-256color", kUnset, kUnset, kUnset, kUnset, k256, true, false, true, true, false},
    {"vt100", kUnset, kUnset, kUnset, kUnset, kMono, true, false, false, true, false},
    {"vt102", "truecolor", kUnset, kUnset, kUnset, kMono, true, false, false, true, false},
    {"vt220", kUnset, kUnset, kUnset, kUnset, kMono, true, false, true, true, false},
    {"vt52", kUnset, kUnset, kUnset, kUnset, kMono, true, false, false, false, false},
    {"ansi-m", kUnset, kUnset, kUnset, kUnset, kMono, true, false, true, true, false},
    // Nothing is known of a terminal that cannot address the cursor (the program refuses it).
    {"dumb", kUnset, kUnset, kUnset, kUnset, kMono, false, false, false, false, false},
    {"dumb-emacs-ansi", kUnset, kUnset, kUnset, kUnset, kMono, false, false, false, false, false},
    {"unknown", kUnset, kUnset, kUnset, kUnset, kMono, false, false, false, false, false},
    {"", kUnset, kUnset, kUnset, kUnset, kMono, false, false, false, false, false},
    {kUnset, kUnset, kUnset, kUnset, kUnset, kMono, false, false, false, false, false},
};

TEST(DecideCaps, GuessedForTypesTerminfoLacks) {
  for (const Case& c : kGuessedCases) {
    // Built anew for each row, so a variable set by one row cannot leak into the next.
    std::map<std::string, std::string> vars;
    // The test is on the pointer, not the text: "" is stored as an empty value, and null is
    // skipped because a std::string must not be made from it.
    if (c.term) vars["TERM"] = c.term;
    if (c.colorterm) vars["COLORTERM"] = c.colorterm;
    if (c.no_color) vars["NO_COLOR"] = c.no_color;
    if (c.tmux) vars["TMUX"] = c.tmux;
    if (c.sty) vars["STY"] = c.sty;
    // Names the row in each failure, since one test runs the whole table. Null is replaced by a
    // word before it is appended, and the brackets are needed because + binds tighter than ?:.
    const std::string what = std::string("TERM=") + (c.term ? c.term : "(unset)") +
                             " COLORTERM=" + (c.colorterm ? c.colorterm : "(unset)") +
                             " NO_COLOR=" + (c.no_color ? c.no_color : "(unset)") +
                             (c.tmux ? " in tmux" : "") + (c.sty ? " in screen" : "");
    // Passing nullopt forces the guess even for types this machine's terminfo does have, so the
    // results do not depend on what is installed. The answers claim a proved repeat, so a false in
    // that column comes from the type or the multiplexer: xterm-256color repeats on its own, but
    // not with TMUX or STY set.
    const TerminalCaps caps = DecideCaps(std::nullopt, FakeEnvironment(vars), kRepeatsAnswer);
    EXPECT_EQ(caps.renderer.mode, c.mode) << what;
    // Monochrome() has to agree with the mode. With NO_COLOR=1, xterm-256color is expected to be
    // monochrome although COLORTERM says truecolor.
    EXPECT_EQ(caps.Monochrome(), c.mode == kMono) << what;
    EXPECT_EQ(caps.addressable, c.addressable) << what;
    EXPECT_EQ(caps.renderer.repeat, c.repeat) << what;
    EXPECT_EQ(caps.renderer.erase_characters, c.erase) << what;
    EXPECT_EQ(caps.renderer.scroll_region, c.scroll_region) << what;
    // The type alone does not settle this one: screen-256color with STY set is expected to lack
    // it, and the same type with TMUX set to have it.
    EXPECT_EQ(caps.renderer.scroll_up_down, c.scroll_up_down) << what;
  }
}

// Unlike Case, the type is never null here, as it goes straight into a std::string and to
// ReadTerminfo. The flags also differ in order: bce stands between addressable and repeat.
struct TerminfoCase {
  const char* term;
  const char* colorterm;
  const char* sty;
  ColourMode mode;
  bool addressable, bce, repeat, erase, scroll_region, scroll_up_down;
};

// The entries of the terminal database, as every Debian system has them.
// TERM, COLORTERM, STY -> mode, addressable, bce, repeat, erase, scroll region, SU/SD.
const TerminfoCase kTerminfoCases[] = {
    {"xterm", kUnset, kUnset, k16, true, true, true, true, true, true},
    {"xterm", "truecolor", kUnset, kTrue, true, true, true, true, true, true},
    {"xterm-256color", kUnset, kUnset, k256, true, true, true, true, true, true},
    {"xterm-256color", "truecolor", kUnset, kTrue, true, true, true, true, true, true},
    {"xterm-256color", "truecolor", kSty, k256, true, false, false, true, true,
     true},  // TERM set by hand in screen
    {"screen", kUnset, kSty, k16, true, false, false, false, true, true},
    {"screen", "truecolor", kSty, k16, true, false, false, false, true, true},
    {"screen.xterm-256color", kUnset, kSty, k256, true, false, false, true, true, true},
    {"screen.xterm-256color", "truecolor", kSty, k256, true, false, false, true, true, true},
    {"screen.xterm-256color", "truecolor", kUnset, k256, true, false, false, true, true,
     true},  // STY lost (sudo)
    {"tmux-256color", kUnset, kUnset, k256, true, false, false, false, true, true},
    {"tmux-256color", "truecolor", kUnset, kTrue, true, false, false, false, true, true},
    {"linux", kUnset, kUnset, k16, true, true, false, true, true, false},
    {"linux", "truecolor", kUnset, kTrue, true, true, false, true, true, false},
    {"vt100", kUnset, kUnset, kMono, true, false, false, false, true, false},
    {"vt100", "truecolor", kUnset, kMono, true, false, false, false, true, false},
    {"dumb", kUnset, kUnset, kMono, false, false, false, false, false, false},
    {"dumb", "truecolor", kUnset, kMono, false, false, false, false, false, false},
};

TEST(DecideCaps, FromTerminfo) {
  for (const TerminfoCase& c : kTerminfoCases) {
    std::map<std::string, std::string> vars{{"TERM", c.term}};
    if (c.colorterm) vars["COLORTERM"] = c.colorterm;
    if (c.sty) vars["STY"] = c.sty;
    const std::string what = std::string("TERM=") + c.term +
                             " COLORTERM=" + (c.colorterm ? c.colorterm : "(unset)") +
                             (c.sty ? " in screen" : "");
    const std::optional<TerminalFacts> facts = ReadTerminfo(c.term);
    // A missing entry has to stop the test: with empty facts DecideCaps would guess instead, and
    // the row would be compared with the wrong source.
    ASSERT_TRUE(facts.has_value()) << what << ": no terminfo entry (ncurses-base)";
    const TerminalCaps caps = DecideCaps(facts, FakeEnvironment(vars), kRepeatsAnswer);
    // STY holds the colours down: xterm-256color with truecolor gives 24-bit colour alone but 256
    // inside screen. A type named screen.xterm-256color stays at 256 even when STY is gone.
    EXPECT_EQ(caps.renderer.mode, c.mode) << what;
    EXPECT_EQ(caps.addressable, c.addressable) << what;
    // The entry's word is not final: xterm-256color erases in the back colour by itself, but is
    // expected not to once STY is set.
    EXPECT_EQ(caps.renderer.back_colour_erase, c.bce) << what;
    // Proof by the probe is not enough alone: linux stays false here though the answers say the
    // terminal repeats.
    EXPECT_EQ(caps.renderer.repeat, c.repeat) << what;
    EXPECT_EQ(caps.renderer.erase_characters, c.erase) << what;
    EXPECT_EQ(caps.renderer.scroll_region, c.scroll_region) << what;
    EXPECT_EQ(caps.renderer.scroll_up_down, c.scroll_up_down) << what;
    // The environment's TERM is read the same way.
    EXPECT_EQ(CapsFromEnvironment(FakeEnvironment(vars)).renderer.mode, c.mode) << what;
  }
}

// The pen is had back from the saved cursor only where the type saves it with ESC 7.
TEST(DecideCaps, SavedCursorWhereTheTypeSavesItWithEscSeven) {
  struct SaveCase {
    const char* term;
    bool in_terminfo, decsc;
  } cases[] = {
      {"xterm-256color", true, true}, {"screen", true, true},         {"linux", true, true},
      {"vt100", true, true},          {"ansi", true, false},          {"dumb", true, false},
      {"xterm-kv-test", false, true}, {"vt52-kv-test", false, false}, {"ansi-kv-test", false, false},
  };
  for (const SaveCase& c : cases) {
    const std::optional<TerminalFacts> facts = ReadTerminfo(c.term);
    // Makes sure the row takes the path it is meant for. The names ending in -kv-test must be
    // absent from terminfo, so that their result comes from the guess.
    ASSERT_EQ(facts.has_value(), c.in_terminfo) << c.term;
    // Having an entry is not enough: ansi and dumb are listed, yet expect false. Empty answers
    // will do, because no row here needs the probe.
    EXPECT_EQ(DecideCaps(facts, FakeEnvironment({{"TERM", c.term}}), {}).renderer.decsc, c.decsc) << c.term;
  }
}

// Repeat is used only where the probe proved it: the answers in the order the
// terminal sends them, through NoteAnswer, for a type whose entry offers rep.
TEST(DecideCaps, RepeatOnlyWhereTheProbeProvesIt) {
  const std::optional<TerminalFacts> facts = ReadTerminfo("xterm-256color");
  ASSERT_TRUE(facts.has_value());
  // If the entry did not offer repeat, the rows that expect false would pass whatever the probe
  // said.
  ASSERT_TRUE(facts->repeat);
  const Environment env = FakeEnvironment({{"TERM", "xterm-256color"}});
  const DeviceAttributesEvent attributes{};
  struct ProbeCase {
    const char* what;
    // Order matters, since the attributes close the probe: a report of 2,5 before them proves
    // repeat, the same report after them does not.
    std::vector<InputEvent> answers;
    bool repeat;
  } cases[] = {
      {"the probe's column", {CursorPositionEvent{2, 5}, attributes}, true},
      {"REP ignored (mosh)", {CursorPositionEvent{2, 2}, attributes}, false},
      {"REP taken as one more character", {CursorPositionEvent{2, 3}, attributes}, false},
      {"another row", {CursorPositionEvent{3, 5}, attributes}, false},
      {"no report before the attributes", {attributes}, false},
      {"a report after the attributes is not the probe's", {attributes, CursorPositionEvent{2, 5}}, false},
      {"only the first report counts",
       {CursorPositionEvent{2, 2}, CursorPositionEvent{2, 5}, attributes},
       false},
      {"nothing answered yet", {}, false},
  };
  for (const ProbeCase& c : cases) {
    // NoteAnswer adds to what it is given, so each case starts from empty answers.
    TerminalAnswers answers;
    // True means the event was an answer, not that it counted: a second or late position report is
    // still accepted. With reports 2,2 and then 2,5 the first one stands, and repeat stays off.
    for (const InputEvent& e : c.answers) EXPECT_TRUE(NoteAnswer(answers, e)) << c.what;
    EXPECT_EQ(DecideCaps(facts, env, answers).renderer.repeat, c.repeat) << c.what;
  }
  TerminalAnswers answers;
  // A key is no answer, and the false result lets a caller tell the two apart.
  EXPECT_FALSE(NoteAnswer(answers, KeyEvent{}));
}

TEST(ReadTerminfo, KeysAndLineDrawing) {
  // GCC predefines linux as a macro in its GNU dialects, so the variable cannot simply bear that
  // name.
  const std::optional<TerminalFacts> linux_console = ReadTerminfo("linux");
  ASSERT_TRUE(linux_console.has_value());
  // The Linux console's F1 is its own ESC [ [ A; Home is ESC [ 1 ~.
  EXPECT_NE(std::find(linux_console->keys.begin(), linux_console->keys.end(),
                      KeyString{"\x1b[[A", FunctionKey(1), {}}),
            linux_console->keys.end());
  EXPECT_NE(std::find(linux_console->keys.begin(), linux_console->keys.end(),
                      KeyString{"\x1b[1~", TermKey::kHome, {}}),
            linux_console->keys.end());
  const std::optional<TerminalFacts> xterm = ReadTerminfo("xterm-256color");
  ASSERT_TRUE(xterm.has_value());
  // ESC ( 0 selects the DEC line-drawing set as G0, and ESC ( B puts ASCII back.
  EXPECT_EQ(xterm->enter_line_drawing, "\x1b(0");
  EXPECT_EQ(xterm->exit_line_drawing, "\x1b(B");
  // The map is a run of character pairs: the VT100 name of a symbol, then the byte that draws it.
  // "qq" says the horizontal line, named q, is sent as q.
  EXPECT_NE(xterm->line_drawing_map.find("qq"), std::string::npos);
  // An unknown or empty name gives an empty result rather than an error, which is what sends
  // DecideCaps to its guess.
  EXPECT_FALSE(ReadTerminfo("no-such-terminal-kv").has_value());
  EXPECT_FALSE(ReadTerminfo("").has_value());
}

// The picture's cell size: the cell answer, else the window's pixels, else the
// device's pixel fields, divided by rows and columns; unknown stays 0.
TEST(DecideCaps, CellSizeFromAnswers) {
  struct SizeCase {
    // C++20 wants designated fields in the order they are declared, so a new field must be named
    // at its own place in these rows.
    TerminalAnswers answers;
    int width, height;
  } cases[] = {
      {{.cell_width = 10,
        .cell_height = 20,
        .window_width = 800,
        .window_height = 400,
        .rows = 25,
        .columns = 80},
       10,
       20},
      {{.window_width = 484, .window_height = 316, .rows = 24, .columns = 80}, 6, 13},  // xterm -ti vt340
      {{.window_width = 484, .window_height = 316, .rows = 0, .columns = 0}, 0, 0},
      {{.device_width = 720, .device_height = 400, .device_rows = 25, .device_columns = 80}, 9, 16},
      {{.window_width = 80,
        .window_height = 25,
        .device_width = 720,
        .device_height = 400,
        .device_rows = 25,
        .device_columns = 80,
        .rows = 25,
        .columns = 80},
       9,
       16},  // one pixel a cell is no answer
      {{.cell_width = 2, .cell_height = 2}, 0, 0},
      {{}, 0, 0},
  };
  for (const SizeCase& c : cases) {
    // Division drops the remainder: 484 / 80 gives 6 and 316 / 24 gives 13. In the first row the
    // window would give a height of 400 / 25 = 16, but the cell answer of 20 goes first. A window
    // of 80 x 25 pixels for 80 x 25 cells makes 1 x 1, which is passed over for the device's 720 /
    // 80 = 9 and 400 / 25 = 16. With no rows or columns the size stays 0.
    const TerminalCaps caps =
        DecideCaps(ReadTerminfo("xterm"), FakeEnvironment({{"TERM", "xterm"}}), c.answers);
    EXPECT_EQ(caps.cell_width, c.width);
    EXPECT_EQ(caps.cell_height, c.height);
  }
}

// Three calls on the same type change one input at a time: no answer gives no sixel, the answer
// gives it, and NO_COLOR takes it away again despite the answer.
TEST(DecideCaps, SixelOnlyWhereAnsweredAndInColour) {
  TerminalAnswers sixel{.sixel = true};
  EXPECT_FALSE(DecideCaps(ReadTerminfo("xterm"), FakeEnvironment({{"TERM", "xterm"}}), {}).sixel);
  EXPECT_TRUE(DecideCaps(ReadTerminfo("xterm"), FakeEnvironment({{"TERM", "xterm"}}), sixel).sixel);
  EXPECT_FALSE(
      DecideCaps(ReadTerminfo("xterm"), FakeEnvironment({{"TERM", "xterm"}, {"NO_COLOR", "1"}}), sixel)
          .sixel);
}

}  // namespace
}  // namespace kv
