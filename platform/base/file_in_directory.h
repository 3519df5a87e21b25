// The path of a file in a directory, where an empty directory is the current one.
#pragma once

#include <filesystem>
#include <string_view>

namespace kv {

inline std::filesystem::path FileInDirectory(const std::filesystem::path& dir, std::string_view name) {
  return dir.empty() ? std::filesystem::path(name) : dir / name;
}

}  // namespace kv
