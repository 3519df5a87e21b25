#include "command/folder_entries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "command/dos_wildcard.h"
#include "platform/files/dos_file.h"

namespace kv {

std::vector<FolderEntry> ListFolder(const std::filesystem::path& folder, std::string_view pattern,
                                    bool want_read_only) {
  std::vector<FolderEntry> out;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return out;
  const int fd = ::dirfd(dir);
  while (dirent* d = ::readdir(dir)) {
    const std::string_view name = d->d_name;
    if (!IsDosName(name)) continue;
    if (!pattern.empty() && !MatchesDosPattern(pattern, name)) continue;
    struct stat st {};
    if (::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
    FolderEntry e;
    e.host_name = std::string(name);
    e.dos_name = DosDisplayName(name);
    e.folder = S_ISDIR(st.st_mode);
    e.size = e.folder ? 0 : static_cast<std::uint64_t>(st.st_size);
    e.modified = st.st_mtime;
    if (want_read_only) e.read_only = IsReadOnly(folder / e.host_name);
    out.push_back(std::move(e));
  }
  ::closedir(dir);
  std::sort(out.begin(), out.end(), [](const FolderEntry& a, const FolderEntry& b) {
    return a.dos_name != b.dos_name ? a.dos_name < b.dos_name : a.host_name < b.host_name;
  });
  return out;
}

}  // namespace kv
