#include "shell/launch.h"

#include <cfenv>

#include "platform/process/run_program.h"

namespace kv {
namespace {

enum class How { kResident, kSwapped };

void Run(ShellState& shell, std::string_view command_line, How how) {
  shell.error.Clear();
  shell.run_code = 0;
  Console& console = shell.console;
  CommandLine line = SplitCommandLine(command_line);
  ChildCommand command = ResolveCommand(".", line, how == How::kResident);
  console.HandOver();
  ChildResult result;
  if (command.error == DosError::kNone) result = RunChild(".", command);
  command.folder.reset();  // an emulator's files go as soon as it has ended
  // Standard floating-point settings after every child: on DOS a child shared the
  // coprocessor and could leave its control word changed; here a child has its
  // own, so this only undoes what this process itself may have changed.
  std::fesetenv(FE_DFL_ENV);
  // A failure stays in sight until a key is pressed; a missing program and a
  // good end return at once.
  if (const std::string failure = ChildFailure(command, result); !failure.empty())
    console.HoldPlainScreen(failure + " Press any key to return to the menu.");
  console.TakeBack();
  if (how == How::kResident) {
    shell.run_code = result.started ? result.exit_code : -1;
  } else {
    shell.run_code = result.started ? 0 : -4;
    if (!result.started) {
      if (command.error != DosError::kNone) {
        shell.error.Set(command.error, line.program);
      } else {
        shell.error.SetFromErrno(result.error, line.program);
      }
    }
  }
}

}  // namespace

void RunResident(ShellState& shell, std::string_view command_line) {
  Run(shell, command_line, How::kResident);
}

void RunSwapped(ShellState& shell, std::string_view command_line) { Run(shell, command_line, How::kSwapped); }

}  // namespace kv
