// DOS error numbers and their short descriptions, and the platform's
// pending error (ErrorCode, ErrorText, ErrorFile).
#pragma once

#include <string>
#include <string_view>

namespace kv {

namespace dos {
inline constexpr int kNone = 0;
inline constexpr int kInvalidFunction = 1;
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kInvalidHandle = 6;
inline constexpr int kInsufficientMemory = 8;
inline constexpr int kInvalidAccessCode = 12;
inline constexpr int kInvalidData = 13;
inline constexpr int kInvalidDrive = 15;
inline constexpr int kWriteProtected = 19;
inline constexpr int kNotReady = 21;
inline constexpr int kSeekError = 25;
inline constexpr int kOutOfPaper = 28;
inline constexpr int kWriteFault = 29;
inline constexpr int kReadFault = 30;
inline constexpr int kGeneralFailure = 31;
inline constexpr int kSharingViolation = 32;
inline constexpr int kHandleEof = 38;
inline constexpr int kDiskFull = 39;
inline constexpr int kFileExists = 80;
}  // namespace dos

// Short description of a DOS error number ("File not found" ...).
std::string_view DosErrorText(int code);

// The DOS error number that best describes a host errno value.
int DosErrorFromErrno(int err);

// The platform's pending error: a DOS number (0 for none), its description
// (80 characters when read as ErrorText) and the file concerned (blank when none).
class PendingError {
 public:
  void Set(int code, std::string_view file = {});
  void SetFromErrno(int err, std::string_view file = {}) { Set(DosErrorFromErrno(err), file); }
  void Clear();

  int Code() const { return code_; }
  // ErrorText: the description padded to 80 characters.
  std::string Text() const;
  // ErrorFile: the file's name, blank when the error concerns no file.
  const std::string& File() const { return file_; }

 private:
  int code_ = 0;
  std::string file_;
};

}  // namespace kv
