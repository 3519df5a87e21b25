#include "platform/base/dos_error.h"

#include <cerrno>

#include "platform/base/fixed_text.h"

namespace kv {

std::string_view DosErrorText(int code) {
  switch (code) {
    case dos::kNone: return "No error";
    case dos::kInvalidFunction: return "Invalid function";
    case dos::kFileNotFound: return "File not found";
    case dos::kPathNotFound: return "Path not found";
    case dos::kTooManyOpenFiles: return "Too many open files";
    case dos::kAccessDenied: return "Access denied";
    case dos::kInvalidHandle: return "Invalid handle";
    case dos::kInsufficientMemory: return "Insufficient memory";
    case dos::kInvalidAccessCode: return "Invalid access code";
    case dos::kInvalidData: return "Invalid data";
    case dos::kInvalidDrive: return "Invalid drive";
    case dos::kWriteProtected: return "Disk is write-protected";
    case dos::kNotReady: return "Device not ready";
    case dos::kSeekError: return "Seek error";
    case dos::kOutOfPaper: return "Printer out of paper";
    case dos::kWriteFault: return "Write fault";
    case dos::kReadFault: return "Read fault";
    case dos::kGeneralFailure: return "General failure";
    case dos::kSharingViolation: return "Sharing violation";
    case dos::kHandleEof: return "Reached end of file";
    case dos::kDiskFull: return "Disk full";
    case dos::kFileExists: return "File exists";
    default: return "Unknown error";
  }
}

int DosErrorFromErrno(int err) {
  switch (err) {
    case 0: return dos::kNone;
    case ENOENT: return dos::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return dos::kPathNotFound;
    case EMFILE:
    case ENFILE: return dos::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY: return dos::kAccessDenied;
    case EROFS: return dos::kWriteProtected;
    case EBADF: return dos::kInvalidHandle;
    case ENOMEM: return dos::kInsufficientMemory;
    case EINVAL: return dos::kInvalidData;
    case ENXIO:
    case ENODEV:
    case EBUSY:
    case EAGAIN: return dos::kNotReady;
    case ESPIPE: return dos::kSeekError;
    case ENOSPC:
    case EDQUOT: return dos::kDiskFull;
    case EPIPE:
    case EIO: return dos::kWriteFault;
    case EEXIST: return dos::kFileExists;
    default: return dos::kGeneralFailure;
  }
}

void PendingError::Set(int code, std::string_view file) {
  code_ = code;
  file_ = std::string(file);
}

void PendingError::Clear() {
  code_ = 0;
  file_.clear();
}

std::string PendingError::Text() const { return Fixed(code_ == 0 ? "" : DosErrorText(code_), 80); }

}  // namespace kv
