#include "shell/main_menu.h"

#include "platform/files/folder_lock.h"
#include "platform/picture/picture_file.h"
#include "shell/colour_table.h"
#include "shell/launch.h"
#include "shell/message.h"
#include "shell/screens/screen_layouts.h"
#include "shell/view_help.h"

namespace kv {
namespace {

constexpr std::string_view kSizingCommand = "MXC.EXE";
constexpr std::string_view kPurgeCommand = "\\command.com /c 2.BAT";

// Two purges in one folder would share PURGE1.TMP and the job files: the
// second waits for the first.
void TellPurgeBusy(ShellState& shell) {
  shell.message_lines = {"Another user is purging files in this folder.",
                         "Purge Files again when they have finished.",
                         "Press any key to return to the menu."};
  ShowMessage(shell);
}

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

void PurgeFiles(ShellState& shell, ScreenInstance& clear) {
  WindowSystem& w = shell.windows;
  // Held while 2.BAT runs. A folder where the lock file can be neither made
  // nor opened (read-only, a file system without locks) purges unlocked, as
  // before there was a lock: 2.BAT could not write PURGE1.TMP there either.
  const FolderLock lock = FolderLock::Take(".", kPurgeLockFile);
  if (lock.state() == FolderLock::State::kBusy) {
    TellPurgeBusy(shell);
    return;
  }
  w.OpenScreen(clear);
  RunResident(shell, kPurgeCommand);
  w.CloseScreen(clear);
  shell.console.ReloadCharacterSet();  // the pointer and marks again, after the child's screen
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
      case MenuField::kPurgeFiles: PurgeFiles(shell, *clear); break;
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
