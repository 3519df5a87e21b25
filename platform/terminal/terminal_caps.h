// What the terminal can do: decided from its type's facts (terminfo, or the
// built-in guess for a type terminfo lacks), the environment (COLORTERM,
// NO_COLOR, TMUX, STY) and what the terminal answered.
#pragma once

#include <optional>
#include <string>

#include "platform/base/environment.h"
#include "platform/input/input_event.h"
#include "platform/input/terminal_facts.h"
#include "platform/terminal/colour.h"
#include "platform/terminal/renderer.h"

namespace kv {

// The proof of repeat (REP), sent at start on the screen the first frame
// clears, before the device attributes query: one character on row 2, repeated
// three times, then the cursor position asked for. A terminal that repeats
// answers row 2, column 5; one that ignores REP (mosh) column 2.
inline constexpr char kRepeatProbe[] = "\x1b[2;1HX\x1b[3b\x1b[6n";
inline constexpr int kRepeatProbeRow = 2, kRepeatProbeColumn = 5;

// What the terminal said about itself (all 0 or false until it answers).
struct TerminalAnswers {
  bool sixel = false;                // primary device attributes list 4
  bool attributes_answered = false;  // the device attributes answer has come
  // The first cursor position reported before the device attributes answer
  // (0, 0: none), the answer to kRepeatProbe.
  int probe_row = 0, probe_column = 0;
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

// Notes an answer to the start-up queries in `answers`; false for any other
// event. Only the first cursor position before the device attributes answer
// is the probe's.
bool NoteAnswer(TerminalAnswers& answers, const InputEvent& event);

// Whether the answers prove that the terminal repeats: the probe's answer
// came, before the device attributes, and names the column REP leads to.
bool RepeatProved(const TerminalAnswers& answers);

// The decision, from the facts of TERM's terminfo entry (nothing: the type is
// not in the database, and the built-in guess for its name stands in).
TerminalCaps DecideCaps(const std::optional<TerminalFacts>& terminfo, const Environment& env,
                        const TerminalAnswers& answers);

// The same for the terminfo entry of the environment's TERM, before any answer.
TerminalCaps CapsFromEnvironment(const Environment& env);

}  // namespace kv
