// Output to a printer device's host target: a file or device opened for
// appending, a command reading the text on its standard input, or a job on a
// print server's queue. Writes
// never block: the caller is told what the target took, and may wait for it
// a little at a time. SIGPIPE never reaches the process: a reader that went
// away is a write error.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files/dos_file.h"
#include "platform/print/cups_queue.h"
#include "platform/print/printer.h"

namespace kv {

class PrinterOutput {
 public:
  // The most one write hands the target.
  static constexpr std::size_t kPiece = 64 * 1024;
  // How long a command whose input is closed early may take to end by
  // itself, and then to end once asked to, before it is made to.
  static constexpr int kGraceMilliseconds = 300;
  static constexpr int kTermMilliseconds = 200;

  PrinterOutput() = default;
  ~PrinterOutput() { CloseSoon(); }
  PrinterOutput(const PrinterOutput&) = delete;
  PrinterOutput& operator=(const PrinterOutput&) = delete;

  // Opens the target (a missing file is created); answers a DOS error, kNone on
  // success. A pipe's command runs as `/bin/sh -c command` in this process's
  // group (it stops and goes on with the job), with default signal
  // dispositions, an empty signal mask, and
  // its output sent to /dev/null so that it cannot disturb the screen (its
  // error output is read, for the reason of a failure); its
  // pipe holds little, so that what it has not read yet stays small. A
  // queue's job is named `title`.
  DosError Open(const PrinterTarget& target, const std::string& title = "kelvorn");

  // Writes what the target takes now, at most kPiece bytes of `bytes`, and
  // says how many in `taken` (0 when it takes nothing now). Answers a DOS
  // error (29 write fault for a closed pipe or an I/O error, 39 disk full).
  DosError WriteSome(std::string_view bytes, std::size_t& taken);

  // Waits until the target may take more, at most `milliseconds` (-1: as
  // long as it takes).
  void WaitWritable(int milliseconds);

  // Closes the target and waits for a pipe's command to end. While it runs,
  // `busy` (when given) is called every few milliseconds; when it answers
  // false, the command is ended as by CloseSoon and `stopped` is set. A
  // command that fails to run (127: 2 file not found, 126: 5 access denied)
  // or ends with another non-zero status or by a signal answers 29. Nothing
  // when not open.
  DosError Close(const std::function<bool()>& busy = {}, bool* stopped = nullptr);

  // Closes the target at once; a pipe's command gets kGraceMilliseconds to
  // end by itself, is then asked to end (SIGTERM, and SIGCONT should it be
  // stopped), and is killed kTermMilliseconds later; it is always waited for.
  // Processes the command started itself are left to end on their own, their
  // input closed. Answers the command's error when it ended by itself, else 0.
  DosError CloseSoon();

  bool IsOpen() const { return fd_.valid() || job_ != nullptr; }

  // After a failure, until the next Open: the host's reason (a command's
  // first line of error output, the print server's words; empty when there
  // is none), and whether nothing at all was printed (a queue's failed job
  // is cancelled; a command that failed took the job as refused; a path
  // that took no byte).
  const std::string& Reason() const { return reason_; }
  bool NothingPrinted() const { return nothing_printed_; }

 private:
  DosError CloseTarget();
  // The command's end, waited for at most `milliseconds` (-1: for ever).
  bool Reap(int milliseconds, DosError& error);
  // Reads what the command wrote to its error output, keeping the first line.
  void ReadErrors();
  // A queue's job that failed: its reason kept, the job let go.
  DosError JobFailed();

  FileHandle fd_;
  FileHandle errors_;  // the read end of a command's error output
  std::string first_error_line_;
  bool error_line_complete_ = false;
  std::unique_ptr<CupsJob> job_;
  std::unique_ptr<CupsJob> abandoned_;  // a stopped job, cancelled by its worker meanwhile
  std::size_t delivered_ = 0;
  std::string reason_;
  bool nothing_printed_ = false;
  pid_t child_ = -1;
  bool ready_spurious_ = false;  // the last wait said writable, yet nothing went
};

}  // namespace kv
