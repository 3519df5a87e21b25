// The colour table: colour number -> PC text attribute, as the screens use it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kv {

using ColourTable = std::array<std::uint8_t, 256>;

// Colour number n gives attribute n.
constexpr ColourTable IdentityColourTable() {
  ColourTable table{};
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::uint8_t>(i);
  return table;
}

}  // namespace kv
