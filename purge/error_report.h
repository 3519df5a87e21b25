// The purge utility's report of a failure that ends the run.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/dos_error.h"

namespace kv {

struct PurgeFailure {
  int statement = 0;  // statement number of the failing step
  DosError dos_error = DosError::kNone;
  std::string_view operation;  // "OPEN", "READ", "CLOSE" or "WRITE"
  std::string file;            // the file concerned, as the user knows it
};

// The report as written to the standard error stream:
//   CR LF "MXPURGE(60) : run-time error F1038: READ(JOB1.XYZ)" CR LF
//   "- Reached end of file" CR LF
// The error number is 1000 plus the DOS error number; the message is the
// DOS error's description.
std::string FormatErrorReport(const PurgeFailure& failure);

}  // namespace kv
