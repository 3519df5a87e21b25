// What the terminal's input turns into: PC keys, mouse reports, and the
// terminal's answers to the queries sent at start-up.
#pragma once

#include <cstdint>
#include <variant>

#include "platform/input/keys.h"

namespace kv {

struct KeyEvent {
  KeyCode code = key::kNone;
  bool operator==(const KeyEvent&) const = default;
};

enum class MouseAction : std::uint8_t { kPress, kRelease, kMotion, kWheelUp, kWheelDown };
enum class MouseButton : std::uint8_t { kNone, kLeft, kMiddle, kRight };

struct MouseEvent {
  MouseAction action = MouseAction::kMotion;
  MouseButton button = MouseButton::kNone;
  int row = 1;     // text cell, 1-based
  int column = 1;  // text cell, 1-based
  bool operator==(const MouseEvent&) const = default;
};

// Primary device attributes (CSI ? ... c): the answer that ends the start-up queries.
struct DeviceAttributesEvent {
  bool sixel = false;  // attribute 4 among the answer's parameters
  bool operator==(const DeviceAttributesEvent&) const = default;
};

// Size of one character cell in pixels (answer to CSI 16 t: CSI 6 ; height ; width t).
struct CellSizeEvent {
  int height = 0;
  int width = 0;
  bool operator==(const CellSizeEvent&) const = default;
};

// Size of the window's text area in pixels (answer to CSI 14 t: CSI 4 ; height ; width t).
struct WindowPixelsEvent {
  int height = 0;
  int width = 0;
  bool operator==(const WindowPixelsEvent&) const = default;
};

// Where the cursor stands (answer to CSI 6 n: CSI row ; column R), 1-based. A
// report on row 1 with a column up to 16 reads as a modified F3 (CSI 1 ; m R),
// so the program asks for it only where the row is 2 or more.
struct CursorPositionEvent {
  int row = 0;
  int column = 0;
  bool operator==(const CursorPositionEvent&) const = default;
};

using InputEvent = std::variant<KeyEvent, MouseEvent, DeviceAttributesEvent, CellSizeEvent, WindowPixelsEvent,
                                CursorPositionEvent>;

}  // namespace kv
