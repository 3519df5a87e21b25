// Where the running program lives, for the files installed beside it.
#pragma once

#include <filesystem>
#include <string_view>

namespace kv {

// The folder of the running program's executable, symbolic links resolved;
// empty when the host cannot tell.
std::filesystem::path ProgramDirectory();

// Whether `path` is a plain file (symbolic links followed) that this
// process may execute.
bool IsExecutableFile(const std::filesystem::path& path);

// A command found as a shell finds it: a name with a slash as it is, else
// the first executable file of that name in `path_value`'s folders (a ":"
// list; an empty entry is the current folder). Empty when there is none.
std::filesystem::path FindCommand(std::string_view name, std::string_view path_value);

// `relative` (a folder, relative to the program's folder unless absolute)
// joined with `name`; empty when the program's folder cannot be told.
std::filesystem::path InstalledFile(std::string_view relative, std::string_view name);

}  // namespace kv
