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

// Field numbers of each screen, in the order of its definition (ClearScreen
// and ViewerBackScreen have none).
struct MenuField {
  enum : int { kRunProgram = 1, kPurgeFiles = 2, kHelp = 3, kExit = 4 };
};
struct ViewerField {
  enum : int {
    kList = 1,
    kPrinterChoice = 2,
    kStatus = 3,
    kModeButton = 4,
    kPrintButton = 5,
    kExitButton = 6
  };
};
// The logo's picture file and the image field's cells, for which it is loaded.
inline constexpr std::string_view kLogoPicture = "logowyrn.pcx";
inline constexpr int kLogoPictureRows = 20, kLogoPictureColumns = 60;
struct LogoField {
  enum : int { kImage = 1, kContinue = 2 };
};
struct MessageField {
  enum : int { kLine1 = 1, kLine2 = 2, kLine3 = 3, kOk = 4 };
};

// The maker's lines on the title screen (plainly fictional).
inline constexpr std::string_view kMakerName = " Wyrnwood Flow Instruments Ltd";  // 30 characters
inline constexpr std::string_view kMakerTown = "  Sampleford, Examplia  ";        // 24
inline constexpr std::string_view kMakerPhone = "(000) 555-0100";                 // 14
inline constexpr std::string_view kMakerFax = "(000) 555-0199";                   // 14

}  // namespace kv
