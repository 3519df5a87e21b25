#include "shell/main_menu.h"

#include "platform/picture/picture_file.h"
#include "shell/colour_table.h"
#include "shell/launch.h"
#include "shell/screens/screen_layouts.h"
#include "shell/view_help.h"

namespace kv {
namespace {

constexpr std::string_view kSizingCommand = "MXC.EXE";
constexpr std::string_view kPurgeCommand = "\\command.com /c 2.BAT";

}  // namespace

void ShowLogo(ShellState& shell) {
  WindowSystem& w = shell.windows;
  // Read from the current folder for the image field's cells; a file that
  // cannot be had leaves the rectangle blank.
  const PictureVariable picture =
      LoadPictureFile(".", kLogoPicture, kLogoPictureColumns, kLogoPictureRows).picture;
  HeldScreen logo(w, LogoScreen());
  w.BindVariables(*logo, {&picture});
  w.OpenScreen(*logo);
  w.DisplayFields(WindowSystem::kAllFields, WindowSystem::kAllFields);
  do {
    w.AcceptInput();
  } while (w.CurrentField() != LogoField::kContinue);
}

void MainMenu(ShellState& shell) {
  WindowSystem& w = shell.windows;
  HeldScreen menu(w, MenuScreen());
  HeldScreen clear(w, ClearScreen());
  ShowLogo(shell);
  w.OpenScreen(*menu);
  for (;;) {
    w.DisplayFields(WindowSystem::kAllFields, WindowSystem::kAllFields);
    w.AcceptInput();
    switch (w.CurrentField()) {
      case MenuField::kRunProgram:
        w.OpenScreen(*clear);
        RunSwapped(shell, kSizingCommand);
        w.CloseScreen(*clear);
        shell.console.ReloadCharacterSet();  // the pointer and marks again, after the child's screen
        break;
      case MenuField::kPurgeFiles:
        w.OpenScreen(*clear);
        RunResident(shell, kPurgeCommand);
        w.CloseScreen(*clear);
        shell.console.ReloadCharacterSet();  // the pointer and marks again, after the child's screen
        break;
      case MenuField::kHelp:
        ViewHelp(shell);
        w.DisplayFields(MenuField::kHelp, MenuField::kHelp);
        break;
      case MenuField::kExit: return;  // the held screens close as the procedure leaves
      default: break;
    }
  }
}

void RunShell(ShellState& shell, const char* path_env, const std::filesystem::path& installed_style) {
  Console& console = shell.console;
  console.ReloadCharacterSet();  // the platform's radio marks and mouse pointer
  console.SetBrightBackgrounds();
  LoadColourTable(shell.colours, "TUMBLEX.STY", console.Monochrome(), ".", path_env, installed_style);
  console.SetMousePosition(1, 1);
  console.SetOverrideColour(0x07);
  console.BlankScreen();
  console.ClearOverrideColour();
  MainMenu(shell);
}

}  // namespace kv
