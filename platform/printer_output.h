// Output to a printer device's host target: a file or device opened for
// appending, or a command reading the text on its standard input. SIGPIPE
// never reaches the process: a reader that went away is a write error.
#pragma once

#include <sys/types.h>

#include <string_view>

#include "platform/dos_file.h"
#include "platform/printer.h"

namespace kv {

class PrinterOutput {
 public:
  PrinterOutput() = default;
  ~PrinterOutput() { Close(); }
  PrinterOutput(const PrinterOutput&) = delete;
  PrinterOutput& operator=(const PrinterOutput&) = delete;

  // Opens the target (a missing file is created); answers a DOS error, 0 on
  // success. A pipe's command runs as `/bin/sh -c command` with default
  // signal dispositions, an empty signal mask, and its output sent to
  // /dev/null so that it cannot disturb the screen.
  int Open(const PrinterTarget& target);

  // Writes all of `bytes`; answers a DOS error (29 write fault for a closed
  // pipe or an I/O error, 39 disk full), 0 on success.
  int Write(std::string_view bytes);

  // Closes the target and waits for a pipe's command; a command that fails
  // to run (127: 2 file not found, 126: 5 access denied) or ends with
  // another non-zero status or by a signal answers 29. Nothing when not open.
  int Close();

  bool IsOpen() const { return fd_.valid(); }

 private:
  FileHandle fd_;
  pid_t child_ = -1;
};

}  // namespace kv
