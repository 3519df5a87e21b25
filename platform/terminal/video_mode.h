// The PC's video mode as a console shows it: text or graphics, what the top
// bit of an attribute means, whether the mouse pointer is drawn, the colour
// of a blank screen, and the window size the terminal is asked for.
#pragma once

#include <cstdint>
#include <optional>

namespace kv {

class VideoMode {
 public:
  bool Graphics() const { return graphics_; }
  void SetGraphics(bool on) { graphics_ = on; }
  // The top bit of an attribute: blinking (as the PC starts) or a bright background.
  bool BrightBackgrounds() const { return bright_backgrounds_; }
  void SetBrightBackgrounds() { bright_backgrounds_ = true; }
  bool PointerShown() const { return pointer_shown_; }
  void ShowPointer() { pointer_shown_ = true; }
  // A blank screen in the override colour while one is set, else attribute 7.
  std::uint8_t BlankAttribute() const { return override_.value_or(0x07); }
  void SetOverrideColour(std::uint8_t attr) { override_ = attr; }
  void ClearOverrideColour() { override_.reset(); }

  // The terminal's size when taken (0 x 0 when it tells none), which is also
  // the size it counts as asked for.
  void SetStartSize(int rows, int columns);
  int StartRows() const { return start_rows_; }
  int StartColumns() const { return start_columns_; }
  // The window size for a screen of `screen_rows`: those rows and never fewer
  // than at start, never fewer than 80 columns. False when it is the size
  // asked for last; else it counts as asked for.
  bool NextSizeRequest(int screen_rows, int& rows, int& columns);

 private:
  bool graphics_ = false;
  bool bright_backgrounds_ = false;
  bool pointer_shown_ = false;
  std::optional<std::uint8_t> override_;
  int start_rows_ = 0, start_columns_ = 0;
  int asked_rows_ = 0, asked_columns_ = 0;
};

}  // namespace kv
