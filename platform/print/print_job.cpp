/*
 * Breaks report text into encoded lines and pages and feeds them to a PrinterOutput. PrintLine
 * appends to pending_, Drain writes it from sent_ on, and its callers say how much may stay
 * behind. Whether the job is open is asked of the output itself; once an error or a stop has
 * closed it, stopped_ tells the two apart.
 */
#include "platform/print/print_job.h"

#include <algorithm>
#include <utility>

#include "platform/base/fixed_text.h"

namespace kv {
namespace {

// Output is gathered up to a piece before it is written.
constexpr std::size_t kGather = PrinterOutput::kPiece;
constexpr int kBusyMilliseconds = 5;
constexpr char kFormFeed = '\f';

}  // namespace

PrintJob::PrintJob(std::string_view printer_type, const std::string& device_variable, Environment env)
    : printer_type_(printer_type), device_variable_(&device_variable), env_(std::move(env)) {}

bool PrintJob::OpenPrintJob(PendingError& error) {
  // Comes before the reset of stopped_, because stopping a job still open sets that flag.
  StopPrintJob();
  stopped_ = false;
  device_ = std::string(TrimRight(*device_variable_));
  if (!SameText(printer_type_, kGenericPrinter)) {
    error.Set(DosError::kInvalidFunction, device_);
    return false;
  }
  PrinterTarget target = ResolvePrinter(device_, env_);
  if (!target.device.empty()) device_ = target.device;
  encoding_ = target.encoding;
  if (DosError code = output_.Open(target, document_name_); code != DosError::kNone) {
    error.Set(code, device_);
    return false;
  }
  pending_.clear();
  sent_ = 0;
  lines_on_page_ = 0;
  error.Clear();
  return true;
}

void PrintJob::PrintLine(std::string_view text) {
  // The feed waits for the 60th line, so a report of exactly 59 lines gets just the one that
  // ClosePrintJob adds.
  if (lines_on_page_ == kPageLines) {
    pending_.push_back(kFormFeed);
    lines_on_page_ = 0;
  }
  AppendEncoded(pending_, TrimRight(text), encoding_);
  pending_.append("\r\n");
  ++lines_on_page_;
}

bool PrintJob::PrintDetail(std::string_view text, PendingError& error) {
  if (!IsOpen()) return stopped_;
  std::string_view rest = TrimRight(text);
  // Runs at least once, so empty text prints a blank line; 200 characters without blanks become
  // lines of 80, 80 and 40.
  do {
    PrintLine(rest.substr(0, kPageColumns));
    rest.remove_prefix(std::min(rest.size(), kPageColumns));
  } while (!rest.empty());
  return Unsent().size() < kGather || Drain(kGather - 1, error);
}

bool PrintJob::Drain(std::size_t keep, PendingError& error) {
  while (IsOpen() && Unsent().size() > keep) {
    std::size_t taken = 0;
    if (DosError code = output_.WriteSome(Unsent(), taken); code != DosError::kNone) return Fail(code, error);
    sent_ += taken;
    if (taken > 0) continue;
    if (!busy_) {
      output_.WaitWritable(-1);
      continue;
    }
    output_.WaitWritable(kBusyMilliseconds);
    // A stop closes the output and empties pending_, which ends the loop with the answer true.
    if (!busy_()) StopPrintJob();
  }
  // Both are reset together: Unsent would throw with sent_ beyond the end of pending_.
  if (sent_ == pending_.size()) pending_.clear(), sent_ = 0;
  return true;
}

bool PrintJob::Fail(DosError code, PendingError& error) {
  // A command that could not run closes its input at once: its own answer
  // says more than the broken pipe.
  const DosError closing = output_.CloseSoon();
  // Only a write fault gives way: a shell exit status of 127, say, turns it into kFileNotFound.
  if (code == DosError::kWriteFault && closing != DosError::kNone) code = closing;
  pending_.clear();
  sent_ = 0;
  error.Set(code, device_);
  return false;
}

bool PrintJob::ClosePrintJob(PendingError& error) {
  if (!IsOpen()) return true;
  if (lines_on_page_ > 0) pending_.push_back(kFormFeed);
  lines_on_page_ = 0;
  if (!Drain(0, error)) return false;
  if (!IsOpen()) return true;  // stopped meanwhile
  bool stopped = false;
  const DosError code = output_.Close(busy_, &stopped);
  stopped_ = stopped_ || stopped;
  if (code != DosError::kNone) {
    error.Set(code, device_);
    return false;
  }
  return true;
}

void PrintJob::StopPrintJob() {
  if (!IsOpen()) return;
  stopped_ = true;
  // Queued last, so it goes out only if the device takes the text before it.
  if (lines_on_page_ > 0) pending_.push_back(kFormFeed);
  lines_on_page_ = 0;
  // One go, no waiting: what the device takes now.
  for (std::size_t taken = 1; taken > 0 && !Unsent().empty();) {
    if (output_.WriteSome(Unsent(), taken) != DosError::kNone) break;
    sent_ += taken;
  }
  pending_.clear();
  sent_ = 0;
  output_.CloseSoon();
}

}  // namespace kv
