// The print engine for simple line-oriented reports: pages of 80 columns by
// 59 lines without header or footer, one detail line, on a printer device
// chosen by its DOS name.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/base/dos_error.h"
#include "platform/base/text_encoding.h"
#include "platform/print/printer.h"
#include "platform/print/printer_output.h"

namespace kv {

class PrintJob {
 public:
  static constexpr std::size_t kPageColumns = 80;
  static constexpr std::size_t kPageLines = 59;
  static constexpr std::string_view kGenericPrinter = "GENERIC PRINTER";

  // `device_variable` holds the device's DOS name ("LPT1"); it is read when
  // the job opens and must outlive the job.
  PrintJob(std::string_view printer_type, const std::string& device_variable,
           Environment env = ProcessEnvironment());
  PrintJob(const PrintJob&) = delete;
  PrintJob& operator=(const PrintJob&) = delete;

  // The name a print server's job gets (the file printed).
  void SetDocumentName(std::string name) { document_name_ = std::move(name); }

  // Called every few milliseconds while the device is not ready for more
  // (or a pipe's command has not ended yet), to serve the user meanwhile; an
  // answer of false stops the job as StopPrintJob does. Without one, the job
  // waits for the device as long as it takes.
  using WhileBusy = std::function<bool()>;
  void SetWhileBusy(WhileBusy busy) { busy_ = std::move(busy); }

  // Opens the device named by the device variable and starts page 1; the
  // text goes out in the code page of the device's target (the lines are
  // code page 437 text). Fails
  // (error set, file = the device name) for an unknown printer type (1), a
  // name without a target (21) or a target that cannot be opened.
  bool OpenPrintJob(PendingError& error);

  // Prints one detail line from column 1, its trailing blanks not sent; a
  // line longer than 80 columns goes on over the next lines. A full page is
  // ended by a form feed before the next line. The text goes to the device
  // in pieces, without blocking; while the device takes no more, WhileBusy
  // is served. A device error ends the job: it is closed and the error set,
  // file = the device name. A job stopped meanwhile answers true.
  bool PrintDetail(std::string_view text, PendingError& error);

  // Finishes the last page (a form feed after a page holding any line),
  // closes the device and waits for a pipe's command, serving WhileBusy.
  // Errors as for PrintDetail; nothing happens when the job is not open.
  bool ClosePrintJob(PendingError& error);

  // Stops the job at once: of the text printed so far, what the device takes
  // now without waiting goes out (and the page's form feed), the rest is
  // dropped; the device is closed, and a pipe's command is left a short
  // grace to end before it is ended (PrinterOutput::CloseSoon).
  void StopPrintJob();

  bool IsOpen() const { return output_.IsOpen(); }
  // After a failure: the host's reason (empty when it has none) and whether
  // nothing at all was printed.
  const std::string& FailureReason() const { return output_.Reason(); }
  bool NothingPrinted() const { return output_.NothingPrinted(); }
  // The job was stopped (by StopPrintJob or WhileBusy) since it opened.
  bool Stopped() const { return stopped_; }

 private:
  // Writes until at most `keep` bytes are left; false on a device error.
  bool Drain(std::size_t keep, PendingError& error);
  bool Fail(DosError code, PendingError& error);
  void PrintLine(std::string_view text);
  std::string_view Unsent() const { return std::string_view(pending_).substr(sent_); }

  std::string printer_type_;
  const std::string* device_variable_;
  Environment env_;
  std::string document_name_ = "kelvorn";
  // The code page the device's target takes: the PC's bytes, or UTF-8.
  TextEncoding encoding_ = TextEncoding::kCp437;
  PrinterOutput output_;
  std::string device_;  // the name of the open device
  WhileBusy busy_;
  std::string pending_;  // output not yet written from sent_ on
  std::size_t sent_ = 0;
  std::size_t lines_on_page_ = 0;
  bool stopped_ = false;
};

}  // namespace kv
