// DOS file services on the host: DOS names resolved in a directory (exact
// match first, then without regard to case), the read-only attribute, and
// opening and deleting plain files the way a DOS program may.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/dos_error.h"

namespace kv {

// An owned file descriptor, closed when it goes out of scope.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(FileHandle&& other) noexcept : fd_(other.release()) {}
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor; answers the errno of a failing close, else 0.
  int reset();

 private:
  int fd_ = -1;
};

// Which file an open handle or a name stands for.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct ResolvedName {
  DosError error = DosError::kNone;  // or kFileNotFound, or kPathNotFound (not a name in this directory)
  std::string host_name;  // the entry's name in the directory (the name as given when none matched)
};

// Resolves a DOS file name in `dir`: a final "." means no extension; the
// exact name first, otherwise the first entry (in name order) that matches
// without regard to letter case. A name holding "/", "\" or a drive letter,
// an empty name and the names "." and ".." never name a file here (error 3).
ResolvedName ResolveDosName(const std::filesystem::path& dir, std::string_view dos_name);

// The DOS read-only attribute: the owner's write bit is clear, or this user
// may not write the file. Holds for root too.
bool IsReadOnly(const std::filesystem::path& file);

enum class OpenMode {
  kRead,                // read only
  kReadWrite,           // read and write; a read-only file fails with error 5
  kReadWriteIfAllowed,  // read and write where the file allows it, else read only
};

struct OpenedFile {
  DosError error = DosError::kNone;
  FileHandle handle;
  std::string host_name;
  FileIdentity identity;
  bool read_only = false;  // the file carries the read-only attribute
  bool writable = false;   // the handle was opened for writing
};

// Opens an existing plain file (never a directory, FIFO, device or symbolic
// link: those fail with error 5) by its DOS name in `dir`. Never creates.
OpenedFile OpenExistingFile(const std::filesystem::path& dir, std::string_view dos_name, OpenMode mode);

// Opens the file by its DOS name for reading, creating it empty (under the
// name as given) when it does not exist.
OpenedFile OpenOrCreateFile(const std::filesystem::path& dir, std::string_view dos_name);

// The entries of one directory, read once, for opening many files in it by
// their DOS names without a look through the directory for each: as
// OpenExistingFile does, except that a name differing only in case is found
// among the entries read at the start (a name that is there exactly is
// always found, whenever it came).
class DosDirectory {
 public:
  explicit DosDirectory(std::filesystem::path dir);

  // As OpenExistingFile(dir, dos_name, mode).
  OpenedFile OpenExisting(std::string_view dos_name, OpenMode mode) const;

 private:
  std::filesystem::path dir_;
  bool read_ = false;
  struct Entry {
    std::string name;
    bool plain = false;  // known to be a plain file
  };
  std::vector<Entry> entries_;                               // in name order
  std::vector<std::pair<std::string, std::string>> folded_;  // lower-case name and entry, in that order
};

// Deletes `host_name` in `dir` as DOS would: refused (error 5) when the file is
// read-only or when it is no longer the file `expected` (replaced meanwhile).
// The file removed is the file checked, whatever renames run in the folder
// meanwhile. `known_writable`: the caller holds the file `expected` open for
// writing, so this user may write it (only its write bit is looked at again).
// Keep the file open until this returns, so that its identity stays its own.
DosError DeleteFile(const std::filesystem::path& dir, const std::string& host_name,
                    const FileIdentity& expected, bool known_writable = false);

}  // namespace kv
