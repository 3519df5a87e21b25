/*
 * Builds the failure report as one string, with the file name passed through the console's
 * character conversion.
 */
#include "purge/error_report.h"

#include <algorithm>
#include <cstdio>

#include "platform/base/dos_error.h"
#include "purge/dialogue_console.h"

namespace kv {

std::string FormatErrorReport(const PurgeFailure& failure) {
  char number[64];
  // The clamp keeps the number between 1000 and 9999, four digits: DOS error 38 gives F1038.
  std::snprintf(number, sizeof number, "(%d) : run-time error F%04d: ", failure.statement,
                1000 + std::clamp(DosErrorNumber(failure.dos_error), 0, 8999));
  std::string report = "\r\nMXPURGE";
  report += number;
  report += failure.operation;
  report += '(';
  AppendShown(report, failure.file);
  report += ")\r\n- ";
  report += DosErrorText(failure.dos_error);
  report += "\r\n";
  return report;
}

}  // namespace kv
