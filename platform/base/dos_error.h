// DOS error numbers and their short descriptions, and the platform's
// pending error (ErrorCode, ErrorText, ErrorFile).
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

namespace kv {

// A DOS error number, distinct from a host errno value; 0 for none.
enum class DosError : int {
  kNone = 0,
  kInvalidFunction = 1,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kInsufficientMemory = 8,
  kInvalidAccessCode = 12,
  kInvalidData = 13,
  kInvalidDrive = 15,
  kWriteProtected = 19,
  kNotReady = 21,
  kSeekError = 25,
  kOutOfPaper = 28,
  kWriteFault = 29,
  kReadFault = 30,
  kGeneralFailure = 31,
  kSharingViolation = 32,
  kHandleEof = 38,
  kDiskFull = 39,
  kFileExists = 80,
};

// The number as DOS reports it (shown to users and in error reports).
constexpr int DosErrorNumber(DosError error) { return static_cast<int>(error); }

// Writes the number.
std::ostream& operator<<(std::ostream& out, DosError error);

// Short description of a DOS error number ("File not found" ...).
std::string_view DosErrorText(DosError code);

// The DOS error number that best describes a host errno value.
DosError DosErrorFromErrno(int err);

// The platform's pending error: a DOS error (kNone for none), its description
// (80 characters when read as ErrorText) and the file concerned (blank when none).
class PendingError {
 public:
  void Set(DosError code, std::string_view file = {});
  void SetFromErrno(int err, std::string_view file = {}) { Set(DosErrorFromErrno(err), file); }
  void Clear();

  DosError Code() const { return code_; }
  // ErrorText: the description padded to 80 characters.
  std::string Text() const;
  // ErrorFile: the file's name, blank when the error concerns no file.
  const std::string& File() const { return file_; }

 private:
  DosError code_ = DosError::kNone;
  std::string file_;
};

}  // namespace kv
