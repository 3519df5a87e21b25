#include "platform/terminal_caps.h"

#include <cstdlib>
#include <string_view>

namespace kv {
namespace {

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool Contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }
// The DEC VT family (vt52, vt100, vt220 ...), not names such as vte-256color.
bool DecVt(std::string_view term) {
  return StartsWith(term, "vt") && term.size() > 2 && term[2] >= '0' && term[2] <= '9';
}

}  // namespace

Environment ProcessEnvironment() {
  return [](const char* name) { return std::getenv(name); };
}

TerminalCaps CapsFromEnvironment(const Environment& env) {
  TerminalCaps caps;
  const char* term_value = env("TERM");
  std::string_view term = term_value ? term_value : "";
  if (term.empty() || term == "dumb" || term == "unknown" || StartsWith(term, "dumb-")) {
    caps.addressable = false;
  }
  const char* colorterm_value = env("COLORTERM");
  std::string_view colorterm = colorterm_value ? colorterm_value : "";
  const char* no_color = env("NO_COLOR");

  // Terminals of fewer than eight colours.
  bool mono_terminal = DecVt(term) || Contains(term, "-mono") || Contains(term, "-m-") ||
                       (term.size() > 2 && term.substr(term.size() - 2) == "-m") || term == "ansi-m";
  RendererCaps& r = caps.renderer;
  if ((no_color != nullptr && *no_color != '\0') || mono_terminal) {
    r.mode = ColourMode::kMonochrome;
  } else if (colorterm == "truecolor" || colorterm == "24bit" || Contains(term, "-direct")) {
    r.mode = ColourMode::kTrueColour;
  } else if (Contains(term, "256color") || Contains(term, "256colour")) {
    r.mode = ColourMode::k256;
  } else {
    r.mode = ColourMode::k16;
  }
  // The plain VT100 family knows neither erase-characters nor repeat.
  bool vt100_family = StartsWith(term, "vt100") || StartsWith(term, "vt102") || StartsWith(term, "vt52");
  r.erase_characters = !vt100_family;
  // Repeat is xterm's; multiplexers in between (tmux, screen) drop it.
  const char* tmux = env("TMUX");
  const char* screen_session = env("STY");
  r.repeat = StartsWith(term, "xterm") && !(tmux && *tmux) && !(screen_session && *screen_session);
  r.scroll_region = !StartsWith(term, "vt52");
  // xterm and tmux scroll a region by count.
  r.scroll_up_down = StartsWith(term, "xterm") || StartsWith(term, "tmux") || (tmux && *tmux);
  return caps;
}

}  // namespace kv
