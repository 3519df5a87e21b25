// Meaning of the complete control sequences a terminal sends: CSI (ESC [) and
// SS3 (ESC O) forms of keys, SGR mouse reports, and answers to queries.
#pragma once

#include <array>
#include <optional>

#include "platform/input/input_event.h"

namespace kv {

struct ControlSequence {
  static constexpr int kMaxParams = 16;
  static constexpr int kParamCap = 9'999'999;  // larger numbers saturate here
  std::array<int, kMaxParams> params{};        // a left-out parameter is 0
  int count = 0;          // parameters seen (separators + 1 once any parameter byte came)
  char marker = 0;        // private marker < = > ? before the parameters, or 0
  char intermediate = 0;  // the last intermediate byte (0x20-0x2F), or 0
  char final = 0;

  int Param(int i) const { return i < count && i < kMaxParams ? params[static_cast<std::size_t>(i)] : 0; }
};

// The event of a complete CSI sequence, or nothing for one that is dropped
// (unknown, a report that is not wanted, a key the PC has no code for).
// `alt`: the sequence came after an extra ESC, as rxvt sends Alt.
std::optional<InputEvent> DecodeCsi(const ControlSequence& seq, bool alt);

// The same for an SS3 sequence.
std::optional<InputEvent> DecodeSs3(const ControlSequence& seq, bool alt);

}  // namespace kv
