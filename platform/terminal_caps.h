// What the terminal can do, decided from the environment (TERM, COLORTERM, NO_COLOR).
#pragma once

#include <functional>
#include <string>

#include "platform/colour.h"
#include "platform/renderer.h"

namespace kv {

using Environment = std::function<const char*(const char*)>;

// The process environment.
Environment ProcessEnvironment();

struct TerminalCaps {
  bool addressable = true;  // can address the cursor; false for dumb or unknown terminals
  RendererCaps renderer;
  bool Monochrome() const { return renderer.mode == ColourMode::kMonochrome; }
};

TerminalCaps CapsFromEnvironment(const Environment& env);

}  // namespace kv
