// kelvorn: the menu shell.
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/base/command_line.h"
#include "platform/base/environment.h"
#include "platform/files/program_location.h"
#include "platform/process/fatal_error.h"
#include "platform/terminal/console.h"
#include "platform/terminal/terminal_caps.h"
#include "shell/folder_check.h"
#include "shell/main_menu.h"

namespace {

constexpr std::string_view kProgram = "kelvorn";
// The same spelling stands in the help text below, which has to be changed along with it.
constexpr std::string_view kCheckOption = "--check";

constexpr std::string_view kHelp =
    "Usage: kelvorn [--check | --help | --version]\n"
    "The menu shell of THE KELVORN PROGRAM, full screen in this terminal.\n"
    "Start it from the working folder: the one that holds readme.txt,\n"
    "logowyrn.pcx, TUMBLEX.STY, 2.BAT, MXC.EXE and the job files, with\n"
    "MXPURGE there or on PATH.\n"
    "\n"
    "  --check    tell which of those files are here and usable and which\n"
    "             printer ports are ready; status 0 when the menu has all it needs\n"
    "  -h, --help show this text\n"
    "  --version  show the version\n"
    "\n"
    "kelvorn-demo starts the shell in a copy of the sample folder.\n"
    "See kelvorn(1) and the user's guide.\n";

// The style file installed with the program, beside its bin folder.
std::filesystem::path InstalledStyleFile() { return kv::InstalledFile(KELVORN_DATA_FROM_BIN, "TUMBLEX.STY"); }

// Answers the exit status: 2 when no terminal could be opened, which is reported on standard
// error, and 0 after the menu has ended.
int RunMenu() {
  std::string error;
  std::unique_ptr<kv::Console> console = kv::Console::OpenTerminal(kv::ProcessEnvironment(), error);
  if (!console) {
    std::fprintf(stderr, "kelvorn: %s\n", error.c_str());
    return 2;
  }
  {
    // The shell works on the console it is given, so the block destroys it before the console is
    // released below.
    kv::ShellState shell(*console);
    kv::RunShell(shell, kv::ProcessEnvironment()("PATH"), InstalledStyleFile());
  }
  console.reset();  // the terminal as it was found
  return 0;
}

// Runs the folder check with the default working folder "." and the process's own environment.
// Status 1 stands both for a folder that lacks something and for a report that could not be
// written.
int Check() {
  kv::FolderCheckPlaces places;
  places.path_env = kv::ProcessEnvironment()("PATH");
  places.installed_style = InstalledStyleFile();
  kv::FolderCheck check = kv::CheckFolder(places);
  // Tested first: a complete folder still gives status 1 when its report did not get out.
  if (!kv::WriteStandardOutput(kProgram, check.report)) return 1;
  return check.complete ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Memory that runs out anywhere (the terminal's start-up, a frame, --check)
  // ends as a screen's does: the terminal back, one line, status 8.
  kv::EndOnLackOfMemory();
  // With a single entry in this list, kOption can only mean --check. A second option would need a
  // further test in the switch, which now goes straight to Check.
  const std::string_view options[] = {kCheckOption};
  kv::CommandRequest request = kv::ReadCommandLine(kProgram, argc, argv, options);
  switch (request.kind) {
    case kv::CommandRequest::Kind::kRun: return RunMenu();
    case kv::CommandRequest::Kind::kHelp: return kv::WriteStandardOutput(kProgram, kHelp) ? 0 : 1;
    case kv::CommandRequest::Kind::kVersion:
      return kv::WriteStandardOutput(kProgram, kv::VersionText(kProgram, KELVORN_VERSION)) ? 0 : 1;
    case kv::CommandRequest::Kind::kOption: return Check();
    // Leaves the switch for the two lines below, which print the parser's message on standard
    // error and answer the usage status.
    case kv::CommandRequest::Kind::kUsageError: break;
  }
  std::fprintf(stderr, "%s\n", request.error.c_str());
  return kv::kUsageStatus;
}
