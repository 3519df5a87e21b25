// The entries of a folder a DOS program could see: those whose host names are
// DOS 8.3 names, with what DIR, DEL, FOR and IF EXIST look at.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

struct FolderEntry {
  std::string host_name;
  std::string dos_name;  // upper case
  bool folder = false;
  bool read_only = false;  // only when asked for
  std::uint64_t size = 0;
  std::time_t modified = 0;
};

// The plain files and folders of `folder` with DOS names, matching
// `pattern` (DOS wildcards; empty for all), in name order.
std::vector<FolderEntry> ListFolder(const std::filesystem::path& folder, std::string_view pattern,
                                    bool want_read_only);

}  // namespace kv
