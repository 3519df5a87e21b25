/*
 * Shows three lines of text in a box until they are acknowledged, and turns a pending error into
 * the report for the halt dialog. ShowError stops at once when no error is pending; otherwise
 * BuildErrorReport fills shell.error_report and HaltDialog receives it. The message lines and the
 * report both live in the shared ShellState at fixed lengths.
 */
#include "shell/message.h"

#include "platform/base/fixed_text.h"
#include "shell/halt_dialog.h"
#include "shell/screens/screen_layouts.h"

namespace kv {

std::string CentreMessageLine(std::string_view line) {
  std::string_view text = Trim(line).substr(0, kMessageLineLength);
  std::size_t n = text.size();
  // Adding one before halving rounds up: 10 characters get 18 blanks in front, which leaves 17
  // behind.
  std::size_t front = (kMessageLineLength - n + 1) / 2;
  return Fixed(std::string(front, ' ') + std::string(text), kMessageLineLength);
}

void ShowMessage(ShellState& shell) {
  WindowSystem& w = shell.windows;
  HeldScreen window(w, MessageWindow());
  w.BindVariables(*window, {&shell.message_lines[0], &shell.message_lines[1], &shell.message_lines[2]});
  const ColourTable saved = shell.colours;
  // MessageWindow's colour numbers are meant as attributes, so the identity table has to be in
  // place while it is drawn.
  shell.colours = IdentityColourTable();
  for (std::string& line : shell.message_lines) line = CentreMessageLine(line);
  w.OpenScreen(*window);
  w.DisplayFields(WindowSystem::kAllFields, WindowSystem::kAllFields);
  w.AcceptInput();
  for (std::string& line : shell.message_lines) line = Fixed("", kMessageLineLength);
  // The screen under the window holds its attributes already: it shows in the
  // caller's colours as soon as the window is closed.
  shell.colours = saved;
  w.CloseScreen(*window);
}

void BuildErrorReport(ShellState& shell, std::string_view cause, CauseLine cause_line) {
  std::string& report = shell.error_report;
  auto assign = [&](std::string text) { report = Fixed(text, kErrorReportLength); };
  if (cause_line == CauseLine::kWritten) assign("Cause: " + std::string(cause) + std::string(kReportBreak));
  if (!IsBlank(shell.error.File())) {
    // The padding is cut before more is joined on; otherwise the new text would land beyond the
    // fixed length.
    assign(std::string(TrimRight(report)) + "File : " + shell.error.File() + std::string(kReportBreak));
  }
  assign(std::string(TrimRight(report)) + "Error: " + std::to_string(DosErrorNumber(shell.error.Code())) +
         " - " + shell.error.Text() + std::string(kReportBreak));
}

bool ShowError(ShellState& shell, std::string_view cause, CauseLine cause_line) {
  if (shell.error.Code() == DosError::kNone) return false;
  BuildErrorReport(shell, cause, cause_line);
  HaltDialog(shell, shell.error_report);
  return true;
}

}  // namespace kv
