#include "command/builtins.h"

#include <array>
#include <utility>

namespace kv {

BuiltIn FindBuiltIn(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, BuiltIn>, 22> kTable = {{
      {"CALL", CallCommand},  {"CD", CdCommand},       {"CHDIR", CdCommand},    {"CLS", ClsCommand},
      {"COPY", CopyCommand},  {"DEL", DelCommand},     {"DIR", DirCommand},     {"ECHO", EchoCommand},
      {"ERASE", DelCommand},  {"EXIT", ExitCommand},   {"FIND", FindCommand},   {"GOTO", GotoCommand},
      {"MORE", MoreCommand},  {"PAUSE", PauseCommand}, {"REM", RemCommand},     {"REN", RenCommand},
      {"RENAME", RenCommand}, {"SET", SetCommand},     {"SHIFT", ShiftCommand}, {"SORT", SortCommand},
      {"TYPE", TypeCommand},  {"VER", VerCommand},
  }};
  for (const auto& [n, run] : kTable) {
    if (n == name) return run;
  }
  return nullptr;
}

}  // namespace kv
