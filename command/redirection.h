// Redirection of a command's standard input and output: the file (or the
// device NUL or CON) opened as DOS opens it, put in place of descriptor 0 or
// 1 for the time of the command and the old one put back after; and the
// temporary files that carry a pipe from one command to the next.
#pragma once

#include <string>

#include "command/dos_drive.h"
#include "command/parser.h"
#include "platform/files/dos_file.h"

namespace kv {

struct OpenedTarget {
  FileHandle handle;
  std::string error;  // DOS's message when it could not be opened
};

// Opens the target of `r`: ">" creates or empties the file, ">>" appends to
// it (creating it), "<" reads an existing file. A name that is no DOS name
// in a folder that is there, a folder, a read-only file: "File creation
// error" (or "File not found" for "<").
OpenedTarget OpenRedirection(const DosDrive& drive, const Redirection& r);

// Puts `fd` in place of `target` (0 or 1) until destroyed.
class StreamSwap {
 public:
  StreamSwap(int target, int fd);
  ~StreamSwap();
  StreamSwap(const StreamSwap&) = delete;
  StreamSwap& operator=(const StreamSwap&) = delete;
  bool ok() const { return saved_ >= 0; }

 private:
  int target_;
  int saved_ = -1;
};

// A temporary file outside the working folder, removed when destroyed.
class PipeFile {
 public:
  PipeFile();
  ~PipeFile();
  PipeFile(const PipeFile&) = delete;
  PipeFile& operator=(const PipeFile&) = delete;
  bool ok() const { return handle_.valid(); }
  // A descriptor of its own, for writing from the start.
  FileHandle ForWriting() const;
  // A descriptor of its own, for reading from the start.
  FileHandle ForReading() const;

 private:
  std::string path_;
  FileHandle handle_;
};

}  // namespace kv
