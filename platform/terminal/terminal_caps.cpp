#include "platform/terminal/terminal_caps.h"

#include <string_view>

namespace kv {
namespace {

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool Contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }
// The DEC VT family (vt52, vt100, vt220 ...), not names such as vte-256color.
bool DecVt(std::string_view term) {
  return StartsWith(term, "vt") && term.size() > 2 && term[2] >= '0' && term[2] <= '9';
}

// One cell in pixels: what the terminal answered for a cell, else its text
// area divided by rows and columns, else the device's pixel fields likewise.
// Rounded down, so that a picture of that many pixels a cell stays inside its cells.
void CellPixels(const TerminalAnswers& a, int& width, int& height) {
  auto sane = [](int w, int h) { return w >= 4 && w <= 64 && h >= 4 && h <= 128; };
  width = height = 0;
  if (sane(a.cell_width, a.cell_height)) {
    width = a.cell_width, height = a.cell_height;
    return;
  }
  auto divide = [&](int pixels_wide, int pixels_high, int rows, int columns) {
    if (pixels_wide <= 0 || pixels_high <= 0 || rows <= 0 || columns <= 0) return false;
    const int w = pixels_wide / columns, h = pixels_high / rows;
    if (!sane(w, h)) return false;
    width = w, height = h;
    return true;
  };
  if (divide(a.window_width, a.window_height, a.rows, a.columns)) return;
  divide(a.device_width, a.device_height, a.device_rows, a.device_columns);
}

}  // namespace

TerminalFacts GuessedFacts(std::string_view term) {
  TerminalFacts f;
  if (term.empty() || term == "dumb" || term == "unknown" || StartsWith(term, "dumb-")) return f;
  f.cursor_addressing = true;
  const bool mono = DecVt(term) || Contains(term, "-mono") || Contains(term, "-m-") ||
                    (term.size() > 2 && term.substr(term.size() - 2) == "-m") || term == "ansi-m";
  const bool direct = Contains(term, "-direct");
  f.colours = mono                                                        ? 0
              : direct                                                    ? 1 << 24
              : Contains(term, "256color") || Contains(term, "256colour") ? 256
                                                                          : 8;
  f.direct_colour = direct && !mono;
  const bool multiplexer = StartsWith(term, "screen") || StartsWith(term, "tmux");
  f.back_colour_erase = !DecVt(term) && !multiplexer;
  // The plain VT100 family knows neither erase-characters nor repeat.
  f.erase_characters = !(StartsWith(term, "vt100") || StartsWith(term, "vt102") || StartsWith(term, "vt52"));
  f.repeat = StartsWith(term, "xterm");
  f.scroll_region = !StartsWith(term, "vt52");
  f.scroll_by_count = StartsWith(term, "xterm") || StartsWith(term, "tmux");
  f.alternate_screen = !DecVt(term);
  // ANSI.SYS and its kin save the cursor otherwise (CSI s), if at all.
  f.decsc = !StartsWith(term, "vt52") && !StartsWith(term, "ansi");
  if (!StartsWith(term, "vt52")) {
    f.enter_line_drawing = "\x1b(0";
    f.exit_line_drawing = "\x1b(B";
    f.line_drawing_map = "``aaffggjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
  }
  return f;
}

bool NoteAnswer(TerminalAnswers& answers, const InputEvent& event) {
  if (const auto* da = std::get_if<DeviceAttributesEvent>(&event)) {
    answers.sixel = da->sixel;
    answers.attributes_answered = true;
  } else if (const auto* at = std::get_if<CursorPositionEvent>(&event)) {
    if (!answers.attributes_answered && answers.probe_row == 0)
      answers.probe_row = at->row, answers.probe_column = at->column;
  } else if (const auto* cell = std::get_if<CellSizeEvent>(&event)) {
    answers.cell_width = cell->width, answers.cell_height = cell->height;
  } else if (const auto* window = std::get_if<WindowPixelsEvent>(&event)) {
    answers.window_width = window->width, answers.window_height = window->height;
  } else {
    return false;
  }
  return true;
}

bool RepeatProved(const TerminalAnswers& answers) {
  return answers.probe_row == kRepeatProbeRow && answers.probe_column == kRepeatProbeColumn;
}

TerminalCaps DecideCaps(const std::optional<TerminalFacts>& terminfo, const Environment& env,
                        const TerminalAnswers& answers) {
  const std::string_view term = EnvironmentValue(env, "TERM");
  TerminalCaps caps;
  caps.facts = terminfo ? *terminfo : GuessedFacts(term);
  const TerminalFacts& f = caps.facts;
  caps.addressable = f.cursor_addressing;

  // GNU screen stands between: it shows neither 24-bit colours nor erases in
  // colour, whatever the terminal outside it can. Inside any multiplexer the
  // outside terminal's repeat is not what the program talks to.
  // tmux also names itself screen* (its older default): with TMUX set, that is tmux.
  const bool in_tmux = !EnvironmentValue(env, "TMUX").empty();
  const bool in_screen = !EnvironmentValue(env, "STY").empty() || (StartsWith(term, "screen") && !in_tmux);
  const bool in_multiplexer = in_screen || in_tmux;
  const std::string_view colorterm = EnvironmentValue(env, "COLORTERM");
  const bool says_truecolour = colorterm == "truecolor" || colorterm == "24bit";

  RendererCaps& r = caps.renderer;
  if (!EnvironmentValue(env, "NO_COLOR").empty() || f.colours < 8) {
    r.mode = ColourMode::kMonochrome;
  } else if (f.direct_colour || (says_truecolour && !in_screen)) {
    r.mode = ColourMode::kTrueColour;
  } else if (f.colours >= 256) {
    r.mode = ColourMode::k256;
  } else {
    r.mode = ColourMode::k16;
  }
  r.back_colour_erase = f.back_colour_erase && EnvironmentValue(env, "STY").empty();
  r.erase_characters = f.erase_characters;
  // Terminals that take the type's name do not all repeat (mosh claims
  // xterm-256color and ignores REP): only what the probe proved is used.
  r.repeat = f.repeat && !in_multiplexer && RepeatProved(answers);
  r.scroll_region = f.scroll_region;
  r.decsc = f.decsc;
  // Inside tmux the program talks to tmux, which scrolls by count.
  r.scroll_up_down = f.scroll_region && (f.scroll_by_count || in_tmux);

  caps.sixel = answers.sixel && !caps.Monochrome();
  CellPixels(answers, caps.cell_width, caps.cell_height);
  return caps;
}

TerminalCaps CapsFromEnvironment(const Environment& env) {
  return DecideCaps(ReadTerminfo(EnvironmentValue(env, "TERM")), env, TerminalAnswers{});
}

}  // namespace kv
