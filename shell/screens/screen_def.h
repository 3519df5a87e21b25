// Screens as constant data, written as designated initializers: a window with static texts, frames and a
// numbered list of fields, worked by the operations of the window system.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/input/keys.h"

namespace kv {

// Colour numbers are entries of the colour table, never attributes.
using ColourNumber = int;
inline constexpr ColourNumber kNoColour = -1;

// A static text in code page 437; without its own colour it takes the window's.
struct TextElement {
  int row = 1, column = 1;
  std::string_view text;
  ColourNumber colour = kNoColour;
};

// Texts drawn `count` times, the k-th time k rows further down.
struct RepeatGroup {
  int count = 0;
  std::vector<TextElement> texts;
};

// Colour slots of buttons, prompts and radio buttons.
struct FiveColours {
  ColourNumber normal = 7, focused = 7, disabled = 7, hot_normal = 7, hot_focused = 7;
};

// A text belonging to the field that follows it, drawn in that field's state.
struct PromptElement {
  int row = 1, column = 1;
  std::string_view text;
  FiveColours colours;
};

enum class FieldKind : std::uint8_t { kButton, kDisplayLine, kListBox, kOptionGroup, kImage };

struct RadioDef {
  int row = 1, column = 1;
  std::string_view text;
};

struct FieldDef {
  FieldKind kind = FieldKind::kButton;
  int row = 1, column = 1;
  int rows = 1, columns = 1;  // list boxes and images; a display line's width
  std::string_view text{};    // a button's face text, an image's picture file
  FiveColours colours{};      // buttons and radios: all five; display lines and lists: the first three
  KeyCode additional_key = key::kNone;
  bool vertical_bar = false, horizontal_bar = false;
  std::vector<RadioDef> radios{};
};

using Element = std::variant<TextElement, RepeatGroup, PromptElement, FieldDef>;

enum class Placement : std::uint8_t { kCentred, kAt };

struct ScreenDef {
  std::string_view name{};
  int rows = 25, columns = 80;
  Placement placement = Placement::kCentred;
  int at_row = 1, at_column = 1;
  ColourNumber window_colour = kNoColour;  // none: attribute 7
  bool shadow = false;
  bool opening_effect = false;
  int stretch_row = 0;  // 0: none
  bool graphics = false;
  bool dialog_style = false;
  std::vector<Element> elements{};
  // Texts made for this definition, which its elements show (they stay in place when it moves).
  std::vector<std::unique_ptr<std::string>> texts{};
};

}  // namespace kv
