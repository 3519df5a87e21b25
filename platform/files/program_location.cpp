#include "platform/files/program_location.h"

#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace kv {

std::filesystem::path ProgramDirectory() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.is_absolute()) return {};
  return exe.parent_path();
}

bool IsExecutableFile(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::filesystem::path FindCommand(std::string_view name, std::string_view path_value) {
  if (name.empty()) return {};
  if (name.find('/') != std::string_view::npos)
    return IsExecutableFile(name) ? std::filesystem::path(name) : std::filesystem::path();
  for (;;) {
    const std::size_t colon = path_value.find(':');
    const std::string_view entry = path_value.substr(0, colon);
    const std::filesystem::path candidate = std::filesystem::path(entry.empty() ? "." : entry) / name;
    if (IsExecutableFile(candidate)) return candidate;
    if (colon == std::string_view::npos) return {};
    path_value.remove_prefix(colon + 1);
  }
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
