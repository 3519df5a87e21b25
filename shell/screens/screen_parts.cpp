/*
 * Helpers that put together the parts shared by screen definitions: kept texts, buttons, display
 * lines and frames.
 */
#include "shell/screens/screen_parts.h"

namespace kv {

// The string sits behind a unique_ptr, so the view stays good when the vector grows or the
// definition is moved.
std::string_view KeepText(ScreenDef& d, std::string text) {
  d.texts.push_back(std::make_unique<std::string>(std::move(text)));
  return *d.texts.back();
}

FieldDef MakeButton(int row, int column, std::string_view text, FiveColours colours) {
  return FieldDef{.kind = FieldKind::kButton, .row = row, .column = column, .text = text, .colours = colours};
}

FieldDef MakeDisplayLine(int row, int column, int width, FiveColours colours) {
  return FieldDef{
      .kind = FieldKind::kDisplayLine, .row = row, .column = column, .columns = width, .colours = colours};
}

// Needs d.rows and d.columns to be set already. A window of 9 rows gets 7 side pairs, on rows 2 to
// 8, then the bottom on row 9.
void AddFrameSidesAndBottom(ScreenDef& d, char side, char left, char fill, char right, ColourNumber colour) {
  std::string_view edge = KeepText(d, std::string(1, side));
  d.elements.push_back(
      RepeatGroup{d.rows - 2, {TextElement{2, 1, edge, colour}, TextElement{2, d.columns, edge, colour}}});
  d.elements.push_back(TextElement{
      d.rows, 1, KeepText(d, left + std::string(static_cast<std::size_t>(d.columns - 2), fill) + right),
      colour});
}

}  // namespace kv
