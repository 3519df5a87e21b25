// A scene's cells as the frame the renderer takes, in a colour mode.
#pragma once

#include "bench/viewer_scenes.h"
#include "platform/terminal/renderer.h"

namespace kv::bench {

inline Frame ToFrame(const Screen& screen, ColourMode mode) {
  Frame frame{Screen::kRows, Screen::kColumns, {}};
  frame.cells.reserve(screen.cells.size());
  for (const SceneCell& cell : screen.cells) {
    frame.cells.push_back(Canonical(OutCell{static_cast<char32_t>(static_cast<unsigned char>(cell.ch)),
                                            PenForAttribute(cell.attr, mode)}));
  }
  return frame;
}

}  // namespace kv::bench
