#include "platform/terminal/terminal_charset.h"

#include <gtest/gtest.h>
#include <langinfo.h>
#include <locale.h>

#include <map>
#include <random>
#include <string>

#include "platform/base/cp437.h"
#include "platform/terminal/renderer.h"
#include "tests/support/fake_environment.h"
#include "vt_model.h"

namespace kv {
namespace {

using test::FakeEnvironment;

TerminalFacts Facts(const char* term) {
  std::optional<TerminalFacts> facts = ReadTerminfo(term);
  return facts ? *facts : GuessedFacts(term);
}

// Every glyph of code page 437, in ASCII and Latin-1 locales and on terminals
// with and without a line-drawing set: one byte that is no control.
TEST(TerminalCharset, EveryGlyphIsOnePrintableByte) {
  for (const char* codeset : {"ANSI_X3.4-1968", "ISO-8859-1", "ISO-8859-15", "KOI8-R"}) {
    for (const char* term : {"xterm-256color", "linux", "screen", "vt100", "vt52"}) {
      const TerminalCharset set = TerminalCharset::SingleByte(codeset, Facts(term));
      EXPECT_FALSE(set.Utf8());
      for (int b = 0; b < 256; ++b) {
        const TerminalCharset::Glyph g = set.Encode(Cp437ToUnicode(static_cast<std::uint8_t>(b)));
        const auto byte = static_cast<unsigned char>(g.byte);
        EXPECT_TRUE((byte >= 0x20 && byte < 0x7F) ||
                    (byte >= 0xA0 && std::string(codeset) != "ANSI_X3.4-1968"))
            << codeset << " " << term << " byte 0x" << std::hex << b << " as 0x" << int{byte};
      }
    }
  }
}

TEST(TerminalCharset, LineDrawingSetAndClosestCharacters) {
  struct Case {
    const char* codeset;
    const char* term;
    char32_t ch;
    char byte;
    bool line_drawing;
  } cases[] = {
      {"ANSI_X3.4-1968", "xterm-256color", U'─', 'q', true},
      {"ANSI_X3.4-1968", "xterm-256color", U'═', 'q', true},
      {"ANSI_X3.4-1968", "xterm-256color", U'╔', 'l', true},
      {"ANSI_X3.4-1968", "xterm-256color", U'▒', 'a', true},
      {"ANSI_X3.4-1968", "xterm-256color", U'░', 'a', true},
      {"ANSI_X3.4-1968", "xterm-256color", U'é', 'e', false},
      {"ANSI_X3.4-1968", "xterm-256color", U'▼', 'v', false},
      {"ANSI_X3.4-1968", "xterm-256color", U'A', 'A', false},
      {"ISO-8859-1", "xterm-256color", U'é', '\xe9', false},
      {"ISO-8859-1", "xterm-256color", U'½', '\xbd', false},
      {"ISO-8859-1", "xterm-256color", U'│', 'x', true},
      {"ISO-8859-1", "linux", U'┘', 'j', true},
      {"ANSI_X3.4-1968", "vt52", U'│', '|', false},  // no line-drawing set: ASCII
      {"ANSI_X3.4-1968", "vt52", U'▒', ':', false},
      {"ANSI_X3.4-1968", "xterm-256color", U'€', '?', false},  // nothing like it
  };
  for (const Case& c : cases) {
    const TerminalCharset set = TerminalCharset::SingleByte(c.codeset, Facts(c.term));
    const TerminalCharset::Glyph g = set.Encode(c.ch);
    EXPECT_EQ(g.byte, c.byte) << c.codeset << " " << c.term << " U+" << std::hex << static_cast<int>(c.ch);
    EXPECT_EQ(g.line_drawing, c.line_drawing)
        << c.codeset << " " << c.term << " U+" << std::hex << static_cast<int>(c.ch);
  }
  const TerminalCharset xterm = TerminalCharset::SingleByte("ANSI_X3.4-1968", Facts("xterm-256color"));
  EXPECT_EQ(xterm.EnterLineDrawing(), "\x1b(0");
  EXPECT_EQ(xterm.ExitLineDrawing(), "\x1b(B");
  const TerminalCharset linux_console = TerminalCharset::SingleByte("ANSI_X3.4-1968", Facts("linux"));
  EXPECT_EQ(linux_console.Enable(), "\x1b)0");
  EXPECT_EQ(linux_console.EnterLineDrawing(), "\x0e");
}

// A full block is a reversed blank: the same cell in any set.
TEST(TerminalCharset, FullBlockBecomesReversedBlank) {
  const TerminalCharset set = TerminalCharset::SingleByte("ANSI_X3.4-1968", Facts("xterm-256color"));
  char32_t ch = U'█';
  Pen pen{1, 7, 0};
  set.Fit(ch, pen);
  EXPECT_EQ(ch, U' ');
  EXPECT_EQ(pen, (Pen{1, 7, style::kReverse}));
  ch = U'█', pen = Pen{1, 7, 0};
  TerminalCharset{}.Fit(ch, pen);  // UTF-8 shows it as it is
  EXPECT_EQ(ch, U'█');
}

TEST(TerminalCharset, LocaleAndSetting) {
  struct Case {
    std::map<std::string, std::string> env;
    bool utf8;
  } cases[] = {
      {{{"LANG", "C.UTF-8"}}, true},
      {{{"LANG", "C"}}, false},
      {{}, false},  // no locale at all is the C locale
      {{{"LANG", "C.UTF-8"}, {"LC_ALL", "C"}}, false},
      {{{"LANG", "C"}, {"LC_CTYPE", "C.UTF-8"}}, true},
      {{{"LANG", "C.UTF-8"}, {"LC_ALL", ""}}, true},  // empty is unset
      {{{"LANG", "xx_YY.UTF-8"}}, true},              // not on this system: its name says UTF-8
      {{{"LANG", "xx_YY.utf8@euro"}}, true},
      {{{"LANG", "xx_YY.ISO-8859-15"}}, false},
      {{{"LANG", "C"}, {"KELVORN_CHARSET", "utf-8"}}, true},
      {{{"LANG", "C.UTF-8"}, {"KELVORN_CHARSET", "line-drawing"}}, false},
      {{{"LANG", "C.UTF-8"}, {"KELVORN_CHARSET", "nonsense"}}, true},  // not a setting: the locale decides
  };
  for (const Case& c : cases) {
    const Environment env = FakeEnvironment(c.env);
    std::string what;
    for (const auto& [k, v] : c.env) what += k + "=" + v + " ";
    EXPECT_EQ(WantsUtf8(env, LocaleCodeset(env)), c.utf8) << what << "codeset " << LocaleCodeset(env);
    EXPECT_EQ(ChooseCharset(env, Facts("xterm")).Utf8(), c.utf8) << what;
  }
}

// A locale whose name says UTF-8 is taken as UTF-8 without being loaded: the
// same set the C library gives for it where the system has it.
TEST(TerminalCharset, ANameThatSaysUtf8IsWhatTheLocaleSays) {
  for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8", "en_US.utf8@euro"}) {
    const std::string codeset = LocaleCodeset(FakeEnvironment({{"LC_ALL", name}}));
    EXPECT_EQ(codeset, "UTF-8") << name;
    locale_t locale = ::newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr)) continue;  // not on this system
    EXPECT_EQ(codeset, ::nl_langinfo_l(CODESET, locale)) << name;
    ::freelocale(locale);
  }
  // Other names still ask the C library (the C locale's set is ASCII's).
  EXPECT_EQ(LocaleCodeset(FakeEnvironment({{"LC_ALL", "C"}})), "ANSI_X3.4-1968");
}

// What the renderer writes in a single-byte set: no byte beyond ASCII, the
// line-drawing set entered and left, and the terminal shows the frame.
TEST(TerminalCharset, RendererDrawsFramesWithTheLineDrawingSet) {
  for (const char* term : {"xterm-256color", "linux", "screen"}) {
    Renderer renderer(RendererCaps{ColourMode::k16, true, false, true, false},
                      TerminalCharset::SingleByte("ANSI_X3.4-1968", Facts(term)));
    test::VtModel vt(5, 20);
    Frame f{5, 20, {}};
    f.cells.assign(100, Canonical(OutCell{}));
    const std::u32string rows[] = {U"┌──────┐ x", U"│ Menu │▒▒", U"├──────┤ q", U"└──────┘▒q"};
    for (int r = 0; r < 4; ++r)
      for (std::size_t c = 0; c < rows[r].size(); ++c)
        f.At(r + 1, static_cast<int>(c) + 1) = Canonical(OutCell{rows[r][c], Pen{7, 1, 0}});
    std::string out;
    renderer.Render(f, 20, out, 5);
    for (char b : out) ASSERT_LT(static_cast<unsigned char>(b), 0x80u) << term;
    vt.Feed(out);
    for (int r = 1; r <= 5; ++r)
      for (int c = 1; c <= 20; ++c)
        ASSERT_EQ(vt.At(r, c).ch, f.At(r, c).ch) << term << " row " << r << " column " << c;
    EXPECT_TRUE(vt.Unknown().empty()) << term;
    // The frame ends outside the line-drawing set: plain text after it is plain.
    std::string more;
    f.At(5, 1) = Canonical(OutCell{U'q', Pen{7, 1, 0}});
    renderer.Render(f, 20, more, 5);
    vt.Feed(more);
    EXPECT_EQ(vt.At(5, 1).ch, U'q') << term;
  }
}

// Random edits in the line-drawing set and out of it, with scrolls and cursor
// moves that write cells again: the terminal always shows the frame, and
// nothing beyond ASCII is written.
TEST(TerminalCharset, RendererNeverLosesTrackOfTheSetInForce) {
  const std::u32string alphabet = U"AbZ q─│┌┘▒";
  for (const char* term : {"xterm-256color", "linux"}) {
    std::mt19937 rng(99);
    Renderer renderer(RendererCaps{ColourMode::k16, true, true, true, true},
                      TerminalCharset::SingleByte("ANSI_X3.4-1968", Facts(term)));
    test::VtModel vt(12, 30);
    const Pen pens[] = {Pen{7, 1, 0}, Pen{0, 7, 0}, Pen{15, 4, 0}};
    Frame f{12, 30, {}};
    f.cells.assign(360, Canonical(OutCell{U' ', pens[0]}));
    for (int step = 0; step < 200; ++step) {
      if (step % 7 == 3) {  // the lines of a band move up
        for (int r = 2; r < 11; ++r)
          for (int c = 1; c <= 30; ++c) f.At(r, c) = f.At(r + 1, c);
      }
      for (int k = 0; k < 6; ++k) {
        const int row = 1 + static_cast<int>(rng() % 12), column = 1 + static_cast<int>(rng() % 26);
        const Pen pen = pens[rng() % 3];
        for (int n = 0; n < 1 + static_cast<int>(rng() % 4); ++n)
          f.At(row, column + n) = Canonical(OutCell{alphabet[rng() % alphabet.size()], pen});
      }
      if (step % 50 == 49) renderer.Invalidate();
      std::string out;
      renderer.Render(f, 30, out, 12);
      for (char b : out) ASSERT_LT(static_cast<unsigned char>(b), 0x80u) << term << " step " << step;
      vt.Feed(out);
      for (int r = 1; r <= 12; ++r)
        for (int c = 1; c <= 30; ++c)
          ASSERT_EQ(vt.At(r, c).ch, f.At(r, c).ch)
              << term << " step " << step << " row " << r << " column " << c;
    }
    EXPECT_TRUE(vt.Unknown().empty()) << term;
  }
}

}  // namespace
}  // namespace kv
