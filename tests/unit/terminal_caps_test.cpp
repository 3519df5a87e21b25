#include "platform/terminal_caps.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>

namespace kv {
namespace {

[[maybe_unused]] void PrintTo(ColourMode mode, std::ostream* os) {
  const char* names[] = {"truecolour", "256", "16", "monochrome"};
  *os << names[static_cast<int>(mode)];
}

// Unset variables are absent; a value of "" is set but empty.
Environment FakeEnvironment(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> const char* {
    auto it = vars.find(name);
    return it == vars.end() ? nullptr : it->second.c_str();
  };
}

constexpr const char* kUnset = nullptr;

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
constexpr const char* kTmux = "/tmp/tmux-1000/default,4242,0";
constexpr const char* kSty = "4242.pts-0.host";

// TERM, COLORTERM, NO_COLOR, TMUX, STY -> mode, addressable, repeat, erase, scroll region, SU/SD.
const Case kCases[] = {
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
    {"screen", "truecolor", kUnset, kUnset, kSty, kTrue, true, false, true, true, false},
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
    {"dumb", kUnset, kUnset, kUnset, kUnset, k16, false, false, true, true, false},
    {"dumb-emacs-ansi", kUnset, kUnset, kUnset, kUnset, k16, false, false, true, true, false},
    {"unknown", kUnset, kUnset, kUnset, kUnset, k16, false, false, true, true, false},
    {"", kUnset, kUnset, kUnset, kUnset, k16, false, false, true, true, false},
    {kUnset, kUnset, kUnset, kUnset, kUnset, k16, false, false, true, true, false},
};

TEST(CapsFromEnvironment, TableOfTerminals) {
  for (const Case& c : kCases) {
    std::map<std::string, std::string> vars;
    if (c.term) vars["TERM"] = c.term;
    if (c.colorterm) vars["COLORTERM"] = c.colorterm;
    if (c.no_color) vars["NO_COLOR"] = c.no_color;
    if (c.tmux) vars["TMUX"] = c.tmux;
    if (c.sty) vars["STY"] = c.sty;
    const std::string what = std::string("TERM=") + (c.term ? c.term : "(unset)") +
                             " COLORTERM=" + (c.colorterm ? c.colorterm : "(unset)") +
                             " NO_COLOR=" + (c.no_color ? c.no_color : "(unset)") +
                             (c.tmux ? " in tmux" : "") + (c.sty ? " in screen" : "");
    const TerminalCaps caps = CapsFromEnvironment(FakeEnvironment(vars));
    EXPECT_EQ(caps.renderer.mode, c.mode) << what;
    EXPECT_EQ(caps.Monochrome(), c.mode == kMono) << what;
    EXPECT_EQ(caps.addressable, c.addressable) << what;
    EXPECT_EQ(caps.renderer.repeat, c.repeat) << what;
    EXPECT_EQ(caps.renderer.erase_characters, c.erase) << what;
    EXPECT_EQ(caps.renderer.scroll_region, c.scroll_region) << what;
    EXPECT_EQ(caps.renderer.scroll_up_down, c.scroll_up_down) << what;
  }
}

}  // namespace
}  // namespace kv
