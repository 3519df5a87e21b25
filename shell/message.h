// The three-line message box and the report of a pending platform error.
#pragma once

#include <string>
#include <string_view>

#include "shell/shell_state.h"

namespace kv {

// A message line centred within its 45 characters: leading and trailing
// blanks dropped, then ceil((45 - n) / 2) blanks in front.
std::string CentreMessageLine(std::string_view line);

// Shows the three MessageLines until the user acknowledges them; they are
// blank afterwards and the colour table is as it was.
void ShowMessage(ShellState& shell);

// The line break inside ErrorReport: LF then CR.
inline constexpr std::string_view kReportBreak = "\n\r";

// Whether ErrorReport starts with a "Cause:" line, or keeps the former report in its place.
enum class CauseLine : bool { kWritten, kLeftOut };

// Builds ErrorReport from the cause (unless left out: then the former report
// starts it), the error's file and its number and description.
void BuildErrorReport(ShellState& shell, std::string_view cause, CauseLine cause_line);

// Reports the pending error in the halt dialog; false (and nothing shown) when there is none.
bool ShowError(ShellState& shell, std::string_view cause, CauseLine cause_line);

}  // namespace kv
