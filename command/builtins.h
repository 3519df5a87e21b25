// The built-in commands: one function each, found by name in one table.
#pragma once

#include <string_view>

#include "command/interpreter.h"

namespace kv {

using BuiltIn = void (*)(Interpreter&, const Invocation&);

// The built-in of that name (upper case), or null.
BuiltIn FindBuiltIn(std::string_view name);

// builtins_flow.cpp: the batch file's own commands.
void EchoCommand(Interpreter& in, const Invocation& c);
void RemCommand(Interpreter& in, const Invocation& c);
void GotoCommand(Interpreter& in, const Invocation& c);
void SetCommand(Interpreter& in, const Invocation& c);
void ShiftCommand(Interpreter& in, const Invocation& c);
void CallCommand(Interpreter& in, const Invocation& c);
void PauseCommand(Interpreter& in, const Invocation& c);
void ClsCommand(Interpreter& in, const Invocation& c);
void VerCommand(Interpreter& in, const Invocation& c);
void ExitCommand(Interpreter& in, const Invocation& c);

// builtins_files.cpp: files and folders.
void CdCommand(Interpreter& in, const Invocation& c);
void DelCommand(Interpreter& in, const Invocation& c);
void RenCommand(Interpreter& in, const Invocation& c);
void CopyCommand(Interpreter& in, const Invocation& c);
void TypeCommand(Interpreter& in, const Invocation& c);

// dir_listing.cpp.
void DirCommand(Interpreter& in, const Invocation& c);

// filters.cpp: what batch files pipe into.
void SortCommand(Interpreter& in, const Invocation& c);
void FindCommand(Interpreter& in, const Invocation& c);
void MoreCommand(Interpreter& in, const Invocation& c);

}  // namespace kv
