// Where the running program lives, for the files installed beside it.
#pragma once

#include <filesystem>
#include <string_view>

namespace kv {

// The folder of the running program's executable, symbolic links resolved;
// empty when the host cannot tell.
std::filesystem::path ProgramDirectory();

// `relative` (a folder, relative to the program's folder unless absolute)
// joined with `name`; empty when the program's folder cannot be told.
std::filesystem::path InstalledFile(std::string_view relative, std::string_view name);

}  // namespace kv
