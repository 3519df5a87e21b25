// Pieces that screen definitions are built from.
#pragma once

#include <string>
#include <string_view>

#include "shell/screens/screen_def.h"

namespace kv {

// A text kept by the definition for its elements to show.
std::string_view KeepText(ScreenDef& d, std::string text);

FieldDef MakeButton(int row, int column, std::string_view text, FiveColours colours);
FieldDef MakeDisplayLine(int row, int column, int width, FiveColours colours);

// The side columns and bottom row of a window's frame: a repeat group of one
// character at each edge, and `left` + `fill` ... + `right` across the bottom.
void AddFrameSidesAndBottom(ScreenDef& d, char side, char left, char fill, char right, ColourNumber colour);

}  // namespace kv
