/*
 * Translates host errors into DOS error codes and codes into English text, and holds one error
 * until it is cleared or replaced. The errno mapping folds several host errors into one code, so
 * the original errno cannot be recovered from the result. PendingError keeps a code and a file
 * name that are set and cleared together, and draws its text from the same table as everyone else.
 */
#include "platform/base/dos_error.h"

#include <cerrno>
#include <ostream>

#include "platform/base/fixed_text.h"

namespace kv {

// Streams the number, not the message; use DosErrorText for words.
std::ostream& operator<<(std::ostream& out, DosError error) { return out << DosErrorNumber(error); }

// The views point at string literals, so they stay valid for the whole run. A code without a case
// here gives "Unknown error".
std::string_view DosErrorText(DosError code) {
  switch (code) {
    case DosError::kNone: return "No error";
    case DosError::kInvalidFunction: return "Invalid function";
    case DosError::kFileNotFound: return "File not found";
    case DosError::kPathNotFound: return "Path not found";
    case DosError::kTooManyOpenFiles: return "Too many open files";
    case DosError::kAccessDenied: return "Access denied";
    case DosError::kInvalidHandle: return "Invalid handle";
    case DosError::kInsufficientMemory: return "Insufficient memory";
    case DosError::kInvalidAccessCode: return "Invalid access code";
    case DosError::kInvalidData: return "Invalid data";
    case DosError::kInvalidDrive: return "Invalid drive";
    case DosError::kWriteProtected: return "Disk is write-protected";
    case DosError::kNotReady: return "Device not ready";
    case DosError::kSeekError: return "Seek error";
    case DosError::kOutOfPaper: return "Printer out of paper";
    case DosError::kWriteFault: return "Write fault";
    case DosError::kReadFault: return "Read fault";
    case DosError::kGeneralFailure: return "General failure";
    case DosError::kSharingViolation: return "Sharing violation";
    case DosError::kHandleEof: return "Reached end of file";
    case DosError::kDiskFull: return "Disk full";
    case DosError::kFileExists: return "File exists";
    default: return "Unknown error";
  }
}

// Pass errno as saved right after the failing call, since later library calls may change it. An
// errno not listed becomes kGeneralFailure, so a new one needs a case only if callers must tell it
// apart.
DosError DosErrorFromErrno(int err) {
  switch (err) {
    case 0: return DosError::kNone;
    case ENOENT: return DosError::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return DosError::kPathNotFound;
    case EMFILE:
    case ENFILE: return DosError::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY: return DosError::kAccessDenied;
    case EROFS: return DosError::kWriteProtected;
    case EBADF: return DosError::kInvalidHandle;
    case ENOMEM: return DosError::kInsufficientMemory;
    case EINVAL: return DosError::kInvalidData;
    case ENXIO:
    case ENODEV:
    case EBUSY:
    // On Linux EWOULDBLOCK has the same value as EAGAIN, so a separate case for it would not
    // compile.
    case EAGAIN: return DosError::kNotReady;
    case ESPIPE: return DosError::kSeekError;
    case ENOSPC:
    case EDQUOT: return DosError::kDiskFull;
    case EPIPE:
    case EIO: return DosError::kWriteFault;
    case EEXIST: return DosError::kFileExists;
    default: return DosError::kGeneralFailure;
  }
}

void PendingError::Set(DosError code, std::string_view file) {
  code_ = code;
  // Takes a copy, so the caller's text need not outlive the call.
  file_ = std::string(file);
}

void PendingError::Clear() {
  code_ = DosError::kNone;
  file_.clear();
}

std::string PendingError::Text() const {
  // With no error pending the text starts from an empty string, not from the table's "No error".
  // The file name is not part of it.
  return Fixed(code_ == DosError::kNone ? "" : DosErrorText(code_), 80);
}

}  // namespace kv
