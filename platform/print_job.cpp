/*
 * Lays text out as pages in a byte buffer that goes to the host target in large pieces. Opening
 * ends any earlier job before it resolves and opens the device; each detail text then adds lines
 * to the buffer, and closing sends the rest. A failed write closes the target too.
 */
#include "platform/print_job.h"

#include <algorithm>
#include <utility>

#include "platform/fixed_text.h"

namespace kv {
namespace {

constexpr std::size_t kFlushSize = 64 * 1024;
constexpr char kFormFeed = '\f';

}  // namespace

PrintJob::PrintJob(std::string_view printer_type, const std::string& device_variable, EnvironmentReader env)
    : printer_type_(printer_type), device_variable_(&device_variable), env_(std::move(env)) {}

bool PrintJob::OpenPrintJob(PendingError& error) {
  ClosePrintJob(error);
  device_ = std::string(TrimRight(*device_variable_));
  if (!SameText(printer_type_, kGenericPrinter)) {
    error.Set(dos::kInvalidFunction, device_);
    return false;
  }
  PrinterTarget target = ResolvePrinter(device_, env_);
  if (!target.device.empty()) device_ = target.device;
  if (int code = output_.Open(target); code != 0) {
    error.Set(code, device_);
    return false;
  }
  pending_.clear();
  lines_on_page_ = 0;
  error.Clear();
  return true;
}

void PrintJob::PrintLine(std::string_view text) {
  // The form feed waits for the first line of the next page. A job that ends on a full page thus
  // gets only the one from ClosePrintJob, and no blank page follows.
  if (lines_on_page_ == kPageLines) {
    pending_.push_back(kFormFeed);
    lines_on_page_ = 0;
  }
  AppendEncoded(pending_, TrimRight(text), encoding_);
  pending_.append("\r\n");
  ++lines_on_page_;
}

bool PrintJob::PrintDetail(std::string_view text, PendingError& error) {
  if (!IsOpen()) return false;
  std::string_view rest = TrimRight(text);
  // The body runs once even for empty text, which prints a blank line.
  do {
    PrintLine(rest.substr(0, kPageColumns));
    rest.remove_prefix(std::min(rest.size(), kPageColumns));
  } while (!rest.empty());
  return pending_.size() < kFlushSize || Flush(error);
}

bool PrintJob::Flush(PendingError& error) {
  int code = output_.Write(pending_);
  pending_.clear();
  return code == 0 || Fail(code, error);
}

bool PrintJob::Fail(int code, PendingError& error) {
  // A command that could not run closes its input at once: its own answer
  // says more than the broken pipe.
  int closing = output_.Close();
  // If the shell cannot find the command, the write may give 29 and Close 2, and 2 is reported.
  // Other write errors, such as disk full, keep their code.
  if (code == dos::kWriteFault && closing != 0) code = closing;
  error.Set(code, device_);
  return false;
}

bool PrintJob::ClosePrintJob(PendingError& error) {
  if (!IsOpen()) return true;
  if (lines_on_page_ > 0) pending_.push_back(kFormFeed);
  lines_on_page_ = 0;
  if (!Flush(error)) return false;
  if (int code = output_.Close(); code != 0) {
    error.Set(code, device_);
    return false;
  }
  return true;
}

}  // namespace kv
