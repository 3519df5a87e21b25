// What the terminal can do: decided from its type's facts (terminfo, or the
// built-in guess for a type terminfo lacks), the environment (COLORTERM,
// NO_COLOR, TMUX, STY) and what the terminal answered.
#pragma once

#include <optional>
#include <string>

#include "platform/base/environment.h"
#include "platform/input/terminal_facts.h"
#include "platform/terminal/colour.h"
#include "platform/terminal/renderer.h"

namespace kv {

// What the terminal said about itself (all 0 or false until it answers).
struct TerminalAnswers {
  bool sixel = false;                       // primary device attributes list 4
  int cell_width = 0, cell_height = 0;      // CSI 16 t: one cell in pixels
  int window_width = 0, window_height = 0;  // CSI 14 t: the text area in pixels
  // The terminal device's own idea of the window in pixels (TIOCGWINSZ), with
  // the rows and columns it divides into.
  int device_width = 0, device_height = 0, device_rows = 0, device_columns = 0;
  int rows = 0, columns = 0;  // the window in cells
  bool operator==(const TerminalAnswers&) const = default;
};

struct TerminalCaps {
  bool addressable = true;  // can address the cursor; false for dumb or unknown terminals
  RendererCaps renderer;
  bool sixel = false;                   // pictures as sixels (else half blocks)
  int cell_width = 0, cell_height = 0;  // one cell in pixels; 0 when unknown
  TerminalFacts facts;                  // what the decision was made from
  bool Monochrome() const { return renderer.mode == ColourMode::kMonochrome; }
};

// The decision, from the facts of TERM's terminfo entry (nothing: the type is
// not in the database, and the built-in guess for its name stands in).
TerminalCaps DecideCaps(const std::optional<TerminalFacts>& terminfo, const Environment& env,
                        const TerminalAnswers& answers);

// The same for the terminfo entry of the environment's TERM, before any answer.
TerminalCaps CapsFromEnvironment(const Environment& env);

}  // namespace kv
