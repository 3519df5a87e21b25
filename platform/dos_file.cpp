#include "platform/dos_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include "platform/dos_error.h"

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

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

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
    if (EqualsIgnoringCase(entry->d_name, name)) matches.emplace_back(entry->d_name);
  }
  ::closedir(d);
  if (matches.empty()) return std::nullopt;
  return *std::min_element(matches.begin(), matches.end());
}

std::filesystem::path In(const std::filesystem::path& dir, const std::string& name) {
  return dir.empty() ? std::filesystem::path(name) : dir / name;
}

}  // namespace

ResolvedName ResolveDosName(const std::filesystem::path& dir, std::string_view dos_name) {
  std::string_view name = dos_name;
  if (!name.empty() && name.back() == '.' && name != "." && name != "..") name.remove_suffix(1);
  if (NamesNoFileHere(name)) return {dos::kPathNotFound, std::string(dos_name)};
  std::string exact(name);
  struct stat st{};
  if (::lstat(In(dir, exact).c_str(), &st) == 0) return {0, exact};
  if (auto found = FindIgnoringCase(dir, name)) return {0, *found};
  return {dos::kFileNotFound, exact};
}

bool IsReadOnly(const std::filesystem::path& file) {
  struct stat st{};
  if (::stat(file.c_str(), &st) != 0) return false;
  if ((st.st_mode & S_IWUSR) == 0) return true;
  return ::access(file.c_str(), W_OK) != 0;
}

FileIdentity IdentityOf(int fd) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) return {};
  return {st.st_dev, st.st_ino};
}

namespace {

OpenedFile OpenResolved(const std::filesystem::path& dir, const std::string& host_name, OpenMode mode) {
  OpenedFile out;
  out.host_name = host_name;
  const std::filesystem::path path = In(dir, host_name);
  out.read_only = IsReadOnly(path);
  bool want_write = mode == OpenMode::kReadWrite || (mode == OpenMode::kReadWriteIfAllowed && !out.read_only);
  if (mode == OpenMode::kReadWrite && out.read_only) {
    out.error = dos::kAccessDenied;
    return out;
  }
  // O_NONBLOCK: a FIFO must not hang the open; it is refused below anyway.
  int flags = (want_write ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
  int fd = ::open(path.c_str(), flags);
  if (fd < 0 && want_write && mode == OpenMode::kReadWriteIfAllowed && (errno == EACCES || errno == EROFS)) {
    want_write = false;
    fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  }
  if (fd < 0) {
    out.error = errno == ELOOP ? dos::kAccessDenied : DosErrorFromErrno(errno);
    return out;
  }
  FileHandle handle(fd);
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    out.error = dos::kAccessDenied;
    return out;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  out.identity = {st.st_dev, st.st_ino};
  out.writable = want_write;
  out.handle = std::move(handle);
  return out;
}

}  // namespace

OpenedFile OpenExistingFile(const std::filesystem::path& dir, std::string_view dos_name, OpenMode mode) {
  ResolvedName resolved = ResolveDosName(dir, dos_name);
  if (resolved.error != 0) {
    OpenedFile out;
    out.error = resolved.error;
    out.host_name = resolved.host_name;
    return out;
  }
  return OpenResolved(dir, resolved.host_name, mode);
}

OpenedFile OpenOrCreateFile(const std::filesystem::path& dir, std::string_view dos_name) {
  ResolvedName resolved = ResolveDosName(dir, dos_name);
  if (resolved.error == dos::kFileNotFound) {
    int fd = ::open(In(dir, resolved.host_name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) {
      OpenedFile out;
      out.error = DosErrorFromErrno(errno);
      out.host_name = resolved.host_name;
      return out;
    }
    if (fd >= 0) ::close(fd);
  } else if (resolved.error != 0) {
    OpenedFile out;
    out.error = resolved.error;
    out.host_name = resolved.host_name;
    return out;
  }
  return OpenResolved(dir, resolved.host_name, OpenMode::kRead);
}

int DeleteFile(const std::filesystem::path& dir, const std::string& host_name, const FileIdentity& expected) {
  const std::filesystem::path path = In(dir, host_name);
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return DosErrorFromErrno(errno);
  if (!S_ISREG(st.st_mode) || FileIdentity{st.st_dev, st.st_ino} != expected) return dos::kAccessDenied;
  if (IsReadOnly(path)) return dos::kAccessDenied;
  if (::unlink(path.c_str()) != 0) return DosErrorFromErrno(errno);
  return 0;
}

}  // namespace kv
