#include "platform/files/dos_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/base/ascii.h"
#include "platform/base/dos_error.h"
#include "platform/base/file_in_directory.h"

namespace kv {

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

int FileHandle::reset() {
  if (fd_ < 0) return 0;
  int result = ::close(fd_) == 0 ? 0 : errno;
  fd_ = -1;
  return result;
}

namespace {

bool NamesNoFileHere(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return true;
  if (name.size() >= 2 && name[1] == ':') return true;  // a drive
  return name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos;
}

std::optional<std::string> FindIgnoringCase(const std::filesystem::path& dir, std::string_view name) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return std::nullopt;
  std::vector<std::string> matches;
  while (dirent* entry = ::readdir(d)) {
    if (EqualsIgnoringAsciiCase(entry->d_name, name)) matches.emplace_back(entry->d_name);
  }
  ::closedir(d);
  if (matches.empty()) return std::nullopt;
  return *std::min_element(matches.begin(), matches.end());
}

}  // namespace

namespace {

// The name as it stands in a directory: a final "." means no extension.
// Empty when the name can name no file here.
std::optional<std::string_view> EntryName(std::string_view dos_name) {
  std::string_view name = dos_name;
  if (!name.empty() && name.back() == '.' && name != "." && name != "..") name.remove_suffix(1);
  if (NamesNoFileHere(name)) return std::nullopt;
  return name;
}

// ResolveDosName; `exact_plain` tells that the exact name was found and is a plain file.
ResolvedName Resolve(const std::filesystem::path& dir, std::string_view dos_name, bool& exact_plain) {
  exact_plain = false;
  const std::optional<std::string_view> name = EntryName(dos_name);
  if (!name) return {DosError::kPathNotFound, std::string(dos_name)};
  std::string exact(*name);
  struct stat st {};
  if (::lstat(FileInDirectory(dir, exact).c_str(), &st) == 0) {
    exact_plain = S_ISREG(st.st_mode);
    return {DosError::kNone, exact};
  }
  if (auto found = FindIgnoringCase(dir, *name)) return {DosError::kNone, *found};
  return {DosError::kFileNotFound, exact};
}

}  // namespace

ResolvedName ResolveDosName(const std::filesystem::path& dir, std::string_view dos_name) {
  bool exact_plain = false;
  return Resolve(dir, dos_name, exact_plain);
}

bool IsReadOnly(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return false;
  if ((st.st_mode & S_IWUSR) == 0) return true;
  return ::access(file.c_str(), W_OK) != 0;
}

namespace {

OpenedFile Failed(DosError error, std::string host_name, bool read_only = false) {
  OpenedFile out;
  out.error = error;
  out.host_name = std::move(host_name);
  out.read_only = read_only;
  return out;
}

// open(2) for an entry believed to be a plain file. O_NONBLOCK: should the
// entry become a FIFO meanwhile, the open must not hang (it is refused after
// it). O_NOATIME where the host has it: looking at a file leaves its access
// time alone (refused unless we own the file; then opened without it).
int OpenPlain(const std::filesystem::path& path, int access_mode, int& status_flags) {
#ifdef O_NOATIME
  status_flags = O_NONBLOCK | O_NOATIME;
  int fd = ::open(path.c_str(), access_mode | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | status_flags);
  if (fd >= 0 || errno != EPERM) return fd;
#endif
  status_flags = O_NONBLOCK;
  return ::open(path.c_str(), access_mode | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | status_flags);
}

// Opens `host_name` in `dir`. Only a plain file is opened: a directory, FIFO,
// device or symbolic link is refused before any open (`known_plain`: the
// caller has just seen a plain file there), so that no device is opened.
OpenedFile OpenResolved(const std::filesystem::path& dir, const std::string& host_name, OpenMode mode,
                        bool known_plain) {
  const std::filesystem::path path = FileInDirectory(dir, host_name);
  struct stat st {};
  if (!known_plain) {
    if (::lstat(path.c_str(), &st) != 0) return Failed(DosErrorFromErrno(errno), host_name);
    if (!S_ISREG(st.st_mode)) return Failed(DosError::kAccessDenied, host_name);
  }
  bool want_write = mode != OpenMode::kRead;
  bool may_write = want_write;  // known only when tried
  int status_flags = 0;
  int fd = OpenPlain(path, want_write ? O_RDWR : O_RDONLY, status_flags);
  if (fd < 0 && want_write && (errno == EACCES || errno == EROFS)) {
    if (mode == OpenMode::kReadWrite) return Failed(DosError::kAccessDenied, host_name, true);
    want_write = may_write = false;
    fd = OpenPlain(path, O_RDONLY, status_flags);
  }
  if (fd < 0) return Failed(errno == ELOOP ? DosError::kAccessDenied : DosErrorFromErrno(errno), host_name);
  FileHandle handle(fd);
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return Failed(DosError::kAccessDenied, host_name);
  const FileIdentity identity{st.st_dev, st.st_ino};
  bool read_only = (st.st_mode & S_IWUSR) == 0;
  if (!read_only && mode == OpenMode::kRead) may_write = ::access(path.c_str(), W_OK) == 0;
  read_only = read_only || !may_write;
  if (read_only && want_write) {
    // Opened for writing although read-only (root may): read only after all.
    if (mode == OpenMode::kReadWrite) return Failed(DosError::kAccessDenied, host_name, true);
    want_write = false;
    handle = FileHandle(OpenPlain(path, O_RDONLY, status_flags));
    if (!handle.valid()) return Failed(DosErrorFromErrno(errno), host_name, true);
    if (::fstat(handle.get(), &st) != 0 || FileIdentity{st.st_dev, st.st_ino} != identity) {
      return Failed(DosError::kAccessDenied, host_name, true);
    }
  }
  // O_NONBLOCK stays: it changes nothing for a plain file, and clearing it would cost a call per file.
  OpenedFile out;
  out.host_name = host_name;
  out.identity = identity;
  out.read_only = read_only;
  out.writable = want_write;
  out.handle = std::move(handle);
  return out;
}

}  // namespace

OpenedFile OpenExistingFile(const std::filesystem::path& dir, std::string_view dos_name, OpenMode mode) {
  bool exact_plain = false;
  ResolvedName resolved = Resolve(dir, dos_name, exact_plain);
  if (resolved.error != DosError::kNone) return Failed(resolved.error, resolved.host_name);
  return OpenResolved(dir, resolved.host_name, mode, exact_plain);
}

OpenedFile OpenOrCreateFile(const std::filesystem::path& dir, std::string_view dos_name) {
  ResolvedName resolved = ResolveDosName(dir, dos_name);
  if (resolved.error == DosError::kFileNotFound) {
    int fd = ::open(FileInDirectory(dir, resolved.host_name).c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) {
      OpenedFile out;
      out.error = DosErrorFromErrno(errno);
      out.host_name = resolved.host_name;
      return out;
    }
    if (fd >= 0) ::close(fd);
  } else if (resolved.error != DosError::kNone) {
    OpenedFile out;
    out.error = resolved.error;
    out.host_name = resolved.host_name;
    return out;
  }
  return OpenResolved(dir, resolved.host_name, OpenMode::kRead, false);
}

namespace {

std::string Folded(std::string_view name) { return AsciiLower(name); }

}  // namespace

DosDirectory::DosDirectory(std::filesystem::path dir) : dir_(std::move(dir)) {
  DIR* d = ::opendir(dir_.empty() ? "." : dir_.c_str());
  if (d == nullptr) return;
  errno = 0;
  while (dirent* entry = ::readdir(d)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") entries_.push_back({std::string(name), entry->d_type == DT_REG});
  }
  read_ = errno == 0;
  ::closedir(d);
  std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  folded_.reserve(entries_.size());
  for (const Entry& e : entries_) folded_.emplace_back(Folded(e.name), e.name);
  // Stable: among names that differ in case only, the first in name order comes first.
  std::stable_sort(folded_.begin(), folded_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
}

OpenedFile DosDirectory::OpenExisting(std::string_view dos_name, OpenMode mode) const {
  if (!read_) return OpenExistingFile(dir_, dos_name, mode);
  const std::optional<std::string_view> name = EntryName(dos_name);
  if (!name) return Failed(DosError::kPathNotFound, std::string(dos_name));
  std::string exact(*name);
  auto entry = std::lower_bound(entries_.begin(), entries_.end(), exact,
                                [](const Entry& e, const std::string& n) { return e.name < n; });
  if (entry != entries_.end() && entry->name == exact) {
    OpenedFile out = OpenResolved(dir_, exact, mode, entry->plain);
    // Gone since the entries were read: looked up afresh.
    return out.error == DosError::kFileNotFound ? OpenExistingFile(dir_, dos_name, mode) : std::move(out);
  }
  struct stat st {};
  if (::lstat(FileInDirectory(dir_, exact).c_str(), &st) == 0) {
    return S_ISREG(st.st_mode) ? OpenResolved(dir_, exact, mode, true)
                               : Failed(DosError::kAccessDenied, exact);
  }
  const std::string folded = Folded(exact);
  auto match = std::lower_bound(folded_.begin(), folded_.end(), folded,
                                [](const auto& f, const std::string& n) { return f.first < n; });
  if (match != folded_.end() && match->first == folded) return OpenResolved(dir_, match->second, mode, false);
  return Failed(DosError::kFileNotFound, exact);
}

namespace {

// Whether the file at `path`, whose status is `st`, is the file `expected`
// and may be deleted: a plain file, not read-only.
bool Deletable(const std::filesystem::path& path, const struct stat& st, const FileIdentity& expected,
               bool known_writable) {
  if (!S_ISREG(st.st_mode) || FileIdentity{st.st_dev, st.st_ino} != expected) return false;
  // Read-only as IsReadOnly tells it, from the status at hand.
  if ((st.st_mode & S_IWUSR) == 0) return false;
  return known_writable || ::access(path.c_str(), W_OK) == 0;
}

// A name of its own in `dir` for the file `id` on its way out.
std::filesystem::path PrivateName(const std::filesystem::path& dir, const FileIdentity& id,
                                  unsigned attempt) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = ".~deleting.";
  for (auto v = static_cast<std::uint64_t>(id.inode); v != 0; v >>= 4) name += kHex[v & 15];
  name += '.';
  name += kHex[attempt & 15];
  return FileInDirectory(dir, name);
}

}  // namespace

DosError DeleteFile(const std::filesystem::path& dir, const std::string& host_name,
                    const FileIdentity& expected, bool known_writable) {
  const std::filesystem::path path = FileInDirectory(dir, host_name);
  // The name is taken away first, so that whatever is checked is what is
  // removed, whatever renames run beside: the file under a name of our own
  // is checked, then removed, or put back when it is not the one expected.
  std::filesystem::path own;
  int moved = -1;
  for (unsigned attempt = 0; attempt < 16; ++attempt) {
    own = PrivateName(dir, expected, attempt);
    moved = ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, own.c_str(), RENAME_NOREPLACE);
    if (moved == 0 || errno != EEXIST) break;
  }
  struct stat st {};
  if (moved != 0) {
    if (errno != EINVAL && errno != ENOSYS) return DosErrorFromErrno(errno);
    // A file system without the exclusive rename: checked and removed by name.
    if (::lstat(path.c_str(), &st) != 0) return DosErrorFromErrno(errno);
    if (!Deletable(path, st, expected, known_writable)) return DosError::kAccessDenied;
    return ::unlink(path.c_str()) == 0 ? DosError::kNone : DosErrorFromErrno(errno);
  }
  if (::lstat(own.c_str(), &st) != 0) return DosErrorFromErrno(errno);
  DosError result = DosError::kNone;
  if (!Deletable(own, st, expected, known_writable)) {
    result = DosError::kAccessDenied;
  } else if (::unlink(own.c_str()) != 0) {
    result = DosErrorFromErrno(errno);
  } else {
    return DosError::kNone;
  }
  // Put back, never over a file that took the name meanwhile (it then keeps ours).
  ::renameat2(AT_FDCWD, own.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
  return result;
}

}  // namespace kv
