/*
 * Finds files installed beside the running program: the /proc/self/exe link leads to the
 * executable's folder, onto which a relative folder is joined, and an empty path reports failure
 * at either step.
 */
#include "platform/program_location.h"

#include <system_error>

namespace kv {

std::filesystem::path ProgramDirectory() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.is_absolute()) return {};
  return exe.parent_path();
}

std::filesystem::path InstalledFile(std::string_view relative, std::string_view name) {
  std::filesystem::path folder(relative);
  if (!folder.is_absolute()) {
    std::filesystem::path bin = ProgramDirectory();
    if (bin.empty()) return {};
    folder = bin / folder;
  }
  return (folder / name).lexically_normal();
}

}  // namespace kv
