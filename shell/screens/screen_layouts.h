// The shell's six screens.
#pragma once

#include "shell/screens/screen_def.h"

namespace kv {

const ScreenDef& MenuScreen();
const ScreenDef& ClearScreen();
const ScreenDef& ViewerBackScreen();
const ScreenDef& ViewerScreen();
const ScreenDef& LogoScreen();
const ScreenDef& MessageWindow();

// The maker's lines on the title screen (plainly fictional).
inline constexpr std::string_view kMakerName = " Wyrnwood Flow Instruments Ltd";  // 30 characters
inline constexpr std::string_view kMakerTown = "  Sampleford, Examplia  ";        // 24
inline constexpr std::string_view kMakerPhone = "(000) 555-0100";                 // 14
inline constexpr std::string_view kMakerFax = "(000) 555-0199";                   // 14

}  // namespace kv
